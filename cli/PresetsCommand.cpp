// presets: list, save and delete the presets the window shares with the command line.

#include "cli/Commands.h"
#include "cli/ExportOptions.h"
#include "cli/ProtectionOptions.h"
#include "core/errors/Failure.h"
#include "core/language/AppLanguage.h"
#include "core/presets/PresetFolder.h"

#include <iostream>

namespace quillary::cli {
namespace {

nlohmann::ordered_json entryLine(const PresetEntry& entry) {
    nlohmann::ordered_json line{{"name", entry.name}, {"file", entry.file.string()}};
    // A damaged entry gets its reason and returns here, before entry.preset is dereferenced below.
    // Its line has no watermark, output or recipients member.
    if (entry.isDamaged()) {
        line["damaged"] = true;
        line["reason"] = entry.damage->description(AppLanguage::current());
        return line;
    }
    const Preset& preset = *entry.preset;
    line["watermark"] = preset.logo ? "logo" : "text";
    line["output"] = outputSummary(preset);
    // Prints the count, not the names. The member is left out when the preset keeps no list, while
    // a list that is kept but empty gives 0.
    if (preset.recipients)
        line["recipients"] = preset.recipients->size();
    line["damaged"] = false;
    return line;
}

// What CLI11 writes the typed values into. The options hold references to these fields, so the
// object must stay alive and in place until parsing is over.
struct PresetsState {
    std::string action, name;
    ExportOptionValues values;
    ProtectionOptionValues protectionValues;
    std::vector<std::string> recipientNames;
    std::optional<std::string> recipientsFile;
};

// Damaged presets are listed like the others and do not change the status, which is success even
// for an empty folder.
int listPresets() {
    for (const PresetEntry& entry : PresetFolder::standard().list())
        std::cout << jsonLine(entryLine(entry));
    return success;
}

// Checks the name before any file is read, builds the request, then saves it. Failures leave as
// exceptions for the callback in addPresetsCommand to report.
int savePreset(const PresetsState& state) {
    if (!isValidPresetName(state.name))
        throw UsageError("NAME: " +
                         AppLanguage::current().text(
                             "预设名称须为 1 到 100 个字符，不能为空白，也不能包含控制字符。"));
    ExportRequest request = resolveExportOptions(state.values);
    // Must come after resolveExportOptions, which fills request.pdfProtection from the preset
    // given with --preset; that value is passed in here along with the typed options.
    request.pdfProtection = resolvePresetProtection(state.protectionValues, request.pdfProtection);
    // Recipients named here, else those of a preset this one starts from, else none kept.
    std::optional<std::vector<std::string>> recipients = request.recipients;
    // Typed recipients replace those of the starting preset and are not merged with them: a preset
    // holding A and B, saved with --recipient C, keeps only C. A --recipients file with no names
    // therefore replaces them with an empty list.
    if (!state.recipientNames.empty() || state.recipientsFile)
        recipients = resolveRecipients(state.recipientNames, state.recipientsFile);
    const PresetFolder folder = PresetFolder::standard();
    const std::filesystem::path file = folder.save(presetOf(request, state.name, recipients));
    // Reads the saved file back, so the printed line describes what is on disk and not the request
    // in memory.
    std::cout << jsonLine(entryLine(readPresetFile(file)));
    return success;
}

// An unknown name is reported as a usage error, so it ends with a different status from a failure
// while removing.
int deletePreset(const PresetsState& state) {
    if (!PresetFolder::standard().remove(state.name))
        throw UsageError("NAME: " + state.name +
                         ": no preset of that name (see `quillary-cli presets`)");
    return success;
}

// Lets list and delete refuse options they would otherwise silently ignore. A new option must be
// added here too. The numeric values are tested for presence, not for their value, so --x 0 counts
// as given.
bool anyExportOption(const PresetsState& state) {
    const ExportOptionValues& values = state.values;
    return values.settingsFile || values.text || values.logo || values.layout || values.color ||
           values.format || values.resize || values.compression || values.target || values.pdf ||
           values.angle || values.scale || values.opacity || values.spacing || values.x ||
           values.y || values.quality || values.relative || values.turns || values.stretch ||
           values.pdfWatermark || values.preset || !state.recipientNames.empty() ||
           state.recipientsFile || state.protectionValues.protect ||
           state.protectionValues.openPassword || state.protectionValues.openPasswordFile ||
           state.protectionValues.allow;
}

} // namespace

void addPresetsCommand(CLI::App& app, int& status) {
    // The callback's copy of this pointer keeps the state alive after this function returns.
    auto state = std::make_shared<PresetsState>();
    CLI::App* command = app.add_subcommand(
        "presets",
        "Without ACTION: list the presets, one JSON object per line (name, file, watermark "
        "text or logo, output as options, recipients, damaged and the reason). save NAME "
        "[options]: keep the saved defaults with the options given as a preset, replacing "
        "one of that name. delete NAME: remove a preset");
    // Neither positional is marked as required, because the bare command lists the presets. The
    // callback checks ACTION and NAME itself.
    command->add_option("ACTION", state->action, "save or delete; none lists the presets")
        ->type_name("save|delete");
    command->add_option("NAME", state->name, "The preset's name");
    command
        ->add_option("--recipient", state->recipientNames,
                     "With save: keep this recipient in the preset (repeatable)")
        ->type_name("NAME");
    command
        ->add_option("--recipients", state->recipientsFile,
                     "With save: keep the recipients of a file, one per line (- for standard "
                     "input)")
        ->type_name("FILE");
    addExportOptions(*command, state->values);
    addProtectionOptions(*command, state->protectionValues);
    command->callback([&status, state] {
        try {
            if (state->action.empty()) {
                if (anyExportOption(*state))
                    throw UsageError("presets: options are for presets save NAME");
                status = listPresets();
            } else if (state->action == "save" || state->action == "delete") {
                if (state->name.empty())
                    throw UsageError("presets " + state->action + ": needs NAME");
                if (state->action == "delete" && anyExportOption(*state))
                    throw UsageError("presets delete: takes NAME only");
                // ACTION can only be save or delete at this point, so one comparison is enough.
                status = state->action == "save" ? savePreset(*state) : deletePreset(*state);
            } else {
                throw UsageError("ACTION: must be save or delete (none lists the presets)");
            }
        } catch (const UsageError& error) {
            // Exceptions end here as a message on standard error and a status: usageError for
            // input that cannot be used, failure for a damaged preset or anything else. Standard
            // output carries only JSON lines.
            std::cerr << error.what() << '\n';
            status = usageError;
        } catch (const PresetDamage& damage) {
            std::cerr << damage.description(AppLanguage::current()) << '\n';
            status = failure;
        } catch (...) {
            std::cerr << Failure::capture(std::current_exception()).message() << '\n';
            status = failure;
        }
    });
}

} // namespace quillary::cli
