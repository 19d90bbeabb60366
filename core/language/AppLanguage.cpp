/*
 * Supplies the app's languages and decides which one is in use. The list is read from the resource
 * folder once, on first need, and anything wrong with the file reduces it to English alone.
 * current() first looks at the process-wide override, a pointer into that list, and otherwise
 * reads the saved preference and matches it against the list.
 */
#include "core/language/AppLanguage.h"

#include "core/language/ResourceBundle.h"
#include "core/language/TextLookup.h"
#include "core/support/Hash.h"
#include "localization/LanguagePreferences.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>

namespace quillary {
namespace {

constexpr std::string_view websiteHost = "https://www.quillary.app";

// The language current() answers instead of the saved one: an element of allCases(), which
// lives as long as the process and never changes.
std::atomic<const AppLanguage*> currentOverride{nullptr};

std::optional<AppLanguage> decode(const nlohmann::json& object) {
    if (!object.is_object())
        return std::nullopt;
    auto id = object.find("id");
    auto name = object.find("name");
    if (id == object.end() || !id->is_string() || name == object.end() || !name->is_string())
        return std::nullopt;
    AppLanguage language{id->get<std::string>(), name->get<std::string>(), std::nullopt};
    // A null counts as absent, but any other value that is not a Boolean, such as "yes", rejects
    // the whole language.
    if (auto rtl = object.find("rtl"); rtl != object.end() && !rtl->is_null()) {
        if (!rtl->is_boolean())
            return std::nullopt;
        language.rtl = rtl->get<bool>();
    }
    return language;
}

// Works on ASCII alone, whatever the C locale; bytes of multi-byte UTF-8 characters pass through
// unchanged.
std::string asciiLowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char character) {
        return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                    : character;
    });
    return text;
}

} // namespace

icu::Locale AppLanguage::locale() const {
    // An id that ICU cannot parse as a language tag goes to the plain constructor, which reports
    // no error, so a locale is returned in either case.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale result = icu::Locale::forLanguageTag(id, status);
    return U_SUCCESS(status) ? result : icu::Locale(id.c_str());
}

std::string AppLanguage::websiteURL() const {
    std::string segment;
    // Only this id is shortened; others keep their parts, so "pt-BR" leads to /quillary/pt-br/.
    if (id == "zh-Hans")
        segment = "zh";
    else if (id == "zh-Hant")
        segment = "zh-hant";
    else
        segment = asciiLowercase(id);
    return std::string(websiteHost) + "/quillary/" + segment + "/";
}

std::string AppLanguage::text(std::string_view key,
                              const std::vector<std::string>& arguments) const {
    return lookupText(resourceDirectory(), id, key, arguments);
}

const AppLanguage& AppLanguage::english() {
    static const AppLanguage language{"en", "English", std::nullopt};
    return language;
}

const AppLanguage& AppLanguage::simplifiedChinese() {
    // A constant that is not looked up in allCases(), so it exists even when the list has fallen
    // back to English.
    static const AppLanguage language{"zh-Hans", "简体中文", std::nullopt};
    return language;
}

const std::vector<AppLanguage>& AppLanguage::allCases() {
    // loadLanguages must not call allCases(), because re-entering this initialisation is undefined
    // behaviour; it uses english() instead.
    static const std::vector<AppLanguage> languages = loadLanguages(resourceDirectory());
    return languages;
}

AppLanguage AppLanguage::saved(const PreferencesStore& defaults) {
    const std::vector<AppLanguage>& languages = allCases();
    std::vector<std::string> ids;
    ids.reserve(languages.size());
    for (const AppLanguage& language : languages)
        ids.push_back(language.id);
    // allCases() always holds English, so "en" is a valid default.
    LanguagePreferences preferences(std::string(preferenceKey), ids, english().id, defaults);
    std::string id = preferences.language();
    // The comparison is exact, unlike the one in overrideCurrent: a stored "zh-hans" would not
    // match "zh-Hans".
    auto match = std::find_if(languages.begin(), languages.end(),
                              [&](const AppLanguage& language) { return language.id == id; });
    return match == languages.end() ? english() : *match;
}

AppLanguage AppLanguage::current() {
    // The acquire pairs with the release in overrideCurrent, so a thread that sees the pointer
    // also sees the finished list behind it.
    if (const AppLanguage* chosen = currentOverride.load(std::memory_order_acquire))
        return *chosen;
    return saved(PreferencesStore::standard());
}

bool AppLanguage::overrideCurrent(std::string_view id) {
    // Both sides are lowered, so "ZH-hans" finds "zh-Hans". A later successful call replaces the
    // earlier choice.
    const std::string wanted = asciiLowercase(std::string(id));
    for (const AppLanguage& language : allCases()) {
        if (asciiLowercase(language.id) == wanted) {
            currentOverride.store(&language, std::memory_order_release);
            return true;
        }
    }
    return false;
}

std::optional<AppLanguage> decodeAppLanguage(std::string_view json) {
    // With exceptions turned off, malformed JSON parses to a discarded value, which is not an
    // object and so decodes to nothing.
    return decode(nlohmann::json::parse(json, nullptr, false));
}

std::vector<AppLanguage> loadLanguages(const std::filesystem::path& resources) {
    std::vector<AppLanguage> fallback{AppLanguage::english()};
    if (resources.empty())
        return fallback;
    std::ifstream stream(resources / "Languages.json", std::ios::binary);
    if (!stream)
        return fallback;
    nlohmann::json content = nlohmann::json::parse(stream, nullptr, false);
    if (!content.is_array())
        return fallback;

    std::vector<AppLanguage> languages;
    for (const nlohmann::json& element : content) {
        std::optional<AppLanguage> language = decode(element);
        // One malformed entry discards the entire file, not just that language.
        if (!language)
            return fallback;
        languages.push_back(std::move(*language));
    }
    // The comparison covers all members: an English entry with "rtl": false differs from
    // english(), whose rtl is absent, and so causes the fallback.
    if (std::find(languages.begin(), languages.end(), AppLanguage::english()) == languages.end())
        return fallback;
    return languages;
}

} // namespace quillary

size_t
std::hash<quillary::AppLanguage>::operator()(const quillary::AppLanguage& language) const noexcept {
    // Equal languages must hash alike, and equality tells an absent rtl from false. The two last
    // steps therefore mix in 0, 0 for absent, 1, 0 for false and 1, 1 for true.
    size_t seed = std::hash<std::string>{}(language.id);
    quillary::hashCombine(seed, std::hash<std::string>{}(language.name));
    quillary::hashCombine(seed, language.rtl.has_value() ? 1 : 0);
    quillary::hashCombine(seed, language.rtl.value_or(false) ? 1 : 0);
    return seed;
}
