#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillary {

/// The recipients of an export as the user lists them, one per line: each line trimmed of
/// surrounding white space (spaces, tabs, carriage returns), blank lines dropped, and a name
/// that comes again kept only the first time, in the order given. Line breaks are "\n",
/// "\r\n" or "\r".
std::vector<std::string> recipientsFromLines(std::string_view lines);

/// The same rule for names given one by one: each trimmed, blank ones dropped, repeats kept
/// once. A name holding a line break counts as several lines.
std::vector<std::string> normalisedRecipients(const std::vector<std::string>& names);

/// The names one per line, as recipientsFromLines reads them back.
std::string recipientLines(const std::vector<std::string>& names);

} // namespace quillary
