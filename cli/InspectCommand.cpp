/*
 * Adds the subcommand that probes the given files and prints one JSON object for each to standard
 * output. The callback runs describe on them in the order typed. describe turns an exception into
 * a line with an "error" member, so one bad file does not stop the rest, and the callback reads
 * that member to set the exit status.
 */
#include "cli/Commands.h"
#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"

#include <iostream>
#include <nlohmann/json.hpp>

namespace quillary::cli {
namespace {

nlohmann::ordered_json describe(const std::string& file) {
    try {
        SourceDocument document = WatermarkEngine::inspect(std::filesystem::absolute(file));
        return {{"file", file},
                {"fileURL", fileUrl(file)},
                {"isPDF", document.isPDF},
                {"pageCount", document.pageCount},
                {"width", jsonNumber(document.size.width)},
                {"height", jsonNumber(document.size.height)},
                {"imageType", document.imageType ? nlohmann::ordered_json(*document.imageType)
                                                 : nlohmann::ordered_json()},
                {"fileSize", document.fileSize}};
    } catch (...) {
        return {{"file", file},
                {"fileURL", fileUrl(file)},
                {"error", Failure::capture(std::current_exception()).message()}};
    }
}

} // namespace

void addInspectCommand(CLI::App& app, int& status) {
    CLI::App* command =
        app.add_subcommand("inspect", "Describe images and PDFs, one JSON object per line");
    // Shared with the callback, which CLI11 runs during parsing, after this function has returned.
    auto files = std::make_shared<std::vector<std::string>>();
    command->add_option("FILE", *files, "Images or PDFs")->required();
    command->callback([&status, files] {
        // Only ever changes to failure from here, so a good last file cannot hide an earlier bad
        // one.
        status = success;
        for (const std::string& file : *files) {
            nlohmann::ordered_json line = describe(file);
            if (line.contains("error"))
                status = failure;
            std::cout << jsonLine(line) << std::flush;
        }
    });
}

} // namespace quillary::cli
