#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillary {

/// What the fields of one copy's watermark text stand for. A plain value.
struct FieldValues {
    /// `{name}`: the recipient of the copy; empty when the export has no recipients.
    std::string name;
    /// `{email}`: the recipient's e-mail address; empty when the recipient has none, and then
    /// painted as nothing (copies of recipients with and without an address share one text).
    /// Without recipients (`name` empty) `{email}` is painted as typed, as `{name}` is.
    std::string email;
    /// `{file}`: the source's file name without its last extension.
    std::string file;
    /// `{date}`: the day of the export, "YYYY-MM-DD".
    std::string date;
    /// `{page}` and `{pages}`: the page number (from 1) and the page count; 1 and 1 for
    /// pictures.
    std::int64_t page = 1;
    std::int64_t pages = 1;

    bool operator==(const FieldValues&) const = default;
};

/// `text` with its fields filled in from `values`: `{name}`, `{email}`, `{file}`, `{date}`,
/// `{page}` and `{pages}` become their values, `{{` and `}}` become a single brace. Anything else is
/// kept as typed: an unknown field (`{Name}`, `{ name }`), a field without its closing
/// brace, a lone `}`, and `{name}`, `{file}` or `{date}` when its value is empty (an export
/// without recipients paints `{name}` as typed rather than leaving a hole in the text, or
/// nothing at all where the text was only `{name}`). A text without braces comes
/// back byte for byte. Never fails (but for std::bad_alloc); the bytes are not checked
/// for UTF-8, and the values are inserted as they are.
std::string fillFields(std::string_view text, const FieldValues& values);

/// True when `text` holds the field `{field}` (for example "name" or "page") as
/// fillFields reads it: `{{name}}` is no field.
bool holdsField(std::string_view text, std::string_view field);

/// Today in the local time zone as "YYYY-MM-DD", the value of `{date}`.
std::string todayIsoDate();

} // namespace quillary
