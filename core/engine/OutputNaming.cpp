#include "core/engine/OutputNaming.h"

#include "core/errors/Failure.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace quillary {
namespace {

std::string baseName(std::string_view fileName) {
    return std::filesystem::path(fileName).stem().string();
}

// The length of the UTF-8 sequence that starts `text`, or 1 when `text` does not start with
// a valid one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t sequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 1;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 1;
    for (std::size_t index = 2; index < length; ++index) {
        if (byte(index) < 0x80 || byte(index) > 0xBF)
            return 1;
    }
    return length;
}

// The longest start of `text` that ends between two characters and takes at most `budget`
// bytes.
std::string_view prefixOfCharacters(std::string_view text, std::size_t budget) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + sequenceLength(text.substr(end));
        if (next > budget)
            break;
        end = next;
    }
    return text.substr(0, end);
}

// Whether something is at `location`, from lstat: a dangling link counts. A missing entry
// or a missing folder on the way is "nothing"; any other failure is the system's to report.
bool somethingAt(const std::filesystem::path& location) {
    struct stat status {};
    if (::lstat(location.c_str(), &status) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    throwSystemError(errno, location.string());
}

} // namespace

std::size_t fileNameLimit(const std::filesystem::path& folder) {
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : defaultNameLimit;
}

std::string fitFileName(std::string_view stem, std::string_view tail, std::size_t limit) {
    if (stem.size() + tail.size() <= limit)
        return std::string(stem).append(tail);
    std::string_view kept = prefixOfCharacters(stem, limit > tail.size() ? limit - tail.size() : 0);
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == '.'))
        kept.remove_suffix(1);
    return std::string(kept).append(tail);
}

std::string watermarkedFileName(std::string_view sourceFileName, std::string_view extension,
                                std::size_t limit) {
    return fitFileName(baseName(sourceFileName), "_watermarked." + std::string(extension), limit);
}

namespace {

// The first free name of `stem`, `label` and `extension` in `folder`, numbered and fitted
// as batchOutputLocation says.
std::filesystem::path locationOfStem(const std::filesystem::path& folder, const std::string& stem,
                                     std::string_view label, std::string_view extension,
                                     const std::stop_token& stop) {
    const std::string suffix = "." + std::string(extension);
    const std::size_t limit = fileNameLimit(folder);
    for (long number = 1; number <= maximumOutputNumber; ++number) {
        throwIfCancelled(stop);
        std::string tail(label);
        if (number > 1)
            tail += " " + std::to_string(number);
        tail += suffix;
        std::filesystem::path candidate = folder / fitFileName(stem, tail, limit);
        if (!somethingAt(candidate))
            return candidate;
    }
    throwSystemError(EEXIST,
                     (folder / fitFileName(stem, std::string(label) + suffix, limit)).string());
}

} // namespace

std::filesystem::path batchOutputLocation(const std::filesystem::path& folder,
                                          std::string_view sourceFileName,
                                          std::string_view extension, const std::stop_token& stop) {
    return locationOfStem(folder, baseName(sourceFileName), "_watermarked", extension, stop);
}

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
                                              std::string_view extension,
                                              const std::stop_token& stop) {
    // The recipient ends the stem, so that fitting the name cuts it first.
    return locationOfStem(
        folder, baseName(sourceFileName) + "_watermarked_" + recipientFileNamePart(recipient), "",
        extension, stop);
}

} // namespace quillary
