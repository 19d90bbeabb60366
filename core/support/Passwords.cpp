/*
 * Generates random passwords from the system's random source and checks whether a given password
 * can be used. Generation draws bytes in pools, refills a pool once it is used up, and turns each
 * accepted byte into one letter.
 */
#include "core/support/Passwords.h"

#include "core/errors/Failure.h"
#include "core/support/Unicode.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <sys/random.h>

namespace quillary {
namespace {

void fillRandom(std::uint8_t* bytes, std::size_t count) {
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // continues from what has been filled.
    while (filled < count) {
        ssize_t got = ::getrandom(bytes + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError(errno, "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
}

constexpr int groups = 6;
constexpr int lettersPerGroup = 4;

} // namespace

std::string generatePassword() {
    // Bytes at or above the largest multiple of the alphabet's size are drawn again, so that
    // every letter is equally likely.
    constexpr unsigned alphabet = passwordLetters.size();
    // With 23 letters this is 256 / 23 * 23 = 253, so bytes 253 to 255 are drawn again.
    constexpr unsigned accepted = 256 / alphabet * alphabet;
    std::string password;
    password.reserve(groups * (lettersPerGroup + 1));
    std::array<std::uint8_t, 64> pool{};
    // Starting at the end makes the first pass fill the pool.
    std::size_t next = pool.size();
    int letters = 0;
    while (letters < groups * lettersPerGroup) {
        if (next == pool.size()) {
            fillRandom(pool.data(), pool.size());
            next = 0;
        }
        const std::uint8_t byte = pool[next++];
        if (byte >= accepted)
            continue;
        // Hyphens go before letters 5, 9, 13 and so on, so none leads or trails.
        if (letters > 0 && letters % lettersPerGroup == 0)
            password += '-';
        password += passwordLetters[byte % alphabet];
        ++letters;
    }
    std::fill(pool.begin(), pool.end(), 0);
    return password;
}

bool isUsablePassword(std::string_view password) {
    if (password.empty() || password.size() > longestPassword || !isValidUtf8(password))
        return false;
    // Testing single bytes is enough: in well-formed UTF-8 the bytes of a multi-byte character are
    // all 0x80 or above.
    return std::none_of(password.begin(), password.end(), [](char character) {
        const auto byte = static_cast<unsigned char>(character);
        return byte < 0x20 || byte == 0x7F;
    });
}

} // namespace quillary
