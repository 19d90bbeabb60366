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

/// True when the file at `path` is `size` bytes long and its SHA-256 is `digest` (as hexText
/// writes it): the file a record names is still the one recorded. False when it differs or
/// cannot be read.
bool fileHoldsDigest(const std::filesystem::path& path, std::int64_t size,
                     std::string_view digest);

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
