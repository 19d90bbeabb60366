/*
 * Assembles the parser of quillary-cli: first the tool's own options, then each command. Nothing
 * runs here; a command's callback writes into `status` once the caller parses.
 */
#include "cli/CommandLineTool.h"

#include "cli/Commands.h"
#include "core/platform/LibraryMessages.h"

namespace quillary::cli {

std::unique_ptr<CLI::App> makeCommandLine(int& status, const std::stop_token& stop) {
    auto app = std::make_unique<CLI::App>(
        "Quillary: puts a text watermark on copies of images and PDFs, locally", "quillary-cli");
    app->set_version_flag("--version", "quillary-cli " QUILLARY_VERSION);
    app->add_flag_callback(
        "--verbose", [] { quillary::showLibraryMessages(true); },
        "Also print the warnings of the image libraries on standard error, for diagnosis");
    // Options of the tool itself (--verbose, --language) may follow the command too.
    app->fallthrough();
    app->require_subcommand(1);

    // CLI11 hands settings such as fallthrough to a subcommand when it is created, so the
    // tool-wide setup has to stay above the commands.
    addLanguageOption(*app);

    addInspectCommand(*app, status);
    addExportCommands(*app, status, stop);
    addLanguagesCommand(*app, status);
    addSettingsCommand(*app, status);
    addPresetsCommand(*app, status);
    addTraceCommand(*app, status, stop);
    return app;
}

} // namespace quillary::cli
