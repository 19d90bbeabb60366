#pragma once

#include "localization/PreferencesStore.h"

#include <set>
#include <string>
#include <vector>

namespace quillary {

/// The saved choice of interface language: a language id kept under `key` in a preferences
/// store, limited to a set of supported ids.
class LanguagePreferences {
public:
    /// `key` must not be empty and `defaultLanguage` must be one of `supportedLanguages`;
    /// breaking either is a programming error (checked by assertion).
    LanguagePreferences(std::string key, const std::vector<std::string>& supportedLanguages,
                        std::string defaultLanguage, PreferencesStore defaults);

    const std::string& key() const { return key_; }
    const std::string& defaultLanguage() const { return defaultLanguage_; }
    const std::set<std::string>& supportedLanguages() const { return supportedLanguages_; }
    const PreferencesStore& defaults() const { return defaults_; }

    /// The stored id when there is one and it is supported, otherwise `defaultLanguage`.
    std::string language() const;

    /// Stores `language` when it is supported, otherwise `defaultLanguage`: an unsupported
    /// id is never stored. Returns false when the store could not be written.
    bool setLanguage(const std::string& language) const;

private:
    std::string key_;
    std::string defaultLanguage_;
    std::set<std::string> supportedLanguages_;
    PreferencesStore defaults_;
};

} // namespace quillary
