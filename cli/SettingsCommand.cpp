/*
 * Prints the watermark settings as one JSON object and reports through the exit status whether
 * they are usable. printSettings starts from the defaults and the saved PDF choice, lets FILE
 * replace them, checks the result, and then adds the members that lie beside the watermark's own
 * fields. Its error messages go to standard error, and the JSON is written only after the checks
 * have passed.
 */
#include "cli/Commands.h"
#include "cli/ExportOptions.h"
#include "core/errors/Failure.h"
#include "core/model/WatermarkSettings.h"
#include "core/pdf/PDFWatermarkMode.h"

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace quillary::cli {
namespace {

int printSettings(const std::string& file) {
    WatermarkSettings settings;
    PDFWatermarkMode pdfWatermark = savedPDFWatermarkMode(PreferencesStore::standard());
    std::optional<std::string> logo;
    if (!file.empty()) {
        std::ifstream stream(file, std::ios::binary);
        if (!stream) {
            std::cerr << file << ": " << std::generic_category().message(errno) << '\n';
            return failure;
        }
        std::ostringstream content;
        content << stream.rdbuf();
        std::optional<WatermarkSettings> decoded = WatermarkSettings::fromJson(content.str());
        if (!decoded) {
            std::cerr << file << ": " << errorDescription(WatermarkError::invalidSettings) << '\n';
            return failure;
        }
        settings = std::move(*decoded);
        try {
            // The saved choice stands when the file names no mode.
            pdfWatermark = pdfWatermarkInSettingsFile(file).value_or(pdfWatermark);
            logo = logoInSettingsFile(file);
            // The picture is loaded as part of checking the file; what is printed later is the
            // file's own logo string, not the loaded picture.
            if (logo)
                settings.logo = readLogoFor("--settings", *logo);
        } catch (const UsageError& error) {
            std::cerr << error.what() << '\n';
            return failure;
        }
    }
    std::optional<std::string> json = settings.toJson();
    // Applies to the defaults as well, and comes after the logo is set so that the settings are
    // judged with it.
    if (!settings.isValid() || !json) {
        std::cerr << errorDescription(WatermarkError::invalidSettings) << '\n';
        return failure;
    }
    // The watermark's own JSON, and beside its fields which watermark is used (the text or a
    // logo picture) and how PDFs get it: --settings reads these members back, and
    // WatermarkSettings ignores them.
    nlohmann::ordered_json printed = nlohmann::ordered_json::parse(*json);
    printed["watermark"] = logo ? "logo" : "text";
    if (logo)
        printed["logo"] = *logo;
    printed["pdfWatermark"] = identifier(pdfWatermark);
    std::cout << printed.dump() << '\n';
    return success;
}

} // namespace

void addSettingsCommand(CLI::App& app, int& status) {
    CLI::App* command = app.add_subcommand(
        "settings", "Print the watermark settings as JSON: the defaults, or FILE checked; "
                    "watermark is text or logo (FILE's logo picture, read to check it), "
                    "pdfWatermark is how PDFs get it (the saved choice, or FILE's)");
    CLI::Option* file = command->add_option("FILE", "A watermark settings file (JSON) to check");
    // Runs during parsing, after this function has returned, so `status` must outlive the app. A
    // missing FILE becomes the empty string, which selects the defaults.
    command->callback([&status, file] {
        status = printSettings(file->count() ? file->as<std::string>() : std::string());
    });
}

} // namespace quillary::cli
