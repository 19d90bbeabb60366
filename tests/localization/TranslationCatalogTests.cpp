/*
 * Checks that text() returns the key itself when the key is missing from a language's table, the
 * table is empty or the language has none.
 */
#include "localization/TranslationCatalog.h"

#include <gtest/gtest.h>

namespace quillary {
namespace {

TEST(TranslationCatalog, FallsBackToTheKey) {
    TranslationCatalog catalog{{{"en", {{"平铺", "Tiled"}}}, {"fr", {}}}};
    EXPECT_EQ(catalog.text("平铺", "en"), "Tiled");
    EXPECT_EQ(catalog.text("单个", "en"), "单个") << "key missing from the table";
    EXPECT_EQ(catalog.text("平铺", "fr"), "平铺") << "empty table";
    EXPECT_EQ(catalog.text("平铺", "de"), "平铺") << "no table";
}

} // namespace
} // namespace quillary
