#pragma once

#include <map>
#include <string>
#include <string_view>

namespace quillary {

/// Translations held in memory: language id → (Chinese source text → translated text).
struct TranslationCatalog {
    using Table = std::map<std::string, std::string, std::less<>>;

    std::map<std::string, Table, std::less<>> translations;

    /// The entry for `key` in the table of `language`; the key itself when the language has
    /// no table or its table has no such entry.
    std::string text(std::string_view key, std::string_view language) const;

    bool operator==(const TranslationCatalog&) const = default;
};

} // namespace quillary
