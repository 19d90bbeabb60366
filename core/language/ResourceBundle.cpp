#include "core/language/ResourceBundle.h"

#include <system_error>

namespace quillary {
namespace {

std::filesystem::path locateResourceDirectory() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    std::filesystem::path candidate = executable.parent_path().parent_path() / "share" / "quillary";
    if (!std::filesystem::is_directory(candidate, error))
        return {};
    return candidate.lexically_normal();
}

} // namespace

const std::filesystem::path& resourceDirectory() {
    // A function-local static: initialised exactly once, even when first used from several
    // threads at once.
    static const std::filesystem::path directory = locateResourceDirectory();
    return directory;
}

} // namespace quillary
