// quillary-cli: watermarks copies of images and PDFs from the command line.

#include "cli/Commands.h"
#include "cli/Interruption.h"

int main(int argc, char** argv) {
    // Before any other thread exists, so that all of them leave the signals to it.
    quillary::cli::Interruption interruption;
    CLI::App app("Quillary: puts a text watermark on copies of images and PDFs, locally",
                 "quillary-cli");
    app.set_version_flag("--version", "quillary-cli 0.1.0");
    app.require_subcommand(1);

    quillary::cli::addLanguageOption(app);

    int status = quillary::cli::success;
    quillary::cli::addInspectCommand(app, status);
    quillary::cli::addExportCommands(app, status, interruption.token());
    quillary::cli::addLanguagesCommand(app, status);
    quillary::cli::addSettingsCommand(app, status);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        int exitCode = app.exit(error);
        return exitCode == 0 ? quillary::cli::success : quillary::cli::usageError;
    }
    return interruption.interrupted() ? quillary::cli::interrupted : status;
}
