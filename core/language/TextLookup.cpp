/*
 * Resolves a message key by falling back from the requested language to English and then to the
 * key itself, and fills in the arguments last. lookupText makes both lookups; each finds a
 * language folder with translationFolder and takes the parsed file from a process-wide cache. A
 * missing folder, an unreadable file or bad JSON leads to the fallback text, not to an error. The
 * cache is the only state shared between calls and is guarded by its own mutex.
 */
#include "core/language/TextLookup.h"

#include "localization/TranslationCatalog.h"

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

namespace quillary {
namespace {

constexpr std::string_view tableFileName = "Localizable.json";

TranslationCatalog::Table readTable(const std::filesystem::path& file) {
    TranslationCatalog::Table table;
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return table;
    // With exceptions turned off, a syntax error gives a discarded value, which is not an object
    // and so ends as an empty table.
    nlohmann::json content = nlohmann::json::parse(stream, nullptr, false);
    if (!content.is_object())
        return table;
    for (const auto& [key, value] : content.items()) {
        // Other value types are skipped: {"a": "x", "b": 3} yields a table with "a" alone.
        if (value.is_string())
            table.emplace(key, value.get<std::string>());
    }
    return table;
}

// Parsed tables by file, each kept while the file's size and modification time stay the
// same, so that lookups cost a stat and a map search rather than a parse.
class TableCache {
public:
    // Null when the file cannot be examined. The result shares ownership, so a caller can go on
    // reading its table after another thread has replaced the entry.
    std::shared_ptr<const TranslationCatalog::Table> table(const std::filesystem::path& file) {
        std::error_code error;
        // Size and time are taken before the file is read: if it changes in between, the stored
        // values are the older ones and the next lookup reads it again.
        auto modified = std::filesystem::last_write_time(file, error);
        if (error)
            return nullptr;
        auto size = std::filesystem::file_size(file, error);
        if (error)
            return nullptr;

        std::lock_guard lock(mutex_);
        Entry& entry = entries_[file];
        // A new entry has no table yet and is therefore filled here. A damaged file is cached too,
        // as an empty table, until it changes.
        if (!entry.table || entry.modified != modified || entry.size != size) {
            entry.table = std::make_shared<const TranslationCatalog::Table>(readTable(file));
            entry.modified = modified;
            entry.size = size;
        }
        return entry.table;
    }

private:
    struct Entry {
        std::shared_ptr<const TranslationCatalog::Table> table;
        std::filesystem::file_time_type modified;
        std::uintmax_t size = 0;
    };
    std::mutex mutex_;
    std::map<std::filesystem::path, Entry> entries_;
};

TableCache& tableCache() {
    static TableCache cache;
    return cache;
}

// Changes A to Z only, whatever the locale: "zh-Hans" becomes "zh-hans".
std::string asciiLowercase(std::string_view text) {
    std::string lower(text);
    for (char& character : lower) {
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    }
    return lower;
}

// The table entry for `key` in the given language, or `fallback`.
std::string lookupIn(const std::filesystem::path& resources, std::string_view languageId,
                     std::string_view key, std::string fallback) {
    std::optional<std::filesystem::path> folder = translationFolder(resources, languageId);
    if (!folder)
        return fallback;
    auto table = tableCache().table(*folder / tableFileName);
    if (!table)
        return fallback;
    auto entry = table->find(key);
    return entry == table->end() ? fallback : entry->second;
}

} // namespace

std::optional<std::filesystem::path> translationFolder(const std::filesystem::path& resources,
                                                       std::string_view languageId) {
    // An empty `resources` would otherwise make the folder name relative to the current directory.
    if (resources.empty() || languageId.empty())
        return std::nullopt;
    for (const std::string& name : {asciiLowercase(languageId), std::string(languageId)}) {
        std::filesystem::path folder = resources / (name + ".lproj");
        std::error_code error;
        if (std::filesystem::is_directory(folder, error))
            return folder;
    }
    return std::nullopt;
}

std::string lookupText(const std::filesystem::path& resources, std::string_view languageId,
                       std::string_view key, const std::vector<std::string>& arguments) {
    // The English result, or the key if there is none, becomes the fallback of the second lookup.
    std::string english = lookupIn(resources, "en", key, std::string(key));
    std::string text = lookupIn(resources, languageId, key, std::move(english));
    return substituteArguments(text, arguments);
}

std::string substituteArguments(std::string_view text, const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return std::string(text);
    constexpr std::string_view placeholder = "%@";

    // The text is cut at each placeholder: "%@ of %@" gives "", " of " and "", one piece more than
    // there are placeholders. With "3" and "10" the result is "3 of 10". Since only `text` is
    // searched, a "%@" inside an argument stays as it is.
    std::vector<std::string_view> pieces;
    for (size_t start = 0;;) {
        size_t found = text.find(placeholder, start);
        if (found == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, found - start));
        start = found + placeholder.size();
    }
    if (pieces.size() != arguments.size() + 1)
        return std::string(text);

    std::string result(pieces[0]);
    for (size_t index = 0; index < arguments.size(); ++index) {
        result += arguments[index];
        result += pieces[index + 1];
    }
    return result;
}

} // namespace quillary
