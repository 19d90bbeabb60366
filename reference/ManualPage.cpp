/*
 * Turns a manual page template into scdoc source by reading it one line at a time: a line equal to
 * a section marker is swapped for a generated block, and in other lines the inline markers are
 * substituted. The block writers walk the tool's commands and options, build their text through
 * the same few formatting helpers and escape names and descriptions with scdocText. Which section
 * an option lands in depends on sharedGroups, which commands and sharedOptions both consult, so an
 * option left out of a command's own list for its group turns up in a shared section instead.
 */
#include "reference/ManualPage.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace quillary::reference {
namespace {

// How an option's value is written: fixed values in bold between bars, else its name
// underlined.
std::string valueText(const OptionReference& option) {
    if (option.kind == ValueKind::none)
        return "";
    // Having choices is not enough: the value name must itself contain a bar. An option with
    // choices a and b and the value name "a|b" gives " *a*|*b*", while the same choices under the
    // name MODE give " _MODE_".
    if (!option.choices.empty() && option.valueName.find('|') != std::string::npos) {
        std::string text;
        for (const std::string& choice : option.choices)
            text += (text.empty() ? "*" : "|*") + scdocText(choice) + "*";
        return " " + text;
    }
    return " _" + scdocText(option.valueName) + "_";
}

// An argument that is optional and repeatable comes out as "[_FILE_...]", with the dots inside the
// brackets; a required single one is just "_FILE_".
std::string argumentText(const OptionReference& argument) {
    std::string text = "_" + scdocText(argument.argumentName) + "_";
    if (argument.many)
        text += "...";
    return argument.required ? text : "[" + text + "]";
}

// "*-o*, *--output* _FILE_" and its description one level further in.
void writeOption(std::ostringstream& out, const OptionReference& option, const std::string& indent,
                 const std::string& note = "") {
    std::string names;
    for (const std::string& name : option.names)
        names += (names.empty() ? "*" : ", *") + scdocText(name) + "*";
    out << indent << names << valueText(option) << '\n';
    // The extra tab makes the description a nested block below the names. The note is appended as
    // it is, so the caller must already have escaped any text in it.
    out << indent << '\t' << scdocText(option.description) << note << "\n\n";
}

// The vectors are compared element by element, so the same names in another order count as a
// different option.
bool sameNames(const OptionReference& a, const OptionReference& b) {
    return a.names == b.names;
}

// A command may list an option that the tool also has. Matching it by names lets the callers leave
// it out of the command's text, since toolOptions already documents it.
bool isToolOption(const ToolReference& tool, const OptionReference& option) {
    return std::any_of(tool.options.begin(), tool.options.end(),
                       [&](const OptionReference& own) { return sameNames(own, option); });
}

// The default group of CLI11, where options nobody grouped land.
bool ungrouped(const OptionReference& option) {
    return option.group == "Options" || option.group == "OPTIONS";
}

// Groups of options declared by more than one command, each with the commands that have it,
// in the order of first appearance.
std::vector<std::pair<std::string, std::vector<std::string>>>
sharedGroups(const ToolReference& tool) {
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const CommandReference& command : tool.commands) {
        for (const OptionReference& option : command.options) {
            // Ungrouped options stay out because their common default group would otherwise look
            // like a group shared by nearly unrelated commands; commands then prints them in full
            // under their command.
            if (ungrouped(option) || isToolOption(tool, option))
                continue;
            auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& group) {
                return group.first == option.group;
            });
            // A command with several options in one group is recorded once, so the size of the
            // list is the number of distinct commands, which the filter below relies on.
            if (found == groups.end()) {
                groups.push_back({option.group, {command.name}});
            } else if (std::find(found->second.begin(), found->second.end(), command.name) ==
                       found->second.end()) {
                found->second.push_back(command.name);
            }
        }
    }
    // A group found in a single command is not shared: its options are printed under that command.
    // With group G in add and draw and group H in add, what remains is G with {add, draw}.
    std::erase_if(groups, [](const auto& group) { return group.second.size() < 2; });
    return groups;
}

// Works the groups out afresh for each call, by name alone, so the answer always agrees with the
// sections that sharedOptions writes.
bool inSharedGroup(const ToolReference& tool, const OptionReference& option) {
    auto groups = sharedGroups(tool);
    return std::any_of(groups.begin(), groups.end(),
                       [&](const auto& group) { return group.first == option.group; });
}

// Joins with commas except before the last word: {a, b, c} and " and " give "a, b and c". A single
// word comes back unchanged and an empty list gives an empty string.
std::string listed(const std::vector<std::string>& words, const std::string& lastJoin) {
    std::string text;
    for (std::size_t index = 0; index < words.size(); ++index) {
        if (index > 0)
            text += index + 1 == words.size() ? lastJoin : ", ";
        text += words[index];
    }
    return text;
}

std::string synopsis(const ToolReference& tool) {
    std::ostringstream out;
    for (const CommandReference& command : tool.commands) {
        out << '*' << scdocText(tool.name) << "* [_options_] *" << scdocText(command.name) << '*';
        // The first "[_options_]" stands for the tool's options before the command. The second
        // appears only if the command has an option that is not merely a repeat of one of the
        // tool's.
        bool hasOptions =
            std::any_of(command.options.begin(), command.options.end(),
                        [&](const OptionReference& option) { return !isToolOption(tool, option); });
        if (hasOptions)
            out << " [_options_]";
        for (const OptionReference& argument : command.arguments)
            out << ' ' << argumentText(argument);
        out << "\n\n";
    }
    return out.str();
}

