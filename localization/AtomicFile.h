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
/// The temporary file is named ".quillary-<digits>.tmp", whatever the destination's name,
/// so any name the folder allows can be written. A process
/// killed while writing leaves its temporary file behind; every later call removes such
/// leftovers from the folder it writes to. A temporary file that a live writer still holds
/// (it keeps an exclusive flock on it until the rename) is never touched.
///
/// Throws std::system_error with the system's message when any step fails; the destination
/// is then as it was and no temporary file is left behind.
void writeFileAtomically(const std::filesystem::path& destination, std::string_view bytes);

} // namespace quillary
