#include "localization/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillary {
namespace {

[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Temporary files are named ".quillary-<random digits>.tmp": hidden, unlike what other
// programs write, and short, so that a destination may have any name up to the folder's
// limit. Earlier versions put the destination's name before ".quillary-"; such leftovers
// are recognised too.
constexpr std::string_view temporaryMarker = ".quillary-";
constexpr std::string_view temporarySuffix = ".tmp";

bool isTemporaryName(std::string_view name) {
    if (name.size() < 2 || name.front() != '.' || !name.ends_with(temporarySuffix))
        return false;
    name.remove_suffix(temporarySuffix.size());
    std::size_t marker = name.rfind(temporaryMarker);
    if (marker == std::string_view::npos)
        return false;
    std::string_view digits = name.substr(marker + temporaryMarker.size());
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// True when `descriptor` is still the file named `path` (nobody removed or replaced it).
bool stillNamed(int descriptor, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(descriptor, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Removes temporary files of this naming in `folder` that no writer holds any more: the
// leftovers of a process that was killed while writing. A writer holds an exclusive lock on
// its temporary file until the rename, and the system drops the lock when the process
// ends, so a file whose lock can be taken is a leftover. Best effort: failures are ignored.
void removeAbandonedTemporaries(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(
        folder.empty() ? std::filesystem::path(".") : folder, error);
    if (error)
        return;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!isTemporaryName(name))
            continue;
        const std::string path = entry.path().string();
        int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        struct stat status {};
        if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
            ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && stillNamed(descriptor, path))
            ::unlink(path.c_str());
        ::close(descriptor);
    }
}

// Owns the temporary file until it has been renamed into place.
class TemporaryFile {
public:
    // A hidden name beside the destination, so that the rename stays within one file
    // system; created with O_EXCL and mode 0666 so that the umask applies as to any new file,
    // and locked for as long as this process writes it (see removeAbandonedTemporaries).
    explicit TemporaryFile(const std::filesystem::path& destination) {
        std::random_device random;
        const std::string prefix = (destination.parent_path() / "").string();
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = prefix + std::string(temporaryMarker) + std::to_string(random()) +
                    std::string(temporarySuffix);
            descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (descriptor_ < 0) {
                if (errno == EEXIST)
                    continue;
                break;
            }
            // Another writer's sweep may have taken the new file for a leftover between
            // its creation and the lock; then it is gone, and a new name is tried.
            if (::flock(descriptor_, LOCK_EX) == 0 && stillNamed(descriptor_, path_))
                break;
            ::close(descriptor_);
            descriptor_ = -1;
            errno = EEXIST;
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
    removeAbandonedTemporaries(destination.parent_path());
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
