/*
 * Generates completion scripts for bash, zsh and fish from one description of a tool, so the three
 * offer the same commands and options. Each generator writes its script as text into a stream,
 * with helpers that translate an option's value kind into that shell's own completion action and
 * quote descriptions by that shell's rules. All three distinguish the words before the command
 * from those after it, and rely on endsRun to keep help and version of the tool out of the latter.
 * The text passes through two languages, C++ and the shell, so the quoting helpers must match the
 * place where their result is used.
 */
#include "reference/ShellCompletions.h"

#include <algorithm>
#include <sstream>

namespace quillary::reference {
namespace {

// The callers write "# " before this text, which covers its first line; the second line therefore
// carries its own "# " to remain a comment in the script.
constexpr const char* generatedNote =
    "Generated from the option table of the program by quillary-reference: change the\n"
    "# options there, not here.\n";

// A word in single quotes for a POSIX shell (and zsh): ' becomes '\''.
std::string shellQuoted(std::string_view text) {
    std::string result = "'";
    for (char character : text) {
        if (character == '\'')
            result += "'\\''";
        else
            result += character;
    }
    return result + "'";
}

std::string joined(const std::vector<std::string>& words, std::string_view separator = " ") {
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : std::string(separator)) + word;
    return text;
}

// Options count as the same when their name lists are equal, order included. fishCompletion uses
// this to avoid offering an option twice.
bool isToolOption(const ToolReference& tool, const OptionReference& option) {
    return std::any_of(tool.options.begin(), tool.options.end(),
                       [&](const OptionReference& own) { return own.names == option.names; });
}

// Help and version end the run: they are offered only before a command.
bool endsRun(const OptionReference& option) {
    return std::find(option.names.begin(), option.names.end(), "--help") != option.names.end() ||
           std::find(option.names.begin(), option.names.end(), "--version") != option.names.end();
}

std::vector<std::string> commandNames(const ToolReference& tool) {
    std::vector<std::string> names;
    for (const CommandReference& command : tool.commands)
        names.push_back(command.name);
    return names;
}

// The options a command accepts: its own, then the tool's that may follow it.
std::vector<const OptionReference*> optionsAfter(const ToolReference& tool,
                                                 const CommandReference& command) {
    // The pointers refer to elements of the tool and the command, so both must outlive the result
    // and their option lists must not change meanwhile.
    std::vector<const OptionReference*> options;
    for (const OptionReference& option : command.options)
        options.push_back(&option);
    for (const OptionReference& option : tool.options) {
        bool own =
            std::any_of(command.options.begin(), command.options.end(),
                        [&](const OptionReference& mine) { return mine.names == option.names; });
        // A tool option that the command declares too is already in the list, so it is skipped
        // here to keep its names from appearing twice.
        if (!endsRun(option) && !own)
            options.push_back(&option);
    }
    return options;
}

// Makes a name usable in a bash function name: "my-tool" becomes "my_tool".
std::string identifier(std::string_view name) {
    std::string text;
    for (char character : name)
        text += std::isalnum(static_cast<unsigned char>(character)) ? character : '_';
    return text;
}

// --- bash ---

// What bash does for the value of an option, by kind.
std::string bashAction(const OptionReference& option) {
    // The result is shell code placed in a case arm. For choices, compgen -W splits its list at
    // blanks and keeps the words that start with $cur, so a choice must not contain a blank
    // itself.
    switch (option.kind) {
    case ValueKind::choice:
        return "COMPREPLY=($(compgen -W " + shellQuoted(joined(option.choices)) + " -- \"$cur\"))";
    case ValueKind::file:
        return "_filedir";
    case ValueKind::folder:
        return "_filedir -d";
    // A free value has nothing to suggest. The no-op still gets its own arm, whose return keeps
    // option names and files from being offered in the value's place.
    default:
        return ":";
    }
}

// One case per action, listing every option that takes it: values are completed right
// after their option, and nothing else is offered there.
void bashValueCases(std::ostringstream& out, const std::vector<const OptionReference*>& options,
                    const std::string& indent) {
    std::vector<std::pair<std::string, std::vector<std::string>>> cases;
    for (const OptionReference* option : options) {
        if (option->kind == ValueKind::none)
            continue;
        // The action's text is the key, so options with equal actions share an arm. With -o,
        // --output and --input all taking files, the result is one arm "-o|--output|--input)" that
        // calls _filedir.
        std::string action = bashAction(*option);
        auto found = std::find_if(cases.begin(), cases.end(),
                                  [&](const auto& entry) { return entry.first == action; });
        // insert returns an iterator to the new entry, so found is valid again even if the vector
        // had to reallocate.
        if (found == cases.end())
            found = cases.insert(cases.end(), {action, {}});
        found->second.insert(found->second.end(), option->names.begin(), option->names.end());
    }
    if (cases.empty())
        return;
    out << indent << "case $prev in\n";
    for (const auto& [action, names] : cases)
        out << indent << joined(names, "|") << ")\n"
            << indent << "    " << action << "\n"
            << indent << "    return\n"
            << indent << "    ;;\n";
    out << indent << "esac\n";
}

std::vector<std::string> optionWords(const std::vector<const OptionReference*>& options) {
    std::vector<std::string> words;
    for (const OptionReference* option : options) {
        for (const std::string& name : option->names)
            words.push_back(name);
    }
    return words;
}

// --- zsh ---

// Text inside an _arguments description [...] or a _describe entry.
std::string zshDescription(std::string_view text) {
    std::string result;
    // Brackets delimit the description and colons separate the fields of a spec, so both need a
    // backslash, as does the backslash itself. The quoting for the shell comes afterwards, in
    // shellQuoted.
    for (char character : text) {
        if (character == '[' || character == ']' || character == ':' || character == '\\')
            result += '\\';
        result += character;
    }
    return result;
}

std::string zshAction(const OptionReference& option) {
    switch (option.kind) {
    case ValueKind::choice:
        return "(" + joined(option.choices) + ")";
    case ValueKind::file:
        return "_files";
    case ValueKind::folder:
        return "_files -/";
    // To _arguments, an action of a single space means that a value is expected but cannot be
    // completed; zsh then shows just the message.
    default:
        return " ";
    }
}

// Builds one spec per name. For -o and --output with a file value FILE and the description Output,
// the first is '(-o --output)-o+[Output]:FILE:_files' and the second has --output= in place of
// -o+.
std::vector<std::string> zshSpecs(const OptionReference& option) {
    std::vector<std::string> specs;
    std::string exclusion;
    // "(- *)" rules out all other options and arguments once this one is given. Otherwise the
    // names of one option exclude each other, so that --output is no longer offered after -o.
    if (endsRun(option))
        exclusion = "(- *)";
    else if (option.names.size() > 1)
        exclusion = "(" + joined(option.names) + ")";
    std::string message = option.valueName.empty() ? "value" : option.valueName;
    for (const std::string& name : option.names) {
        std::string spec = exclusion + name;
        // With "=" the value may follow an equals sign or be the next word; with "+" it may be
        // attached directly to the short name or be the next word.
        if (option.kind != ValueKind::none)
            spec += name.starts_with("--") ? "=" : "+";
        spec += "[" + zshDescription(option.description) + "]";
        if (option.kind != ValueKind::none)
            spec += ":" + zshDescription(message) + ":" + zshAction(option);
        specs.push_back(shellQuoted(spec));
    }
    return specs;
}

std::string zshArgumentSpec(const OptionReference& argument) {
    std::string description = zshDescription(argument.description);
    // "*:" covers all remaining arguments, so whether one is required makes no difference there.
    // For a single argument, one leading colon means required and two mean optional.
    if (argument.many)
        return shellQuoted("*:" + description + ":_files");
    return shellQuoted((argument.required ? ":" : "::") + description + ":_files");
}

// --- fish ---

std::string fishQuoted(std::string_view text) {
    // Unlike a POSIX shell, fish accepts a backslash before a quote or a backslash inside single
    // quotes, so the string need not be closed and reopened.
    std::string result = "'";
    for (char character : text) {
        if (character == '\'' || character == '\\')
            result += '\\';
        result += character;
    }
    return result + "'";
}

void fishOption(std::ostringstream& out, const std::string& tool, const std::string& condition,
                const OptionReference& option) {
    out << "complete -c " << tool;
    if (!condition.empty())
        out << " -n " << fishQuoted(condition);
    // Fish wants names without their dashes: "--output" becomes "-l output" and "-o" becomes "-s
    // o".
    for (const std::string& name : option.names)
        out << (name.starts_with("--") ? " -l " : " -s ")
            << name.substr(name.find_first_not_of('-'));
    // -x demands a value and suppresses files, -r demands one, and -F allows files again despite
    // the general -f that fishCompletion writes first.
    switch (option.kind) {
    case ValueKind::none:
        break;
    case ValueKind::choice:
        out << " -x -a " << fishQuoted(joined(option.choices));
        break;
    case ValueKind::file:
        out << " -r -F";
        break;
    case ValueKind::folder:
        out << " -x -a '(__fish_complete_directories)'";
        break;
    default:
        out << " -x";
        break;
    }
    out << " -d " << fishQuoted(option.description) << '\n';
}

} // namespace

