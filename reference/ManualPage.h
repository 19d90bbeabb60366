#pragma once

#include "reference/ToolReference.h"

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillary::reference {

/// A manual page template that cannot be filled in.
class TemplateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Fills in a manual page written in scdoc(5). Each line of the template that holds only a
/// marker is replaced by text made from `tool`:
/// - `@@synopsis@@`: one synopsis line per command;
/// - `@@options@@`: the tool's own options;
/// - `@@commands@@`: each command, its arguments and the options it alone has;
/// - `@@shared-options@@`: sections for the option groups that several commands share;
/// and `@@name@@` anywhere is replaced by the value given for `name` in `values`.
/// Throws TemplateError for an unknown marker, so a misspelt one never reaches a page.
std::string fillManualPage(std::string_view manualTemplate, const ToolReference& tool,
                           const std::map<std::string, std::string>& values);

/// `text` with scdoc's markup characters (*, _, \) escaped, so that it reads as written.
std::string scdocText(std::string_view text);

} // namespace quillary::reference
