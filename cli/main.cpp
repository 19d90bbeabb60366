// quillary-cli: watermarks copies of images and PDFs from the command line.

#include "cli/CommandLineTool.h"
#include "cli/Commands.h"
#include "cli/Interruption.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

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
    if (interruption.interrupted()) {
        // Everything the command wrote is gone or complete by now; what is left is freeing
        // memory (a stopped PDF's parsed objects, on a thread of their own), which a stop
        // must not wait for.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(quillary::cli::interrupted);
    }
    return status;
}
