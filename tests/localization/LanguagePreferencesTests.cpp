/*
 * Writes languages through LanguagePreferences and reads them back both through it and straight
 * from the PreferencesStore beneath, so that the stored value is checked as well as the reported
 * one.
 */
#include "localization/LanguagePreferences.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace quillary {
namespace {

TEST(LanguagePreferences, ReadsOnlySupportedIdsAndNeverStoresOthers) {
    test::TemporaryDirectory folder;
    PreferencesStore store(folder / "preferences.json");
    LanguagePreferences preferences("appLanguage", {"en", "zh-Hans"}, "en", store);

    EXPECT_EQ(preferences.language(), "en") << "nothing stored";

    struct Case {
        const char* written;
        const char* stored;
    };
    // Matching is exact: "ZH-HANS" differs only in case and still counts as unsupported. "fr"
    // follows a stored "zh-Hans", so it must overwrite that with the default, not leave it.
    for (Case c :
         {Case{"zh-Hans", "zh-Hans"}, Case{"fr", "en"}, Case{"ZH-HANS", "en"}, Case{"", "en"}}) {
        ASSERT_TRUE(preferences.setLanguage(c.written));
        EXPECT_EQ(store.string("appLanguage"), c.stored) << c.written;
        EXPECT_EQ(preferences.language(), c.stored) << c.written;
    }

    // A value stored by someone else that is not supported reads as the default.
    store.setString("appLanguage", "de");
    EXPECT_EQ(preferences.language(), "en");
    EXPECT_EQ(preferences.supportedLanguages(), (std::set<std::string>{"en", "zh-Hans"}));
}

} // namespace
} // namespace quillary
