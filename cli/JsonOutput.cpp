/*
 * Formats what the subcommands print: JSON lines, file URLs and numbers.
 */
#include "cli/Commands.h"

#include <cmath>
#include <cstdint>

namespace quillary::cli {

std::string jsonLine(const nlohmann::ordered_json& value) {
    // The replace handler writes U+FFFD for bytes that are not UTF-8, where the default one would
    // throw.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string fileUrl(const std::filesystem::path& path) {
    static constexpr char hexadecimal[] = "0123456789ABCDEF";
    const std::filesystem::path absolutePath = std::filesystem::absolute(path).lexically_normal();
    std::string url = "file://";
    for (unsigned char byte : absolutePath.native()) {
        // Other bytes are escaped one at a time: a space becomes %20, and é in UTF-8 becomes
        // %C3%A9.
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                           byte == '_' || byte == '~' || byte == '/';
        if (plain) {
            url += static_cast<char>(byte);
        } else {
            url += '%';
            url += hexadecimal[byte >> 4];
            url += hexadecimal[byte & 0x0F];
        }
    }
    return url;
}

nlohmann::ordered_json jsonNumber(double value) {
    // 612.0 prints as 612 and 612.5 stays a double. The bound keeps the cast within int64 range;
    // NaN and infinity fail the test.
    if (std::trunc(value) == value && std::fabs(value) < 9.0e15)
        return static_cast<std::int64_t>(value);
    return value;
}

} // namespace quillary::cli
