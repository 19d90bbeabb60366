#pragma once

#include <CLI/CLI.hpp>
#include <map>
#include <string>
#include <vector>

namespace quillary::reference {

/// What a value of an option is, for the completions.
enum class ValueKind {
    none,     ///< a flag: no value
    choice,   ///< one of `choices`
    file,     ///< a file name
    folder,   ///< a folder name
    freeText, ///< anything else (a number, a text, a size): nothing to propose
};

/// One option or positional argument as the manual and the completions show it.
struct OptionReference {
    std::vector<std::string> names; ///< "-o", "--output"; empty for a positional argument
    std::string argumentName;       ///< a positional argument's name ("SOURCE"); else empty
    std::string valueName;          ///< "FILE", "single|tiled"; empty for a flag
    std::string description;
    std::string group;                ///< the group the help lists it in ("Options", "Images")
    std::vector<std::string> choices; ///< the fixed values, when there are some
    ValueKind kind = ValueKind::none;
    bool many = false;     ///< a positional argument that takes several values
    bool required = false; ///< a positional argument that must be given

    /// The names joined for display: "-o, --output".
    std::string joinedNames(std::string_view separator = ", ") const;
    /// The long name ("--output"), or the first name when there is none.
    const std::string& mainName() const;
};

/// One command (`export`, `inspect` …).
struct CommandReference {
    std::string name;
    std::string description;
    std::vector<OptionReference> arguments; ///< positional, in order
    std::vector<OptionReference> options;   ///< in declaration order, --help included
};

/// A whole command-line tool: its own options and its commands.
struct ToolReference {
    std::string name;
    std::string description;
    std::vector<OptionReference> options;
    std::vector<CommandReference> commands;

    /// The tool's options that take a value (they may stand before the command's name).
    std::vector<const OptionReference*> optionsWithValues() const;
};

/// Reads everything `app` declares, hidden options (empty group) left out. An option's
/// fixed values are the parts of a value name written with '|' ("single|tiled"), or the
/// values given for its long name in `choices` (for values known only at run time, such as
/// the interface languages). A value named FILE is a file and one named FOLDER a folder;
/// every positional argument is a file.
ToolReference describeTool(const CLI::App& app,
                           const std::map<std::string, std::vector<std::string>>& choices = {});

} // namespace quillary::reference
