#include "cli/Commands.h"
#include "core/errors/Failure.h"
#include "core/model/WatermarkSettings.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace quillary::cli {
namespace {

int printSettings(const std::string& file) {
    WatermarkSettings settings;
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
    }
    std::optional<std::string> json = settings.toJson();
    if (!settings.isValid() || !json) {
        std::cerr << errorDescription(WatermarkError::invalidSettings) << '\n';
        return failure;
    }
    std::cout << *json << '\n';
    return success;
}

} // namespace

void addSettingsCommand(CLI::App& app, int& status) {
    CLI::App* command = app.add_subcommand(
        "settings", "Print the watermark settings as JSON: the defaults, or FILE checked");
    CLI::Option* file = command->add_option("FILE", "A watermark settings file (JSON) to check");
    command->callback([&status, file] {
        status = printSettings(file->count() ? file->as<std::string>() : std::string());
    });
}

} // namespace quillary::cli
