#pragma once

#include "reference/ToolReference.h"

#include <string>

namespace quillary::reference {

/// Completion scripts for a tool with commands, made from its reference: the commands, each
/// command's options and the tool's own (before or after the command), the fixed values of
/// options, files and folders where a value or an argument names one, nothing for other
/// values (numbers, texts).

/// For bash, using the bash-completion package's helpers (_init_completion, _filedir);
/// installed as share/bash-completion/completions/<tool>.
std::string bashCompletion(const ToolReference& tool);

/// For zsh's completion system (_arguments); installed as _<tool> in a folder of $fpath.
std::string zshCompletion(const ToolReference& tool);

/// For fish; installed as <tool>.fish in a vendor completions folder.
std::string fishCompletion(const ToolReference& tool);

} // namespace quillary::reference
