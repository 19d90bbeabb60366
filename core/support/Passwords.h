#pragma once

#include <string>
#include <string_view>

namespace quillary {

/// The letters generated passwords are made of: the lower-case Latin letters without
/// `i`, `l` and `o`, which are easily taken for `1`, `I` and `0` when read or typed.
inline constexpr std::string_view passwordLetters = "abcdefghjkmnpqrstuvwxyz";

/// A new random password that people can read aloud and type: six groups of four letters
/// of passwordLetters joined by hyphens, "kfrw-tmzq-bhxe-padn-ysuc-gvje". Each letter is
/// drawn uniformly from the system's cryptographic random source (getrandom), so a
/// password holds 24 × log2(23) ≈ 108 bits.
///
/// Throws std::system_error when the random source cannot be read.
std::string generatePassword();

/// The longest password the PDF security handler reads: 127 bytes of UTF-8.
inline constexpr std::size_t longestPassword = 127;

/// True when `password` can protect a PDF: 1 to longestPassword bytes of well-formed UTF-8
/// without control characters (U+0000 to U+001F, U+007F), so that it can be typed and is
/// read back exactly as written.
bool isUsablePassword(std::string_view password);

} // namespace quillary
