/*
 * Checks how interface texts are found in per-language JSON tables and how their %@ placeholders
 * are filled. Each lookup test builds its own resource folder of .lproj tables in a temporary
 * directory and passes its path to lookupText, so the shipped translations play no part. The
 * substitution test needs no files, because substituteArguments works on the text and arguments
 * alone.
 */
#include "core/language/TextLookup.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace quillary {
namespace {

using test::TemporaryDirectory;
using test::writeFile;

TEST(TextLookup, FallsBackFromTheLanguageToEnglishToTheKey) {
    TemporaryDirectory resources;
    writeFile(
        resources / "en.lproj/Localizable.json",
        R"({"平铺": "Tiled", "单个": "Single", "导出全部 %@ 个文件": "Export all %@ files"})");
    writeFile(resources / "fr.lproj/Localizable.json", R"({"平铺": "Mosaïque"})");
    writeFile(resources / "de.lproj/Localizable.json", "{ damaged");

    struct Case {
        const char* language;
        const char* key;
        const char* expected;
    };
    for (Case c : {
             Case{"fr", "平铺", "Mosaïque"}, // the language's own table
             Case{"fr", "单个", "Single"},   // missing there: English
             Case{"fr", "水印", "水印"},     // missing from both: the key
             Case{"de", "平铺", "Tiled"},    // damaged table counts as empty
             Case{"es", "单个", "Single"},   // no folder at all
             Case{"en", "水印", "水印"},
         }) {
        EXPECT_EQ(lookupText(resources.path(), c.language, c.key), c.expected)
            << c.language << " " << c.key;
    }
    EXPECT_EQ(lookupText({}, "en", "平铺"), "平铺") << "no resource folder";
}

// The two Chinese folders differ only in letter case, so this test needs a file system that tells
// case apart; elsewhere the second write would replace the first table.
TEST(TextLookup, PrefersTheLowerCaseFolderAndSeesEditedTables) {
    TemporaryDirectory resources;
    writeFile(resources / "zh-hant.lproj/Localizable.json", R"({"平铺": "lower"})");
    writeFile(resources / "zh-Hant.lproj/Localizable.json", R"({"平铺": "exact"})");
    writeFile(resources / "pt-BR.lproj/Localizable.json", R"({"平铺": "Lado a lado"})");

    EXPECT_EQ(lookupText(resources.path(), "zh-Hant", "平铺"), "lower");
    EXPECT_EQ(lookupText(resources.path(), "pt-BR", "平铺"), "Lado a lado");

    // pt-BR was looked up just above, so a table kept from that read without a check for changes
    // would still give the old text here. The new text is also longer, so the file changes in size
    // even if both writes share a timestamp.
    writeFile(resources / "pt-BR.lproj/Localizable.json", R"({"平铺": "Ladrilhos, editado"})");
    EXPECT_EQ(lookupText(resources.path(), "pt-BR", "平铺"), "Ladrilhos, editado");
}

TEST(TextLookup, SubstitutesOnlyWhenThePlaceholderCountMatches) {
    struct Case {
        const char* text;
        std::vector<std::string> arguments;
        const char* expected;
    };
    // On a mismatch the whole text stays as it is, with nothing half filled: one placeholder with
    // two arguments keeps its %@.
    const Case cases[] = {
        {"Export all %@ files", {"3"}, "Export all 3 files"},
        {"Export all %@ files", {}, "Export all %@ files"},
        {"Export all %@ files", {"3", "4"}, "Export all %@ files"},
        {"Page %@ of %@", {"2", "9"}, "Page 2 of 9"},
        {"%@%@", {"a", "b"}, "ab"},
        {"no placeholder", {"x"}, "no placeholder"},
        {"%d and %s stay, %@ goes", {"100%"}, "%d and %s stay, 100% goes"},
        {"%@", {"%@"}, "%@"}, // arguments are not substituted again
    };
    for (const Case& c : cases)
        EXPECT_EQ(substituteArguments(c.text, c.arguments), c.expected) << c.text;
}

} // namespace
} // namespace quillary
