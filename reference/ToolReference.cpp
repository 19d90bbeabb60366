/*
 * Copies what a CLI11 app declares into plain structs of names, descriptions and value kinds.
 * describeTool takes the app's own options, then those of its commands; describeOptions drops the
 * hidden ones and sorts the rest by whether describeOption found dashed names for them. The
 * strings are copies, so the result does not depend on the app afterwards, and no state is shared
 * between calls.
 */
#include "reference/ToolReference.h"

#include <algorithm>

namespace quillary::reference {
namespace {

// "single|tiled" gives {"single", "tiled"}. A name without '|' gives an empty list, not a list of
// one, so that describeOption can tell "no fixed values" by emptiness.
std::vector<std::string> splitChoices(const std::string& valueName) {
    std::vector<std::string> parts;
    if (valueName.find('|') == std::string::npos)
        return parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = valueName.find('|', start);
        // For the last part `end` is npos, and substr cuts the oversized count at the end of the
        // string.
        parts.push_back(valueName.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

OptionReference describeOption(const CLI::Option& option,
                               const std::map<std::string, std::vector<std::string>>& choices) {
    OptionReference reference;
    for (const std::string& name : option.get_snames())
        reference.names.push_back("-" + name);
    for (const std::string& name : option.get_lnames())
        reference.names.push_back("--" + name);
    reference.description = option.get_description();
    reference.group = option.get_group();
    // An option declared with both a positional and a dashed name counts as an option, not an
    // argument.
    if (option.get_positional() && !option.nonpositional()) {
        reference.argumentName = option.get_name(true);
        reference.many = option.get_items_expected_max() > 1;
        reference.required = option.get_required();
        reference.valueName = option.get_type_name();
        reference.kind = ValueKind::file;
        return reference;
    }
    if (option.get_items_expected_max() == 0)
        return reference;
    reference.valueName = option.get_type_name();
    reference.choices = splitChoices(reference.valueName);
    // A list given by the caller replaces the parts of the value name. The lookup uses the long
    // name with its dashes, as in "--language".
    if (auto given = choices.find(reference.mainName()); given != choices.end())
        reference.choices = given->second;
    if (!reference.choices.empty())
        reference.kind = ValueKind::choice;
    else if (reference.valueName == "FILE")
        reference.kind = ValueKind::file;
    else if (reference.valueName == "FOLDER")
        reference.kind = ValueKind::folder;
    else
        reference.kind = ValueKind::freeText;
    return reference;
}

void describeOptions(const CLI::App& app,
                     const std::map<std::string, std::vector<std::string>>& choices,
                     std::vector<OptionReference>& options,
                     std::vector<OptionReference>* arguments) {
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_group().empty())
            continue;
        OptionReference reference = describeOption(*option, choices);
        if (reference.names.empty()) {
            // The tool's own pass gives no list here, so its positional arguments are dropped.
            if (arguments)
                arguments->push_back(std::move(reference));
        } else {
            options.push_back(std::move(reference));
        }
    }
}

} // namespace

std::string OptionReference::joinedNames(std::string_view separator) const {
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : std::string(separator)) + name;
    return joined;
}

// `names` must not be empty, so this cannot be called for a positional argument; describeOption
// returns before it gets here with one.
const std::string& OptionReference::mainName() const {
    auto longName = std::find_if(names.begin(), names.end(),
                                 [](const std::string& name) { return name.starts_with("--"); });
    return longName != names.end() ? *longName : names.front();
}

// The pointers lead into `options` and hold only while this object lives and that vector is
// unchanged.
std::vector<const OptionReference*> ToolReference::optionsWithValues() const {
    std::vector<const OptionReference*> found;
    for (const OptionReference& option : options) {
        if (option.kind != ValueKind::none)
            found.push_back(&option);
    }
    return found;
}

ToolReference describeTool(const CLI::App& app,
                           const std::map<std::string, std::vector<std::string>>& choices) {
    ToolReference tool;
    tool.name = app.get_name();
    tool.description = app.get_description();
    describeOptions(app, choices, tool.options, nullptr);
    // With a filter CLI11 goes through the declared commands; without one it returns those parsed,
    // and nothing has to be parsed here.
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        CommandReference reference;
        reference.name = command->get_name();
        reference.description = command->get_description();
        describeOptions(*command, choices, reference.options, &reference.arguments);
        tool.commands.push_back(std::move(reference));
    }
    return tool;
}

} // namespace quillary::reference
