/*
 * Runs PreferencesStore on real files in temporary folders: round trips, damaged content, folders
 * that refuse writes, and the choice of the standard path. Absent or unreadable values come back
 * as nullopt and failed writes as false, so the tests check return values and then the file or a
 * fresh read.
 */
#include "localization/PreferencesStore.h"
#include "tests/support/TemporaryDirectory.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quillary {
namespace {

using test::readFile;
using test::TemporaryDirectory;
using test::writeFile;

TEST(PreferencesStore, KeepsEveryMemberAcrossWritesAndCreatesItsFolder) {
    TemporaryDirectory folder;
    // Neither "nested" nor "quillary" exists yet; the first write has to make both.
    PreferencesStore store(folder / "nested" / "quillary" / "preferences.json");

    EXPECT_EQ(store.string("appLanguage"), std::nullopt);
    ASSERT_TRUE(store.setString("appLanguage", "zh-Hans"));
    ASSERT_TRUE(store.setStringList("AppleLanguages", {"zh-Hans"}));
    ASSERT_TRUE(store.setString("watermarkSettings", R"({"text":"仅供"})"));

    // A second store on the same file shares no memory with the first, so what it returns must
    // have come from disk.
    PreferencesStore again(store.file());
    EXPECT_EQ(again.string("appLanguage"), "zh-Hans");
    EXPECT_EQ(again.stringList("AppleLanguages"), std::vector<std::string>{"zh-Hans"});
    EXPECT_EQ(again.string("watermarkSettings"), R"({"text":"仅供"})");

    ASSERT_TRUE(again.remove("appLanguage"));
    // The first store wrote this value itself, yet must see the removal made through the other:
    // reads may not rely on remembered values.
    EXPECT_EQ(store.string("appLanguage"), std::nullopt);
    EXPECT_EQ(store.stringList("AppleLanguages"), std::vector<std::string>{"zh-Hans"});
}

TEST(PreferencesStore, DamagedOrMistypedContentReadsAsAbsent) {
    const char* contents[] = {
        "",                                                      // empty file
        "{\"appLanguage\": \"en\"",                              // cut short
        "[\"appLanguage\", \"en\"]",                             // not an object
        "\xff\xfe garbage",                                      // not text
        "{\"appLanguage\": 7, \"AppleLanguages\": [\"en\", 1]}", // wrong types
    };
    for (const char* content : contents) {
        // A new folder for each content, since the write at the end of a round repairs the file.
        TemporaryDirectory folder;
        PreferencesStore store(folder / "preferences.json");
        writeFile(store.file(), content);
        EXPECT_EQ(store.string("appLanguage"), std::nullopt) << content;
        // In the last case one number among the strings makes the whole list absent; it is not
        // shortened to {"en"}.
        EXPECT_EQ(store.stringList("AppleLanguages"), std::nullopt) << content;

        // Writing replaces the damaged file with a sound one.
        ASSERT_TRUE(store.setString("appLanguage", "en")) << content;
        EXPECT_EQ(store.string("appLanguage"), "en") << content;
    }
}

TEST(PreferencesStore, UnwritableFolderFailsAndKeepsTheFile) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    TemporaryDirectory folder;
    PreferencesStore store(folder / "preferences.json");
    ASSERT_TRUE(store.setString("appLanguage", "en"));
    std::string before = readFile(store.file());

    ::chmod(folder.path().c_str(), 0500);
    // Mode 0500 lets the folder be read and entered but takes no new entries. The file itself
    // stays writable, so overwriting it in place would succeed; the expected failure shows that a
    // write needs a new entry beside it.
    EXPECT_FALSE(store.setString("appLanguage", "zh-Hans"));
    EXPECT_EQ(readFile(store.file()), before);
}

TEST(PreferencesStore, FileWhoseFolderCannotBeMadeFails) {
    TemporaryDirectory folder;
    writeFile(folder / "blocker", "a file where a folder should be");
    // A regular file stands where the parent folder should be, so creating the folder fails. That
    // must surface as false, not as an exception.
    PreferencesStore store(folder / "blocker" / "preferences.json");
    EXPECT_FALSE(store.setString("appLanguage", "en"));
    EXPECT_EQ(store.string("appLanguage"), std::nullopt);
}

TEST(PreferencesStore, StandardStoreFollowsTheXdgConfigFolder) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, because the setenv calls below may invalidate the pointer from getenv.
    std::string previous = saved ? saved : "";

    ::setenv("XDG_CONFIG_HOME", "/tmp/some-config", 1);
    EXPECT_EQ(PreferencesStore::standard().file(),
              std::filesystem::path("/tmp/some-config/quillary/preferences.json"));

    // A relative value is not a valid XDG folder: the home folder's .config is used.
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    ::setenv("HOME", "/home/someone", 1);
    // The second call must give another path than the first, so the environment has to be read on
    // each call and not once per process.
    EXPECT_EQ(PreferencesStore::standard().file(),
              std::filesystem::path("/home/someone/.config/quillary/preferences.json"));

    ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
}

} // namespace
} // namespace quillary
