#include "localization/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillary {
namespace {

[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Owns the temporary file until it has been renamed into place.
class TemporaryFile {
public:
    // A hidden name beside the destination, so that the rename stays within one file
    // system; created with O_EXCL and mode 0666 so that the umask applies as to any new file.
    explicit TemporaryFile(const std::filesystem::path& destination) {
        std::random_device random;
        std::string prefix =
            (destination.parent_path() / ("." + destination.filename().string())).string();
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = prefix + ".tmp-" + std::to_string(random());
            descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (descriptor_ >= 0 || errno != EEXIST)
                break;
        }
        if (descriptor_ < 0)
            throwErrno(errno, destination.string());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        if (!renamed_)
            ::unlink(path_.c_str());
    }

    int descriptor() const { return descriptor_; }
    const std::string& path() const { return path_; }

    void close() {
        int descriptor = descriptor_;
        descriptor_ = -1;
        if (::close(descriptor) != 0)
            throwErrno(errno, path_);
    }
    void renameOver(const std::filesystem::path& destination) {
        if (::rename(path_.c_str(), destination.c_str()) != 0)
            throwErrno(errno, destination.string());
        renamed_ = true;
    }

private:
    std::string path_;
    int descriptor_ = -1;
    bool renamed_ = false;
};

void writeAll(int descriptor, std::string_view bytes, const std::string& what) {
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(errno, what);
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

} // namespace

void writeFileAtomically(const std::filesystem::path& destination, std::string_view bytes) {
    TemporaryFile temporary(destination);

    // A replaced file keeps its permissions.
    struct stat existing {};
    if (::stat(destination.c_str(), &existing) == 0 &&
        ::fchmod(temporary.descriptor(), existing.st_mode & 07777) != 0)
        throwErrno(errno, temporary.path());

    writeAll(temporary.descriptor(), bytes, destination.string());
    if (::fsync(temporary.descriptor()) != 0)
        throwErrno(errno, destination.string());
    temporary.close();
    temporary.renameOver(destination);
}

} // namespace quillary
