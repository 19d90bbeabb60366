/*
 * Builds a random UUID by filling 16 bytes from the system's random source, overwriting the fixed
 * version and variant bits, and writing the bytes as hexadecimal text.
 */
#include "core/support/Uuid.h"

#include "core/errors/Failure.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <sys/random.h>

namespace quillary {

std::string randomUuidString() {
    std::array<std::uint8_t, 16> bytes{};
    size_t filled = 0;
    // A short or interrupted read resumes at `filled`, so no byte is left at its initial zero
    // unread.
    while (filled < bytes.size()) {
        ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError(errno, "getrandom");
        }
        filled += static_cast<size_t>(got);
    }
    // The version (4, random) and variant (RFC 4122) bits.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become 10, so the first digit of the fourth group is 8, 9, A or B.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);

    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace quillary
