#include "core/engine/OutputNaming.h"

namespace quillary {
namespace {

std::string baseName(std::string_view fileName) {
    return std::filesystem::path(fileName).stem().string();
}

bool somethingAt(const std::filesystem::path& location) {
    std::error_code error;
    return std::filesystem::symlink_status(location, error).type() !=
           std::filesystem::file_type::not_found;
}

} // namespace

std::string watermarkedFileName(std::string_view sourceFileName, std::string_view extension) {
    return baseName(sourceFileName) + "_watermarked." + std::string(extension);
}

std::filesystem::path batchOutputLocation(const std::filesystem::path& folder,
                                          std::string_view sourceFileName,
                                          std::string_view extension) {
    const std::string name = baseName(sourceFileName) + "_watermarked";
    const std::string suffix = "." + std::string(extension);
    std::filesystem::path candidate = folder / (name + suffix);
    for (long number = 2; somethingAt(candidate); ++number)
        candidate = folder / (name + " " + std::to_string(number) + suffix);
    return candidate;
}

} // namespace quillary
