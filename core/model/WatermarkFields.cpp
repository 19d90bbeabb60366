/*
 * Fills brace fields in a watermark text and supplies the local date. fillFields and holdsField
 * both run on scanFields, which walks the text once from left to right and hands each piece to one
 * of two callbacks, so they agree on what counts as a field. The scanner knows no field names; the
 * callbacks decide what a name means.
 */
#include "core/model/WatermarkFields.h"

#include <ctime>

namespace quillary {
namespace {

// Calls `onField(name)` for every field of `text` and `onText(piece)` for everything else,
// escapes already turned into single braces.
template <class OnText, class OnField>
void scanFields(std::string_view text, OnText&& onText, OnField&& onField) {
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t brace = text.find_first_of("{}", position);
        if (brace == std::string_view::npos) {
            onText(text.substr(position));
            return;
        }
        onText(text.substr(position, brace - position));
        const char kind = text[brace];
        // Doubled braces are tested before fields, so "{{{name}}}" gives "{", the field, then "}":
        // with the name Ann, "{Ann}".
        if (brace + 1 < text.size() && text[brace + 1] == kind) { // "{{" or "}}"
            onText(text.substr(brace, 1));
            position = brace + 2;
            continue;
        }
        if (kind == '}') { // a lone closing brace is text
            onText(text.substr(brace, 1));
            position = brace + 1;
            continue;
        }
        const std::size_t close = text.find_first_of("{}", brace + 1);
        if (close == std::string_view::npos || text[close] == '{') {
            // Unclosed: the brace is text, and what follows is read again from the next
            // character, so that "{ {name}" still fills the second one.
            onText(text.substr(brace, 1));
            position = brace + 1;
            continue;
        }
        const std::string_view whole = text.substr(brace, close + 1 - brace);
        // The callback gets the name without braces and the piece as typed, so an unknown field
        // can be put back unchanged; "{}" arrives with an empty name.
        onField(whole.substr(1, whole.size() - 2), whole);
        position = close + 1;
    }
}

} // namespace

std::string fillFields(std::string_view text, const FieldValues& values) {
    if (text.find_first_of("{}") == std::string_view::npos)
        return std::string(text);
    std::string filled;
    filled.reserve(text.size() + values.name.size());
    // Values go straight to the output and are not scanned again: a recipient called "{date}"
    // stays as written. The email branch tests the name, not the address, so a recipient without
    // an address adds nothing, while an export without recipients falls through to the typed text.
    scanFields(
        text, [&](std::string_view piece) { filled += piece; },
        [&](std::string_view field, std::string_view typed) {
            if (field == "name" && !values.name.empty())
                filled += values.name;
            else if (field == "email" && !values.name.empty())
                filled += values.email;
            else if (field == "file" && !values.file.empty())
                filled += values.file;
            else if (field == "date" && !values.date.empty())
                filled += values.date;
            else if (field == "page")
                filled += std::to_string(values.page);
            else if (field == "pages")
                filled += std::to_string(values.pages);
            else
                filled += typed;
        });
    return filled;
}

bool holdsField(std::string_view text, std::string_view field) {
    bool found = false;
    scanFields(
        text, [](std::string_view) {},
        [&](std::string_view name, std::string_view) { found = found || name == field; });
    return found;
}

std::string todayIsoDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // A date with a four-digit year takes 11 bytes, terminating zero included.
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
    return buffer;
}

} // namespace quillary
