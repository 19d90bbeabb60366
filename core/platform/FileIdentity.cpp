#include "core/platform/FileIdentity.h"

#include "core/errors/Failure.h"

#include <sys/stat.h>

namespace quillary {
namespace {

namespace fs = std::filesystem;

// Links are resolved as far as the path exists; the rest is kept as written.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path result = fs::weakly_canonical(path, error);
    return error ? path : result;
}

fs::path madeAbsolute(const fs::path& path) {
    std::error_code error;
    fs::path result = fs::absolute(path, error);
    return error ? path : result;
}

} // namespace

void checkNotOriginal(const fs::path& source, const fs::path& destination) {
    const fs::path sourcePath = madeAbsolute(source);
    const fs::path destinationPath = madeAbsolute(destination);
    // Standardised first, then resolved: "a/link/../b" counts as "a/b".
    const bool sameStandardised =
        resolved(sourcePath.lexically_normal()) == resolved(destinationPath.lexically_normal());
    // As the system resolves it when writing: "a/link/.." is the link target's parent.
    const bool sameResolved = resolved(sourcePath) == resolved(destinationPath);
    if (sameStandardised || sameResolved)
        throw WatermarkException(WatermarkError::originalFile);

    struct stat sourceStatus {};
    struct stat destinationStatus {};
    if (::stat(destinationPath.c_str(), &destinationStatus) == 0 &&
        ::stat(sourcePath.c_str(), &sourceStatus) == 0 &&
        sourceStatus.st_dev == destinationStatus.st_dev &&
        sourceStatus.st_ino == destinationStatus.st_ino)
        throw WatermarkException(WatermarkError::originalFile);
}

} // namespace quillary
