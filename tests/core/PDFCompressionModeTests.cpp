/*
 * Pins the exact text each compression mode is stored as and the order the modes are listed in,
 * and checks that reading back needs an exact match: an English name or a trailing space gives
 * nothing.
 */
#include "core/pdf/PDFCompressionMode.h"

#include <gtest/gtest.h>

namespace quillary {
namespace {

TEST(PDFCompressionMode, RawValuesInPickerOrderAndBack) {
    EXPECT_EQ(allPDFCompressionModes,
              (std::array{PDFCompressionMode::standard, PDFCompressionMode::lossless}));
    EXPECT_EQ(rawValue(PDFCompressionMode::standard), "常规保存");
    EXPECT_EQ(rawValue(PDFCompressionMode::lossless), "无损优化");
    for (PDFCompressionMode mode : allPDFCompressionModes)
        EXPECT_EQ(pdfCompressionModeFromRawValue(rawValue(mode)), mode);
    for (const char* other : {"", "standard", "lossless", "常规保存 "})
        EXPECT_EQ(pdfCompressionModeFromRawValue(other), std::nullopt) << other;
}

} // namespace
} // namespace quillary
