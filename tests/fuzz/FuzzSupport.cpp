/*
 * Backs the fuzz targets with an in-memory file that has a path, and with a throwaway folder for
 * configuration and caches. A system call that fails while these are set up ends the process with
 * the system's message.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace quillary::fuzz {
namespace {

[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::abort();
}

} // namespace

MemoryFile::MemoryFile(std::string_view bytes) {
    descriptor_ = ::memfd_create("fuzz-input", MFD_CLOEXEC);
    if (descriptor_ < 0)
        fail("memfd_create");
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked, so the loop goes on from `done`; empty input
        // skips it and leaves an empty file.
        ssize_t written = ::write(descriptor_, bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            fail("write");
        done += static_cast<std::size_t>(written);
    }
    // Opening this path starts at offset 0, so no rewind is needed after writing.
    path_ = "/proc/self/fd/" + std::to_string(descriptor_);
}

MemoryFile::~MemoryFile() {
    ::close(descriptor_);
}

const std::filesystem::path& privateHome() {
    // Never destroyed, so that the exit handler can still remove the folder.
    static const std::filesystem::path* home = [] {
        // Memory-backed when the system has it: the targets write files on every run.
        std::error_code error;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::string pattern = base / "quillary-fuzz-XXXXXX";
        // mkdtemp replaces the X's in place, so `pattern` holds the real folder name from here on.
        if (::mkdtemp(pattern.data()) == nullptr)
            fail("mkdtemp");
        ::setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", pattern.c_str(), 1);
        return new std::filesystem::path(pattern);
    }();
    // A static's initialiser runs once, so repeated calls register a single handler.
    static const bool removedAtExit = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*home, ignored);
        });
        return true;
    }();
    (void)removedAtExit;
    return *home;
}

} // namespace quillary::fuzz
