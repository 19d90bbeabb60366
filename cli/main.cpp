// quillary-cli: watermarks copies of images and PDFs from the command line.

#include "cli/CommandLineTool.h"
#include "cli/Commands.h"
#include "cli/Interruption.h"

int main(int argc, char** argv) {
    // Before any other thread exists, so that all of them leave the signals to it.
    quillary::cli::Interruption interruption;
    int status = quillary::cli::success;
    std::unique_ptr<CLI::App> app = quillary::cli::makeCommandLine(status, interruption.token());

    try {
        app->parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        int exitCode = app->exit(error);
        return exitCode == 0 ? quillary::cli::success : quillary::cli::usageError;
    }
    return interruption.interrupted() ? quillary::cli::interrupted : status;
}
