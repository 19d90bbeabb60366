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

#include <unistd.h>

namespace quillary {
namespace {

// The longest file name `folder` takes, in bytes.
std::size_t nameLimitOf(const std::filesystem::path& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// `name` cut to at most `bytes` bytes, never inside a UTF-8 character.
std::string cutToCharacter(std::string name, std::size_t bytes) {
    if (name.size() <= bytes)
        return name;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    name.resize(end);
    return name;
}

} // namespace

std::string recipientFileNamePart(std::string_view recipient) {
    std::string part(recipient);
    for (char& character : part) {
        const auto byte = static_cast<unsigned char>(character);
        if (character == '/' || byte < 0x20 || byte == 0x7F)
            character = '_';
    }
    if (!part.empty() && part.front() == '.')
        part.front() = '_';
    return part;
}

std::filesystem::path recipientOutputLocation(const std::filesystem::path& folder,
                                              std::string_view sourceFileName,
                                              std::string_view recipient,
                                              std::string_view extension) {
    const std::string name =
        baseName(sourceFileName) + "_watermarked_" + recipientFileNamePart(recipient);
    const std::string suffix = "." + std::string(extension);
    const std::size_t limit = nameLimitOf(folder);
    auto candidateFor = [&](const std::string& number) {
        const std::size_t tail = number.size() + suffix.size();
        return folder / (cutToCharacter(name, limit > tail ? limit - tail : 0) + number + suffix);
    };
    std::filesystem::path candidate = candidateFor("");
    for (long number = 2; somethingAt(candidate); ++number)
        candidate = candidateFor(" " + std::to_string(number));
    return candidate;
}

} // namespace quillary
