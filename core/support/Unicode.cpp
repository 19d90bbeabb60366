/*
 * Checks, classifies and normalises UTF-8 text with ICU. The validity and blank checks walk the
 * text through one shared decoder, which moves the offset on and reports malformed input as a
 * negative value. Normalisation runs the validity check first and hands the input back unchanged
 * when it cannot normalise.
 */
#include "core/support/Unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace quillary {
namespace {

// The next code point of `text` from `offset`, or a negative value for malformed UTF-8.
// ICU's decoding macro narrows ints internally; keep its warnings out of ours.
UChar32 nextCodePoint(std::string_view text, int32_t& offset) {
    UChar32 character;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
    // The macro moves `offset` forward even over malformed bytes, and the explicit length means no
    // terminating NUL is needed.
    U8_NEXT(text.data(), offset, static_cast<int32_t>(text.size()), character);
#pragma GCC diagnostic pop
    return character;
}

} // namespace

bool isValidUtf8(std::string_view text) {
    int32_t length = static_cast<int32_t>(text.size());
    for (int32_t offset = 0; offset < length;) {
        if (nextCodePoint(text, offset) < 0)
            return false;
    }
    return true;
}

bool isBlank(std::string_view text) {
    int32_t length = static_cast<int32_t>(text.size());
    for (int32_t offset = 0; offset < length;) {
        UChar32 character = nextCodePoint(text, offset);
        if (character < 0)
            return false;
        // These are control characters, not separators, by general category, so the category test
        // below would miss them.
        bool lineBreak =
            character == 0x09 || (character >= 0x0A && character <= 0x0D) || character == 0x85;
        int8_t category = u_charType(character);
        bool separator = category == U_SPACE_SEPARATOR || category == U_LINE_SEPARATOR ||
                         category == U_PARAGRAPH_SEPARATOR;
        if (!lineBreak && !separator)
            return false;
    }
    return true;
}

std::string canonicalForm(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !isValidUtf8(text))
        return std::string(text);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    // Text already in NFC skips the conversion back from UTF-16. If the check itself fails, the
    // status is cleared and normalising is still tried.
    if (nfc->isNormalized(source, status) && U_SUCCESS(status))
        return std::string(text);
    status = U_ZERO_ERROR;
    // For example, "e" followed by U+0301 becomes the single character U+00E9.
    icu::UnicodeString normalized = nfc->normalize(source, status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string result;
    normalized.toUTF8String(result);
    return result;
}

} // namespace quillary