std::string bashCompletion(const ToolReference& tool) {
    std::string function = "_" + identifier(tool.name);
    std::vector<const OptionReference*> toolOptions;
    for (const OptionReference& option : tool.options)
        toolOptions.push_back(&option);

    std::ostringstream out;
    out << "# bash completion for " << tool.name << "                 -*- shell-script -*-\n"
        << "# " << generatedNote << '\n';
    out << function << "()\n{\n"
        << "    local cur prev words cword\n"
        << "    _init_completion || return\n\n"
        << "    # The command is the first word that is neither an option nor the value of one.\n"
        << "    local command= i\n"
        << "    for ((i = 1; i < cword; i++)); do\n"
        << "        case ${words[i]} in\n";
    // The script must step over the values of options while it looks for the command. In "tool -o
    // x add", the arm for -o moves i from 1 to 2 and the loop goes on at 3, so x is not taken for
    // the command.
    std::vector<std::string> valued;
    for (const OptionReference* option : tool.optionsWithValues()) {
        for (const std::string& name : option->names)
            valued.push_back(name);
    }
    if (!valued.empty())
        out << "            " << joined(valued, "|") << ") ((i++)) ;;\n";
    // A case runs the first arm that matches, so this general arm for options has to come after
    // the one for options with values.
    out << "            -*) ;;\n"
        << "            *) command=${words[i]}; break ;;\n"
        << "        esac\n"
        << "    done\n\n";

    out << "    case $command in\n";
    for (const CommandReference& command : tool.commands) {
        out << "    " << command.name << ")\n";
        // The value arms come first and return, so the code after them runs only when the previous
        // word is not an option waiting for its value.
        bashValueCases(out, optionsAfter(tool, command), "        ");
        out << "        if [[ $cur == -* ]]; then\n"
            << "            COMPREPLY=($(compgen -W "
            << shellQuoted(joined(optionWords(optionsAfter(tool, command)))) << " -- \"$cur\"))\n";
        // Files are offered only for a command that takes arguments; without the else branch, a
        // word that does not start with a dash gets no suggestions.
        if (!command.arguments.empty())
            out << "        else\n            _filedir\n";
        out << "        fi\n"
            << "        ;;\n";
    }
    // Reached while no command has been typed, and also for a word that is not a known command.
    // Here the tool's options include help and version, and other words are completed as command
    // names.
    out << "    *)\n";
    bashValueCases(out, toolOptions, "        ");
    out << "        if [[ $cur == -* ]]; then\n"
        << "            COMPREPLY=($(compgen -W " << shellQuoted(joined(optionWords(toolOptions)))
        << " -- \"$cur\"))\n"
        << "        else\n"
        << "            COMPREPLY=($(compgen -W " << shellQuoted(joined(commandNames(tool)))
        << " -- \"$cur\"))\n"
        << "        fi\n"
        << "        ;;\n"
        << "    esac\n"
        << "} &&\n"
        << "    complete -F " << function << ' ' << tool.name << "\n\n"
        << "# ex: filetype=sh\n";
    return out.str();
}

