#include "cli/Commands.h"
#include "core/language/AppLanguage.h"

#include <iostream>
#include <nlohmann/json.hpp>

namespace quillary::cli {

void addLanguagesCommand(CLI::App& app, int& status) {
    CLI::App* command = app.add_subcommand("languages", "List the interface languages");
    command->callback([&status] {
        const AppLanguage current = AppLanguage::current();
        for (const AppLanguage& language : AppLanguage::allCases()) {
            nlohmann::ordered_json line{{"id", language.id},
                                        {"name", language.name},
                                        {"rtl", language.isRightToLeft()},
                                        {"current", language == current}};
            std::cout << jsonLine(line);
        }
        status = success;
    });
}

} // namespace quillary::cli
