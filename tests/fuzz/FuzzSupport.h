#pragma once

// Helpers shared by the fuzz targets: what the core's file-based entry points need to read
// bytes that live only in memory, and the exceptions that count as a proper refusal.

#include "core/errors/Failure.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <new>
#include <string_view>

namespace quillary::fuzz {

/// A file in memory (memfd) holding the given bytes, reachable by an absolute path
/// (/proc/self/fd/N) as any regular file. Closed when the object goes. Aborts when the
/// system refuses, since then nothing can be fuzzed.
class MemoryFile {
public:
    explicit MemoryFile(std::string_view bytes);
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile();

    const std::filesystem::path& path() const { return path_; }

private:
    int descriptor_ = -1;
    std::filesystem::path path_;
};

/// Points the user's preferences and caches at a private temporary folder, once per
/// process, so that no run reads or writes the real ones. Returns that folder.
const std::filesystem::path& privateHome();

/// Runs `work` and swallows the failures the core documents (WatermarkException,
/// std::system_error, CancellationError, std::bad_alloc); anything else escapes, which
/// libFuzzer reports as a crash.
template <class Work> void expectingDocumentedFailures(Work&& work) {
    try {
        work();
    } catch (const WatermarkException&) {
    } catch (const std::system_error&) {
    } catch (const CancellationError&) {
    } catch (const std::bad_alloc&) {
    }
}

} // namespace quillary::fuzz