std::string zshCompletion(const ToolReference& tool) {
    std::string function = "_" + tool.name;
    std::ostringstream out;
    // compinit reads the #compdef tag from the first line of a file, so nothing may be written
    // before it.
    out << "#compdef " << tool.name << "\n# " << generatedNote << '\n';
    out << function << "() {\n"
        << "    local curcontext=$curcontext state line ret=1\n"
        << "    local -a tool_options=(\n";
    for (const OptionReference& option : tool.options) {
        for (const std::string& spec : zshSpecs(option))
            out << "        " << spec << '\n';
    }
    out << "    )\n"
        << "    local -a later_options=(\n";
    // The second array leaves out the options that end the run. It is the one passed to _arguments
    // after a command, while tool_options serves the words before it.
    for (const OptionReference& option : tool.options) {
        if (endsRun(option))
            continue;
        for (const std::string& spec : zshSpecs(option))
            out << "        " << spec << '\n';
    }
    // The first argument sets the state to command, and the rest set it to argument. The double
    // colon in '*::' narrows the words to those remaining arguments, so $line[1] is the command
    // and the inner _arguments call sees it as its first word.
    out << "    )\n"
        << "    _arguments -C $tool_options ': :->command' '*:: :->argument' && ret=0\n"
        << "    case $state in\n"
        << "    command)\n"
        << "        local -a commands=(\n";
    // _describe splits an entry at the first unescaped colon, so colons are escaped in the name
    // but can stay as they are in the description.
    for (const CommandReference& command : tool.commands)
        out << "            "
            << shellQuoted(zshDescription(command.name) + ":" + command.description) << '\n';
    out << "        )\n"
        << "        _describe -t commands command commands && ret=0\n"
        << "        ;;\n"
        << "    argument)\n"
        << "        curcontext=${curcontext%:*:*}:" << tool.name << "-$line[1]:\n"
        << "        case $line[1] in\n";
    // Each line of the inner call ends in a backslash, so the specs and the closing "&& ret=0"
    // form one shell command, even for a command without options or arguments.
    for (const CommandReference& command : tool.commands) {
        out << "        " << command.name << ")\n"
            << "            _arguments $later_options \\\n";
        for (const OptionReference& option : command.options) {
            for (const std::string& spec : zshSpecs(option))
                out << "                " << spec << " \\\n";
        }
        for (const OptionReference& argument : command.arguments)
            out << "                " << zshArgumentSpec(argument) << " \\\n";
        out << "                && ret=0\n"
            << "            ;;\n";
    }
    out << "        esac\n"
        << "        ;;\n"
        << "    esac\n"
        << "    return ret\n"
        << "}\n\n"
        << function << " \"$@\"\n";
    return out.str();
}

