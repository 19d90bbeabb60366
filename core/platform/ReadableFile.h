#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace quillary {

/// An open file descriptor, closed when the object goes. Move-only.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const noexcept { return fd_; }
    /// Gives up ownership and returns the descriptor (−1 when there is none).
    int release() noexcept;

private:
    int fd_ = -1;
};

/// Opens `path` for reading when it is an absolute path that names a regular file (symbolic
/// links followed). Throws WatermarkException(unreadable) for anything else: a relative or
/// empty path, a missing file, a directory, a device or pipe (never waited on), a file the
/// user may not read. The descriptor is close-on-exec and blocking.
FileDescriptor openRegularFile(const std::filesystem::path& path);

/// Reads from `file` into `buffer` until `capacity` bytes are in or the file ends, going on
/// after interruptions by signals; returns how many bytes were read. Throws std::system_error
/// with the system's message, naming `path`, when reading fails.
std::size_t readFully(int file, void* buffer, std::size_t capacity,
                      const std::filesystem::path& path);

/// The file's size in bytes as the file system reports it, or 0 when it cannot be read.
/// Never fails.
std::int64_t fileSizeOrZero(const std::filesystem::path& path) noexcept;

} // namespace quillary
