/*
 * Lists the interface languages as JSON lines and adds the option that overrides the current one
 * by its ID, both drawing on AppLanguage.
 */
#include "cli/Commands.h"
#include "core/language/AppLanguage.h"

#include <iostream>
#include <nlohmann/json.hpp>

namespace quillary::cli {

void addLanguagesCommand(CLI::App& app, int& status) {
    CLI::App* command = app.add_subcommand("languages", "List the interface languages");
    command->callback([&status] {
        // Fetched once, so that each line is compared with the same language.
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

void addLanguageOption(CLI::App& app) {
    app.add_option_function<std::string>(
           "--language",
           [](const std::string& id) {
               // A false result means the ID was not accepted. Only then is the list of IDs built,
               // and the ValidationError makes CLI11 stop parsing with that message.
               if (AppLanguage::overrideCurrent(id))
                   return;
               std::string ids;
               // The separator goes before each ID except the first, giving "a, b, c" with no
               // trailing comma.
               for (const AppLanguage& language : AppLanguage::allCases())
                   ids += (ids.empty() ? "" : ", ") + language.id;
               throw CLI::ValidationError("--language", "no interface language \"" + id +
                                                            "\" (one of " + ids + ")");
           },
           "Messages in this interface language for this run only (ids: quillary-cli languages)")
        ->type_name("ID");
    // Also after the command's name: quillary-cli export … --language de.
    app.fallthrough();
}

} // namespace quillary::cli
