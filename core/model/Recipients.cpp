/*
 * Splits text into trimmed, distinct names and joins names back into lines. Both readers go
 * through addLines, which appends to a list the caller owns, so recipientsFromLines and
 * normalisedRecipients share one rule for blanks and repeats.
 */
#include "core/model/Recipients.h"

#include <algorithm>

namespace quillary {
namespace {

std::string_view trimmed(std::string_view line) {
    constexpr std::string_view blank = " \t\r\n\v\f";
    const std::size_t first = line.find_first_not_of(blank);
    if (first == std::string_view::npos)
        return {};
    return line.substr(first, line.find_last_not_of(blank) + 1 - first);
}

void addLines(std::string_view lines, std::vector<std::string>& names) {
    std::size_t start = 0;
    // With `<=`, empty input and text after a final break still get one round, whose empty piece
    // is dropped; end + 1 then passes the size and stops the loop.
    while (start <= lines.size()) {
        std::size_t end = lines.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = lines.size();
        std::string_view name = trimmed(lines.substr(start, end - start));
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.emplace_back(name);
        // Steps over one break character: "\r\n" leaves an empty piece between its two, dropped as
        // blank.
        start = end + 1;
    }
}

} // namespace

std::vector<std::string> recipientsFromLines(std::string_view lines) {
    std::vector<std::string> names;
    addLines(lines, names);
    return names;
}

std::vector<std::string> normalisedRecipients(const std::vector<std::string>& names) {
    std::vector<std::string> result;
    for (const std::string& name : names)
        addLines(name, result);
    return result;
}

std::string recipientLines(const std::vector<std::string>& names) {
    std::string lines;
    for (const std::string& name : names) {
        if (!lines.empty())
            lines += '\n';
        lines += name;
    }
    return lines;
}

} // namespace quillary