std::string toolOptions(const ToolReference& tool) {
    std::ostringstream out;
    for (const OptionReference& option : tool.options)
        writeOption(out, option, "");
    return out.str();
}

std::string commands(const ToolReference& tool) {
    std::ostringstream out;
    auto groups = sharedGroups(tool);
    for (const CommandReference& command : tool.commands) {
        out << '*' << scdocText(command.name) << '*';
        for (const OptionReference& argument : command.arguments)
            out << ' ' << argumentText(argument);
        out << "\n\t" << scdocText(command.description) << "\n\n";
        for (const OptionReference& argument : command.arguments) {
            out << "\t_" << scdocText(argument.argumentName) << "_\n";
            out << "\t\t" << scdocText(argument.description) << "\n\n";
        }
        std::vector<std::string> sharedHere;
        for (const OptionReference& option : command.options) {
            if (isToolOption(tool, option))
                continue;
            // Options of a shared group are not described here. Their group is remembered once, in
            // order of first appearance, for the closing sentence that points the reader to the
            // shared sections.
            if (inSharedGroup(tool, option)) {
                if (std::find(sharedHere.begin(), sharedHere.end(), option.group) ==
                    sharedHere.end())
                    sharedHere.push_back(option.group);
                continue;
            }
            writeOption(out, option, "\t");
        }
        if (!sharedHere.empty()) {
            std::vector<std::string> names;
            for (const std::string& group : sharedHere)
                names.push_back("_" + scdocText(group) + "_");
            out << "\tAnd the options under " << listed(names, " and ") << " below.\n\n";
        }
    }
    return out.str();
}

std::string upper(std::string text) {
    // std::toupper needs a value that fits unsigned char, so a plain char that may be negative is
    // cast first.
    for (char& character : text)
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    return text;
}

std::string sharedOptions(const ToolReference& tool) {
    std::ostringstream out;
    auto groups = sharedGroups(tool);
    // One section per set of commands, with a subsection per group.
    std::vector<std::vector<std::string>> commandSets;
    // sharedGroups collects names while going through the commands in order, so two groups with
    // the same commands have equal vectors and fall under one heading.
    for (const auto& group : groups) {
        if (std::find(commandSets.begin(), commandSets.end(), group.second) == commandSets.end())
            commandSets.push_back(group.second);
    }
    for (const std::vector<std::string>& commandSet : commandSets) {
        out << "# OPTIONS OF " << scdocText(upper(listed(commandSet, " AND "))) << "\n\n";
        for (const auto& [group, groupCommands] : groups) {
            if (groupCommands != commandSet)
                continue;
            out << "## " << scdocText(group) << "\n\n";
            std::vector<std::string> written;
            for (const CommandReference& command : tool.commands) {
                for (const OptionReference& option : command.options) {
                    // Several commands declare the same option, but the group describes it once,
                    // with the text of the first command that has it.
                    if (option.group != group || std::find(written.begin(), written.end(),
                                                           option.mainName()) != written.end())
                        continue;
                    written.push_back(option.mainName());
                    // Which of the set's commands have it, when not all do.
                    std::vector<std::string> having;
                    for (const CommandReference& other : tool.commands) {
                        if (std::any_of(other.options.begin(), other.options.end(),
                                        [&](const OptionReference& candidate) {
                                            return sameNames(candidate, option);
                                        }))
                            having.push_back(other.name);
                    }
                    std::string note;
                    // With a set of three commands of which add and draw have the option, the note
                    // reads " (add and draw only)". When all have it, the note stays empty.
                    if (having.size() < commandSet.size())
                        note = " (" + scdocText(listed(having, " and ")) + " only)";
                    writeOption(out, option, "", note);
                }
            }
        }
    }
    return out.str();
}

} // namespace

std::string scdocText(std::string_view text) {
    std::string escaped;
    for (char character : text) {
        if (character == '*' || character == '_' || character == '\\')
            escaped += '\\';
        escaped += character;
    }
    return escaped;
}

std::string fillManualPage(std::string_view manualTemplate, const ToolReference& tool,
                           const std::map<std::string, std::string>& values) {
    std::ostringstream out;
    std::istringstream lines{std::string(manualTemplate)};
    std::string line;
    while (std::getline(lines, line)) {
        // The whole line must equal the marker. With a blank beside it, the line goes to the last
        // branch, where the name is looked up in the values like any other.
        if (line == "@@synopsis@@")
            out << synopsis(tool);
        else if (line == "@@options@@")
            out << toolOptions(tool);
        else if (line == "@@commands@@")
            out << commands(tool);
        else if (line == "@@shared-options@@")
            out << sharedOptions(tool);
        else {
            std::string filled;
            std::size_t position = 0;
            while (true) {
                std::size_t start = line.find("@@", position);
                if (start == std::string::npos)
                    break;
                // The search starts past the opening "@@", which would otherwise be found again as
                // its own end.
                std::size_t end = line.find("@@", start + 2);
                if (end == std::string::npos)
                    throw TemplateError("unclosed marker: " + line);
                // For "v@@version@@", start is 1 and end is 10, so the name is the 7 characters
                // from index 3, and the scan goes on at 12.
                std::string name = line.substr(start + 2, end - start - 2);
                auto value = values.find(name);
                if (value == values.end())
                    throw TemplateError("unknown marker @@" + name + "@@");
                // The value goes in unescaped and is not scanned for markers, because position
                // moves along the template line and not along the result.
                filled += line.substr(position, start - position) + value->second;
                position = end + 2;
            }
            // Adds what follows the last marker, or the whole line if it had none. The newline is
            // written even when the template's last line lacked one.
            out << filled << line.substr(position) << '\n';
        }
    }
    return out.str();
}

} // namespace quillary::reference
