#include "core/errors/Failure.h"
#include "core/image/BmpDecoder.h"
#include "core/image/ImageCodec.h"
#include "core/image/Composition.h"
#include "tests/core/ImagePipelineTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace quillary {
namespace {

void put16(std::string& bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}
void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int index = 0; index < 4; ++index)
        bytes[at + static_cast<std::size_t>(index)] =
            static_cast<char>(value >> (8 * index) & 0xFF);
}

// A 2 × 2 BMP with a 40-byte info header: `bits` per pixel, `compression`, the given
// height (negative: top-down), `extra` bytes (masks, palette) after the header and the rows.
std::string bmp(unsigned bits, std::uint32_t compression, int height, const std::string& extra,
                const std::string& rows) {
    std::string bytes(54, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(bytes, 2, static_cast<std::uint32_t>(54 + extra.size() + rows.size()));
    put32(bytes, 10, static_cast<std::uint32_t>(54 + extra.size()));
    put32(bytes, 14, 40);
    put32(bytes, 18, 2);
    put32(bytes, 22, static_cast<std::uint32_t>(height));
    put16(bytes, 26, 1);
    put16(bytes, 28, bits);
    put32(bytes, 30, compression);
    if (bits <= 8)
        put32(bytes, 46, static_cast<std::uint32_t>(extra.size() / 4)); // colours used
    return bytes + extra + rows;
}

std::string le32(std::uint32_t value) {
    std::string bytes(4, '\0');
    put32(bytes, 0, value);
    return bytes;
}

TEST(BmpDecoder, ReadsTheCommonCodings) {
    // Palette: 0 red, 1 blue (entries are blue, green, red, padding).
    const std::string palette = std::string("\0\0\xFF\0", 4) + std::string("\xFF\0\0\0", 4);
    struct Case {
        const char* name;
        std::string file;
        int bands;
        std::vector<double> topLeft;
        std::vector<double> bottomRight;
    };
    const std::vector<Case> cases{
        // 8-bit palette, bottom-up: the first stored row is the bottom one.
        {"palette, bottom-up",
         bmp(8, 0, 2, palette, std::string("\1\1\0\0\0\0\0\0", 8)),
         3,
         {255, 0, 0},
         {0, 0, 255}},
        // 1-bit palette, top-down.
        {"1-bit, top-down",
         bmp(1, 0, -2, palette, std::string("\x40\0\0\0\x80\0\0\0", 8)),
         3,
         {255, 0, 0},
         {255, 0, 0}},
        // 32-bit with an alpha mask: top-left opaque green, bottom-right half-transparent.
        {"32-bit bit fields with alpha",
         bmp(32, 6, -2, le32(0x00FF0000) + le32(0x0000FF00) + le32(0x000000FF) + le32(0xFF000000),
             le32(0xFF00FF00) + le32(0xFF000000) + le32(0xFF000000) + le32(0x80FF0000)),
         4,
         {0, 255, 0, 255},
         {255, 0, 0, 128}},
        // 16-bit 5-6-5 masks in a version-1 header (masks after it).
        {"16-bit 565",
         bmp(16, 3, -2, le32(0xF800) + le32(0x07E0) + le32(0x001F),
             std::string("\x00\xF8\x1F\x00\x1F\x00\xE0\x07", 8)),
         3,
         {255, 0, 0},
         {0, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vips::VImage picture = decodeBmp(c.file);
        ASSERT_EQ(picture.width(), 2);
        ASSERT_EQ(picture.height(), 2);
        ASSERT_EQ(picture.bands(), c.bands);
        EXPECT_EQ(test::at(picture, 0, 0), c.topLeft);
        EXPECT_EQ(test::at(picture, 1, 1), c.bottomRight);
    }
}

TEST(BmpDecoder, OurOwnBmpOutputReadsBack) {
    vips::VImage picture = test::photoLike(37, 23);
    vips::VImage back = decodeBmp(encode(picture, "image/bmp"));
    EXPECT_EQ((back != picture).bandor().max(), 0);
}

TEST(BmpDecoder, ABmpSourceIsWatermarkedLikeAnyOther) {
    test::TemporaryDirectory folder;
    vips::VImage picture = test::photoLike(60, 40);
    test::writeFile(folder / "scan.bmp", encode(picture, "image/bmp"));
    SourceDocument source = WatermarkEngine::inspect(folder / "scan.bmp");
    ImageExportOptions options;
    options.quarterTurns = 2;
    EncodedImage copy =
        renderImage(source, test::invisibleWatermark(), ImageFormat::original, options);
    vips::VImage back = decodeBmp(copy.data);
    EXPECT_EQ((back != picture.rot180()).bandor().max(), 0);
}

TEST(BmpDecoder, UnsupportedOrDamagedFilesAreUnreadable) {
    const std::string rows(16, '\0');
    std::string truncated = bmp(24, 0, 2, "", rows).substr(0, 60);
    std::string huge = bmp(24, 0, 2, "", rows);
    put32(huge, 18, 20000);
    put32(huge, 22, 20000); // 400,000,000 pixels claimed, 16 bytes given
    struct Case {
        const char* name;
        std::string file;
        WatermarkError error;
    };
    for (const Case& c :
         {Case{"run-length", bmp(8, 1, 2, std::string(8, '\0'), rows), WatermarkError::unreadable},
          Case{"truncated", truncated, WatermarkError::unreadable},
          Case{"empty", "", WatermarkError::unreadable},
          Case{"not a BMP", "GIF89a", WatermarkError::unreadable},
          Case{"too many pixels", huge, WatermarkError::invalidImageOptions}}) {
        SCOPED_TRACE(c.name);
        try {
            decodeBmp(c.file);
            ADD_FAILURE() << "no error";
        } catch (const WatermarkException& error) {
            EXPECT_EQ(error.error(), c.error);
        }
    }
}

} // namespace
} // namespace quillary
