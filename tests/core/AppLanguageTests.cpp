/*
 * Pins down how a language is compared, decoded from JSON, loaded from a list, remembered in the
 * preferences and used to look up text. Most checks compare whole values, so id, name and optional
 * direction must all agree. Loading is tried on small files in temporary folders, while the tests
 * of the full list and of translated text need the installed resources. The standard preferences
 * are shared state: one test writes to them and leaves English behind.
 */
#include "core/language/AppLanguage.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <thread>
#include <unordered_set>

namespace quillary {
namespace {

using test::TemporaryDirectory;
using test::writeFile;

const AppLanguage french{"fr", "Français", std::nullopt};
// Also the expected value for the Arabic entry of the installed file, so name and direction have
// to match that file exactly.
const AppLanguage arabic{"ar", "العربية", true};
const AppLanguage swedish{"sv", "Svenska", std::nullopt}; // listed nowhere, no table

// An absent direction and an explicit false both read from left to right, yet they are different
// values. Loading relies on this when it looks for the exact English entry.
TEST(AppLanguage, EqualityTellsAnAbsentDirectionFromFalse) {
    AppLanguage explicitLeftToRight{"en", "English", false};
    EXPECT_EQ(AppLanguage::english(), (AppLanguage{"en", "English", std::nullopt}));
    EXPECT_NE(AppLanguage::english(), explicitLeftToRight);
    EXPECT_FALSE(explicitLeftToRight.isRightToLeft());
    EXPECT_TRUE(arabic.isRightToLeft());

    // Three entries remain only if the two English values stay apart. The lookup with a newly
    // built value also needs equal languages to have equal hashes.
    std::unordered_set<AppLanguage> set{AppLanguage::english(), explicitLeftToRight, arabic};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains(AppLanguage{"en", "English", std::nullopt}));
}

TEST(AppLanguage, DecodesFromJson) {
    // Unknown keys are ignored. In the next two lines a null direction and a missing one both
    // decode to an absent value, not to false.
    EXPECT_EQ(decodeAppLanguage(R"({"id":"ar","name":"العربية","rtl":true,"extra":1})"), arabic);
    EXPECT_EQ(decodeAppLanguage(R"({"id":"fr","name":"Français","rtl":null})"), french);
    EXPECT_EQ(decodeAppLanguage(R"({"id":"fr","name":"Français"})"), french);
    // A missing name, a wrong type, an array and text that is not JSON all give an empty result
    // instead of an exception.
    for (const char* bad : {R"({"id":"fr"})", R"({"id":"fr","name":2})",
                            R"({"id":"fr","name":"Français","rtl":"yes"})", "[]", "oops"})
        EXPECT_EQ(decodeAppLanguage(bad), std::nullopt) << bad;
}

TEST(AppLanguage, DerivedValues) {
    EXPECT_EQ(AppLanguage::simplifiedChinese().rawValue(), "zh-Hans");
    // ICU returns C strings, so the text has to be compared and not the pointers.
    EXPECT_STREQ(AppLanguage::simplifiedChinese().locale().getLanguage(), "zh");
    EXPECT_STREQ(AppLanguage::simplifiedChinese().locale().getScript(), "Hans");
    EXPECT_STREQ(arabic.locale().getLanguage(), "ar");
    // Region and script subtags reach ICU as such, not as part of the language.
    struct LocaleCase {
        const char* id;
        const char* language;
        const char* script;
        const char* country;
    };
    // A missing part is an empty string: "pt-BR" gives language "pt", no script and country "BR",
    // while "zh-Hant" gives a script and no country.
    for (LocaleCase c :
         {LocaleCase{"zh-Hant", "zh", "Hant", ""}, LocaleCase{"pt-BR", "pt", "", "BR"},
          LocaleCase{"he", "he", "", ""}, LocaleCase{"tr", "tr", "", ""}}) {
        const icu::Locale locale = AppLanguage{c.id, "", std::nullopt}.locale();
        EXPECT_STREQ(locale.getLanguage(), c.language) << c.id;
        EXPECT_STREQ(locale.getScript(), c.script) << c.id;
        EXPECT_STREQ(locale.getCountry(), c.country) << c.id;
    }

    struct Case {
        const char* id;
        const char* suffix;
    };
    // The path uses the id in lower case, as in "pt-br". Simplified Chinese is the exception and
    // becomes plain "zh", while "zh-Hant" keeps its script.
    for (Case c : {Case{"zh-Hans", "/quillary/zh/"}, Case{"zh-Hant", "/quillary/zh-hant/"},
                   Case{"en", "/quillary/en/"}, Case{"pt-BR", "/quillary/pt-br/"}}) {
        std::string url = AppLanguage{c.id, "", std::nullopt}.websiteURL();
        EXPECT_TRUE(url.starts_with("https://")) << url;
        EXPECT_TRUE(url.ends_with(c.suffix)) << url;
    }
}

// The file is taken whole or not at all: a single bad entry, or no entry equal to English, leaves
// a list with English alone.
TEST(AppLanguage, LoadsTheLanguagesFileOnlyWhenItIsSound) {
    const std::vector<AppLanguage> englishOnly{AppLanguage::english()};
    struct Case {
        const char* content; // nullptr: no file
        std::vector<AppLanguage> expected;
    };
    const Case cases[] = {
        {nullptr, englishOnly},
        {"not json", englishOnly},
        {R"({"id":"en","name":"English"})", englishOnly},               // not an array
        {R"([{"id":"zh-Hans","name":"简体中文"}])", englishOnly},       // no English
        {R"([{"id":"en","name":"English","rtl":false}])", englishOnly}, // not equal
        {R"([{"id":"en","name":"English"},{"id":"fr"}])", englishOnly}, // bad entry
        {R"([{"id":"zh-Hans","name":"简体中文"},{"id":"en","name":"English"}])",
         {AppLanguage::simplifiedChinese(), AppLanguage::english()}}, // file order
        {R"([{"id":"en","name":"English","rtl":null},{"id":"ar","name":"العربية","rtl":true}])",
         {AppLanguage::english(), arabic}},
    };
    // Each case has a folder of its own, so the one without a file cannot find the file of another
    // case.
    for (const Case& c : cases) {
        TemporaryDirectory resources;
        if (c.content)
            writeFile(resources / "Languages.json", c.content);
        EXPECT_EQ(loadLanguages(resources.path()), c.expected) << (c.content ? c.content : "-");
    }
    // An empty path counts as no file.
    EXPECT_EQ(loadLanguages({}), englishOnly);
}

TEST(AppLanguage, AllCasesComeFromTheInstalledLanguagesFile) {
    const std::vector<AppLanguage>& languages = AppLanguage::allCases();
    std::vector<std::string> ids;
    for (const AppLanguage& language : languages) {
        ids.push_back(language.id);
        // Only Arabic and Hebrew carry a direction, and only in the file's own form (true).
        const bool rightToLeft = language.id == "ar" || language.id == "he";
        // English and the other left-to-right languages must have no direction at all; an explicit
        // false in the file would fail here.
        EXPECT_EQ(language.rtl, rightToLeft ? std::optional(true) : std::nullopt) << language.id;
        EXPECT_FALSE(language.name.empty()) << language.id;
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"en", "zh-Hans", "zh-Hant", "ja", "ko", "de", "fr",
                                             "es", "it", "pt-BR", "ru", "pl", "tr", "ar", "he"}));
    // Stops the test before the two index accesses if the list is too short.
    ASSERT_GE(languages.size(), 2u);
    EXPECT_EQ(languages[0], AppLanguage::english());
    EXPECT_EQ(languages[1], AppLanguage::simplifiedChinese());
}

