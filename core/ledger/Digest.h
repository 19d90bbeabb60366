#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillary {

/// A SHA-256 digest.
using Digest = std::array<std::uint8_t, 32>;

/// The SHA-256 digest of `bytes`.
Digest sha256(std::string_view bytes);

/// The SHA-256 digest of the file at `path`, read in pieces. Throws std::system_error with
/// the system's message when the file cannot be read.
Digest sha256OfFile(const std::filesystem::path& path);

/// HMAC-SHA-256 of `message` under `key`.
Digest hmacSha256(std::string_view key, std::string_view message);

/// `bytes` as lower-case hexadecimal digits, two per byte.
std::string hexText(std::string_view bytes);
inline std::string hexText(const Digest& digest) {
    return hexText(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

/// `count` bytes from the system's random source (getrandom). Throws std::system_error
/// when it fails.
std::string randomBytes(std::size_t count);

} // namespace quillary
