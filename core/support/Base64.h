#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillary {

/// `bytes` in the standard Base64 alphabet (RFC 4648, "+" and "/"), padded with "=" to a
/// multiple of four characters, on one line. Never fails.
std::string encodeBase64(std::string_view bytes);

/// The bytes that `text` encodes in the standard Base64 alphabet. The text must be what
/// encodeBase64 writes: a multiple of four characters, padding only at the end, no white
/// space, and no bits set in the padding; nothing otherwise. Never fails.
std::optional<std::string> decodeBase64(std::string_view text);

} // namespace quillary