TEST(AppLanguage, AllCasesIsLoadedOnceWhenManyThreadsAskAtOnce) {
    // Sized before the threads start, so the vector does not move and each thread writes only to
    // its own slot without a lock.
    std::vector<const std::vector<AppLanguage>*> seen(8);
    std::vector<std::thread> threads;
    for (size_t index = 0; index < seen.size(); ++index)
        threads.emplace_back([&, index] { seen[index] = &AppLanguage::allCases(); });
    // The slots may be read only after every thread has finished.
    for (std::thread& thread : threads)
        thread.join();
    // Equal addresses, not just equal contents, show that all threads were given the same list.
    for (const auto* list : seen)
        EXPECT_EQ(list, seen.front());
}

TEST(AppLanguage, SavedLanguageReadsThePreferences) {
    TemporaryDirectory folder;
    PreferencesStore store(folder / "preferences.json");
    EXPECT_EQ(AppLanguage::saved(store), AppLanguage::english()) << "nothing saved";

    struct Case {
        const char* stored;
        const AppLanguage& expected;
    };
    // Only an exact id from the installed list counts. "zh-hans" differs in case and "sv" is not
    // listed, so both fall back to English.
    for (Case c : {Case{"zh-Hans", AppLanguage::simplifiedChinese()},
                   Case{"en", AppLanguage::english()}, Case{"ar", arabic},
                   Case{"sv", AppLanguage::english()}, Case{"zh-hans", AppLanguage::english()}}) {
        store.setString(AppLanguage::preferenceKey, c.stored);
        EXPECT_EQ(AppLanguage::saved(store), c.expected) << c.stored;
    }
}

// The value changes between two calls in the same process, so a current() that kept its first
// answer would fail on the second.
TEST(AppLanguage, CurrentFollowsTheStandardPreferencesAtEveryCall) {
    PreferencesStore standard = PreferencesStore::standard();
    ASSERT_TRUE(standard.setString("appLanguage", "zh-Hans"));
    EXPECT_EQ(AppLanguage::current(), AppLanguage::simplifiedChinese());
    ASSERT_TRUE(standard.setString("appLanguage", "en"));
    EXPECT_EQ(AppLanguage::current(), AppLanguage::english());
}

TEST(AppLanguage, TextUsesTheShippedTables) {
    const AppLanguage& english = AppLanguage::english();
    const AppLanguage& chinese = AppLanguage::simplifiedChinese();
    // The keys are the Chinese texts themselves, so Chinese gives the key back and the other
    // languages look it up.
    EXPECT_EQ(english.text("平铺"), "Tiled");
    EXPECT_EQ(chinese.text("平铺"), "平铺");
    EXPECT_EQ(english.text("导出全部 %@ 个文件", {"3"}), "Export all 3 files");
    EXPECT_EQ(chinese.text("导出全部 %@ 个文件", {"3"}), "导出全部 3 个文件");
    // If the number of arguments does not match the placeholders, nothing is filled in: none or
    // two for a single %@ both leave the translated text with its %@.
    EXPECT_EQ(english.text("导出全部 %@ 个文件"), "Export all %@ files");
    EXPECT_EQ(english.text("导出全部 %@ 个文件", {"3", "4"}), "Export all %@ files");
    // A key without a translation is returned as it is, even in English.
    EXPECT_EQ(english.text("一个没有翻译的键"), "一个没有翻译的键");
    // The table is found by the id, so a language built by hand works too. The Russian text puts
    // the number last, where its own placeholder stands.
    EXPECT_EQ(AppLanguage({"ru", "Русский", std::nullopt}).text("PDF · %@ 页", {"1"}),
              "PDF · страниц: 1");
    EXPECT_EQ(swedish.text("平铺"), "Tiled") << "no table for Swedish: English";
}

} // namespace
} // namespace quillary
