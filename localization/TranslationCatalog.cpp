/*
 * Looks up a translation through two nested maps, searching by string_view thanks to std::less<>,
 * so only the result builds a string.
 */
#include "localization/TranslationCatalog.h"

namespace quillary {

std::string TranslationCatalog::text(std::string_view key, std::string_view language) const {
    if (auto table = translations.find(language); table != translations.end()) {
        if (auto entry = table->second.find(key); entry != table->second.end())
            return entry->second;
    }
    return std::string(key);
}

} // namespace quillary
