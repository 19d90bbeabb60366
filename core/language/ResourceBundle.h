#pragma once

#include <filesystem>

namespace quillary {

/// The folder that holds Languages.json and one `<id>.lproj` folder per language.
///
/// Found once per process, relative to the running executable: `<bin>/../share/quillary`,
/// which is the same in the build tree and in an installed tree. An empty path when no such
/// folder exists; the lookups then behave as if every resource were missing.
const std::filesystem::path& resourceDirectory();

} // namespace quillary
