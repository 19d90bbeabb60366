/*
 * Keeps a language choice within the supported set at both ends: ids are checked when read and
 * again when written, with the default standing in for a misfit.
 */
#include "localization/LanguagePreferences.h"

#include <cassert>

namespace quillary {

LanguagePreferences::LanguagePreferences(std::string key,
                                         const std::vector<std::string>& supportedLanguages,
                                         std::string defaultLanguage, PreferencesStore defaults)
    : key_(std::move(key)), defaultLanguage_(std::move(defaultLanguage)),
      supportedLanguages_(supportedLanguages.begin(), supportedLanguages.end()),
      defaults_(std::move(defaults)) {
    // The parameters have been moved from by now, so the checks read the members.
    assert(!key_.empty());
    assert(supportedLanguages_.contains(defaultLanguage_));
}

std::string LanguagePreferences::language() const {
    std::optional<std::string> stored = defaults_.string(key_);
    if (stored && supportedLanguages_.contains(*stored))
        return *stored;
    return defaultLanguage_;
}

bool LanguagePreferences::setLanguage(const std::string& language) const {
    // An unsupported id still returns true once the default has been written.
    return defaults_.setString(key_, supportedLanguages_.contains(language) ? language
                                                                            : defaultLanguage_);
}

} // namespace quillary
