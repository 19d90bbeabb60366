// quillary-reference: writes the manual pages (scdoc) and the shell completions of
// quillary-cli from the same option table the program parses with, so that none of them
// can list an option the program lacks or miss one it has. Run by the build.
//
//   quillary-reference VERSION FOLDER TEMPLATE...
//
// Each TEMPLATE (a page in scdoc with markers, see ManualPage.h) is written filled in to
// FOLDER under its own file name, and the completions to FOLDER/quillary-cli.bash,
// FOLDER/_quillary-cli and FOLDER/quillary-cli.fish.

#include "cli/CommandLineTool.h"
#include "core/language/AppLanguage.h"
#include "reference/ManualPage.h"
#include "reference/ShellCompletions.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

std::string readFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        throw std::runtime_error(file.string() + ": cannot be read");
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

void writeFile(const std::filesystem::path& file, const std::string& content) {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << content;
    stream.close();
    if (!stream)
        throw std::runtime_error(file.string() + ": cannot be written");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: quillary-reference VERSION FOLDER TEMPLATE...\n";
        return 2;
    }
    try {
        int status = 0;
        std::unique_ptr<CLI::App> app = quillary::cli::makeCommandLine(status, std::stop_token());
        // The interface languages are read from the resources at run time, not declared.
        std::vector<std::string> languages;
        for (const quillary::AppLanguage& language : quillary::AppLanguage::allCases())
            languages.push_back(language.id);
        std::string languageList;
        for (const std::string& id : languages)
            languageList += (languageList.empty() ? "" : ", ") + id;

        quillary::reference::ToolReference tool =
            quillary::reference::describeTool(*app, {{"--language", languages}});
        std::filesystem::path folder = argv[2];
        std::filesystem::create_directories(folder);
        const std::map<std::string, std::string> values{{"version", argv[1]},
                                                        {"languages", languageList}};
        for (int index = 3; index < argc; ++index) {
            std::filesystem::path page = argv[index];
            writeFile(folder / page.filename(),
                      quillary::reference::fillManualPage(readFile(page), tool, values));
        }
        writeFile(folder / (tool.name + ".bash"), quillary::reference::bashCompletion(tool));
        writeFile(folder / ("_" + tool.name), quillary::reference::zshCompletion(tool));
        writeFile(folder / (tool.name + ".fish"), quillary::reference::fishCompletion(tool));
    } catch (const std::exception& error) {
        std::cerr << "quillary-reference: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
