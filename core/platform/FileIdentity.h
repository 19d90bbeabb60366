#pragma once

#include <filesystem>

namespace quillary {

/// The same-file check that every operation writing a file runs before anything else:
/// throws WatermarkException(originalFile) when writing to `destination` would replace the
/// file at `source`, and does nothing otherwise.
///
/// The destination names the source when, after both are made absolute and standardised
/// ("." and ".." removed) and their symbolic links resolved, they are the same path; or when
/// the path the system itself resolves is the same (a ".." after a linked folder); or, when
/// the destination exists, when both reach the same file on the same device (a hard link,
/// another spelling, a link to the file). Reads file metadata only; never fails otherwise:
/// a destination that cannot be examined is left to the write to report.
void checkNotOriginal(const std::filesystem::path& source,
                      const std::filesystem::path& destination);

} // namespace quillary
