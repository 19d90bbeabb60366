/*
 * Converts between raw bytes and Base64 text, carrying three bytes or four characters at a time
 * through one 24-bit group. The encoder picks characters with six-bit slices of the group, and the
 * decoder reverses that through a table built at compile time from the same alphabet. The decoder
 * accepts only the spelling the encoder would write.
 */
#include "core/support/Base64.h"

#include <array>
#include <cstdint>

namespace quillary {
namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each alphabet character; -1 for every other byte.
constexpr std::array<int, 256> digitValues = [] {
    std::array<int, 256> values{};
    // "=" keeps -1 as well, so padding in a digit's place is rejected like a foreign character.
    values.fill(-1);
    for (std::size_t index = 0; index < alphabet.size(); ++index)
        values[static_cast<unsigned char>(alphabet[index])] = static_cast<int>(index);
    return values;
}();

} // namespace

std::string encodeBase64(std::string_view bytes) {
    std::string text;
    // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        const std::uint32_t group = static_cast<unsigned char>(bytes[index]) << 16 |
                                    static_cast<unsigned char>(bytes[index + 1]) << 8 |
                                    static_cast<unsigned char>(bytes[index + 2]);
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += alphabet[group >> 6 & 63];
        text += alphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - index;
    // One leftover byte gives two digits and "==", two give three digits and "=". The unfilled low
    // bits stay zero, as decodeBase64 requires: the byte 0x4D becomes "TQ==".
    if (rest > 0) {
        std::uint32_t group = static_cast<unsigned char>(bytes[index]) << 16;
        if (rest == 2)
            group |= static_cast<unsigned char>(bytes[index + 1]) << 8;
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += rest == 2 ? alphabet[group >> 6 & 63] : '=';
        text += '=';
    }
    return text;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    // The length is a multiple of four here, so a non-empty text has a second-to-last character to
    // look at.
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t index = 0; index < text.size(); index += 4) {
        const bool last = index + 4 == text.size();
        const std::size_t digits = last ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t offset = 0; offset < 4; ++offset) {
            int value = 0;
            // Padding places add six zero bits, so the group is 24 bits wide in each case and the
            // shifts below hold. "TR==" leaves 0x1000 in the low 16 bits and is refused.
            if (offset < digits) {
                value = digitValues[static_cast<unsigned char>(text[index + offset])];
                if (value < 0)
                    return std::nullopt;
            }
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        // Bits below the last whole byte must be zero, so that every byte string has exactly
        // one encoding.
        if ((digits == 3 && (group & 0xFF) != 0) || (digits == 2 && (group & 0xFFFF) != 0))
            return std::nullopt;
        bytes += static_cast<char>(group >> 16 & 0xFF);
        if (digits >= 3)
            bytes += static_cast<char>(group >> 8 & 0xFF);
        if (digits == 4)
            bytes += static_cast<char>(group & 0xFF);
    }
    return bytes;
}

} // namespace quillary
