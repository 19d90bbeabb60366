#include "core/platform/ReadableFile.h"

#include "core/errors/Failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillary {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

int FileDescriptor::release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

FileDescriptor openRegularFile(const std::filesystem::path& path) {
    // A relative path would depend on the process's working folder, which a desktop
    // application does not control; callers make paths absolute first.
    if (path.empty() || !path.is_absolute())
        throw WatermarkException(WatermarkError::unreadable);
    // O_NONBLOCK so that opening a FIFO never waits for a writer; it has no effect on the
    // regular files that are kept.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0)
        throw WatermarkException(WatermarkError::unreadable);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw WatermarkException(WatermarkError::unreadable);
    int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

std::int64_t fileSizeOrZero(const std::filesystem::path& path) noexcept {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error)
        return 0;
    return static_cast<std::int64_t>(size);
}

std::size_t readFully(int file, void* buffer, std::size_t capacity,
                      const std::filesystem::path& path) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t filled = 0;
    while (filled < capacity) {
        ssize_t count = ::read(file, bytes + filled, capacity - filled);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError(errno, path.string());
        }
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    return filled;
}

} // namespace quillary
