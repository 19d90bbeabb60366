#pragma once

#include <string>
#include <string_view>

namespace quillary {

/// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past
/// U+10FFFF).
bool isValidUtf8(std::string_view text);

/// True when `text` holds nothing but white space and line breaks: tab, U+000A to U+000D,
/// U+0085 and every character of general category Z (separators). An empty text is blank.
/// Malformed UTF-8 is not blank.
bool isBlank(std::string_view text);

/// The NFC form of a well-formed UTF-8 text, so that canonically equivalent texts compare
/// and hash alike; malformed text comes back unchanged.
std::string canonicalForm(std::string_view text);

} // namespace quillary