std::string fishCompletion(const ToolReference& tool) {
    std::ostringstream out;
    std::string commands = joined(commandNames(tool));
    out << "# fish completion for " << tool.name << "\n# " << generatedNote << '\n';
    // Files only where an argument or a value names one.
    out << "complete -c " << tool.name << " -f\n";
    // True until one of the command names appears on the line, so the commands themselves are no
    // longer suggested once one has been chosen.
    std::string beforeCommand = "not __fish_seen_subcommand_from " + commands;
    for (const CommandReference& command : tool.commands)
        out << "complete -c " << tool.name << " -n " << fishQuoted(beforeCommand) << " -a "
            << command.name << " -d " << fishQuoted(command.description) << '\n';
    // An empty condition makes fishOption leave out -n, so these options are offered both before
    // and after a command; help and version are tied to the time before it.
    for (const OptionReference& option : tool.options)
        fishOption(out, tool.name, endsRun(option) ? beforeCommand : "", option);
    for (const CommandReference& command : tool.commands) {
        std::string condition = "__fish_seen_subcommand_from " + command.name;
        // Lifts the general -f for this command alone, since its arguments may name files.
        if (!command.arguments.empty())
            out << "complete -c " << tool.name << " -n " << fishQuoted(condition) << " -F\n";
        for (const OptionReference& option : command.options) {
            // The tool's options were written above without being tied to a command, so a repeat
            // of one here would list it a second time.
            if (!isToolOption(tool, option))
                fishOption(out, tool.name, condition, option);
        }
    }
    return out.str();
}

} // namespace quillary::reference
