/*
 * Checks the message of each error. errorDescription depends on the appLanguage value kept in the
 * standard PreferencesStore, while messageKey gives the untranslated key. Both tests write that
 * shared setting before they read a description and do not restore it, so a test that depends on
 * the language must set it first.
 */
#include "core/errors/WatermarkError.h"
#include "localization/PreferencesStore.h"

#include <gtest/gtest.h>
#include <unordered_set>

namespace quillary {
namespace {

TEST(WatermarkError, DescriptionFollowsTheSavedLanguageAtEveryRead) {
    PreferencesStore preferences = PreferencesStore::standard();
    const WatermarkError error = WatermarkError::unreadable;

    ASSERT_TRUE(preferences.setString("appLanguage", "en"));
    EXPECT_EQ(errorDescription(error), "This file cannot be read. Choose a valid image or PDF.");

    ASSERT_TRUE(preferences.setString("appLanguage", "zh-Hans"));
    EXPECT_EQ(errorDescription(error), "无法读取这个文件。请选择有效的图片或 PDF。");

    ASSERT_TRUE(preferences.setString("appLanguage", "sv")); // not offered: English
    EXPECT_EQ(errorDescription(error), "This file cannot be read. Choose a valid image or PDF.");
}

TEST(WatermarkError, EveryCaseHasItsOwnMessageAndIsTranslated) {
    ASSERT_TRUE(PreferencesStore::standard().setString("appLanguage", "en"));
    // Sets drop duplicates, so two errors sharing a message, or one error listed twice, would
    // leave a set smaller than the list.
    std::unordered_set<std::string_view> keys;
    std::unordered_set<WatermarkError> cases;
    for (WatermarkError error : allWatermarkErrors) {
        keys.insert(messageKey(error));
        cases.insert(error);
        EXPECT_NE(errorDescription(error), messageKey(error)) << caseName(error);
    }
    EXPECT_EQ(keys.size(), allWatermarkErrors.size());
    EXPECT_EQ(cases.size(), allWatermarkErrors.size());
    EXPECT_EQ(messageKey(WatermarkError::pdfOptimizationFailed),
              "这个 PDF 未能通过无损优化检查，未写入导出文件。请改用常规保存。");
    EXPECT_EQ(caseName(WatermarkError::lockedPDF), "lockedPDF");
}

} // namespace
} // namespace quillary
