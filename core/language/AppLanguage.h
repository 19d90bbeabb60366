#pragma once

#include "localization/PreferencesStore.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unicode/locid.h>
#include <vector>

namespace quillary {

/// One interface language of the languages file (Languages.json).
struct AppLanguage {
    std::string id;          ///< e.g. "en", "zh-Hans"; also the translation folder's name
    std::string name;        ///< the language's own name, as the language picker shows it
    std::optional<bool> rtl; ///< written right to left; absent means false

    /// All three members compared; an absent `rtl` differs from false.
    bool operator==(const AppLanguage&) const = default;

    const std::string& rawValue() const { return id; }
    bool isRightToLeft() const { return rtl.value_or(false); }
    /// The ICU locale with the identifier `id`.
    icu::Locale locale() const;
    /// The product page in this language: https://<host>/quillary/<segment>/, where the
    /// segment is "zh" for zh-Hans, "zh-hant" for zh-Hant and the lower-case id otherwise.
    std::string websiteURL() const;

    /// The text of `key` (a Chinese source text) in this language, with "%@" placeholders
    /// replaced by `arguments`: the language's table, else English, else the key itself.
    /// Never fails.
    std::string text(std::string_view key, const std::vector<std::string>& arguments = {}) const;

    static const AppLanguage& english();
    static const AppLanguage& simplifiedChinese();
    static constexpr std::string_view preferenceKey = "appLanguage";

    /// The languages file's list, in file order; loaded once per process (thread-safe) by
    /// loadLanguages() from the resource folder.
    static const std::vector<AppLanguage>& allCases();

    /// The language saved in `defaults` when it is one of allCases(), otherwise English.
    static AppLanguage saved(const PreferencesStore& defaults);

    /// saved() applied to the user's standard preferences, read anew at every call; or, once
    /// overrideCurrent() has chosen one, that language.
    static AppLanguage current();

    /// Makes current() answer the language of allCases() whose id is `id` (ASCII letter case
    /// ignored) for the rest of the process, whatever the preferences hold, and saves nothing:
    /// one run of the command-line tool in another language. Returns false, changing nothing,
    /// when no listed language has that id. Safe on any thread.
    static bool overrideCurrent(std::string_view id);
};

/// Decodes one language from a JSON object (`id` and `name` strings, `rtl` Boolean, missing
/// or null; other members ignored); nothing when the object does not have that shape.
std::optional<AppLanguage> decodeAppLanguage(std::string_view json);

/// The languages listed in `<resources>/Languages.json`, in file order. The file is taken
/// only when it is a JSON array of languages that contains english() exactly; otherwise, and
/// whenever it is missing or unreadable, the list is [english()]. Never fails.
std::vector<AppLanguage> loadLanguages(const std::filesystem::path& resources);

} // namespace quillary

template <> struct std::hash<quillary::AppLanguage> {
    size_t operator()(const quillary::AppLanguage& language) const noexcept;
};
