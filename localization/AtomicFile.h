#pragma once

#include <filesystem>
#include <string_view>

namespace quillary {

/// Replaces the file at `destination` with `bytes` so that readers see either the old
/// content or the new one, never a mixture: the bytes go to a new temporary file in the
/// destination's folder, are flushed to disk, and the temporary file is then renamed over
/// the destination. A new file gets mode 0666 less the umask; a replaced one keeps its
/// mode. The destination's folder must exist.
///
/// Throws std::system_error with the system's message when any step fails; the destination
/// is then as it was and no temporary file is left behind.
void writeFileAtomically(const std::filesystem::path& destination, std::string_view bytes);

} // namespace quillary
