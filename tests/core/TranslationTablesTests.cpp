// The shipped translation tables: every language listed has a complete table, and every
// key the core itself uses is translated.

#include "core/errors/WatermarkError.h"
#include "core/language/AppLanguage.h"
#include "core/model/WatermarkSettings.h"
#include "core/pdf/PDFCompressionMode.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quillary {
namespace {

const std::filesystem::path sourceResources = QUILLARY_SOURCE_RESOURCES;

// Parses the file afresh at each call. Malformed JSON makes parse throw, which fails the calling
// test.
nlohmann::json table(const std::string& language) {
    return nlohmann::json::parse(
        test::readFile(sourceResources / (language + ".lproj") / "Localizable.json"));
}

size_t placeholders(std::string_view text) {
    size_t count = 0;
    // The search resumes after both characters of a match, so "%@%@" counts as 2.
    for (size_t at = text.find("%@"); at != std::string_view::npos; at = text.find("%@", at + 2))
        ++count;
    return count;
}

std::vector<std::string> coreKeys() {
    // This key belongs to no enumeration, so it is listed by hand. The others come from the
    // enumerations' own lists, so a case added to one of those is checked without an edit here.
    std::vector<std::string> keys{"仅供指定用途使用"};
    for (WatermarkError error : allWatermarkErrors)
        keys.emplace_back(messageKey(error));
    for (WatermarkLayout layout : allWatermarkLayouts)
        keys.emplace_back(rawValue(layout));
    for (PDFCompressionMode mode : allPDFCompressionModes)
        keys.emplace_back(rawValue(mode));
    return keys;
}

TEST(TranslationTables, EveryListedLanguageHasTheEnglishKeysWithTheSamePlaceholders) {
    nlohmann::json english = table("en");
    ASSERT_TRUE(english.is_object());
    for (const AppLanguage& language : loadLanguages(sourceResources)) {
        nlohmann::json translated = table(language.id);
        ASSERT_TRUE(translated.is_object()) << language.id;
        // Equal sizes, together with the loop below finding each English key, prove that the two
        // key sets are the same; an extra key would show up only here.
        EXPECT_EQ(translated.size(), english.size()) << language.id;
        for (const auto& [key, value] : english.items()) {
            // This has to stop the test before the lookup below, since operator[] on a non-const
            // JSON object inserts a null for a missing key.
            ASSERT_TRUE(translated.contains(key)) << language.id << ": " << key;
            const std::string& text = translated[key].get_ref<const std::string&>();
            // The key is itself a text with placeholders, so it sets the number that a translation
            // must keep.
            EXPECT_EQ(placeholders(text), placeholders(key)) << language.id << ": " << key;
            EXPECT_EQ(text.ends_with('\n'), key.ends_with('\n')) << language.id << ": " << key;
        }
    }
}

TEST(TranslationTables, CoreKeysAreTranslated) {
    for (const char* language : {"en", "zh-Hans"}) {
        nlohmann::json translations = table(language);
        for (const std::string& key : coreKeys())
            EXPECT_TRUE(translations.contains(key)) << language << ": " << key;
    }
}

TEST(TranslationTables, ChineseNeverFallsBackAndSpeaksOfThisPlatform) {
    nlohmann::json chinese = table("zh-Hans");
    // Texts that name another desktop's programs or keys are reworded in every language.
    const std::set<std::string> reworded{"在访达中显示",
                                         std::string(messageKey(WatermarkError::lockedPDF)),
                                         "打开图片或 PDF（⌘O）", "导出水印副本（⇧⌘S）"};
    // Chinese keys are their own Chinese text, so an entry normally equals its key. For a reworded
    // key, equality would mean that the other desktop's wording is still in place.
    for (const auto& [key, value] : chinese.items()) {
        if (reworded.contains(key))
            EXPECT_NE(value, key);
        else
            EXPECT_EQ(value, key);
    }
    for (const AppLanguage& language : loadLanguages(sourceResources)) {
        nlohmann::json translations = table(language.id);
        for (const auto& [key, value] : translations.items()) {
            const std::string& text = value.get_ref<const std::string&>();
            // A plain byte search is enough, because in UTF-8 one whole character cannot match in
            // the middle of others.
            for (const char* foreign : {"访达", "“预览”", "⌘", "⇧"})
                EXPECT_EQ(text.find(foreign), std::string::npos) << language.id << ": " << text;
        }
    }
}

} // namespace
} // namespace quillary
