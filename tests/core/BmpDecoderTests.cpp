#include "core/errors/Failure.h"
#include "core/image/BmpDecoder.h"
#include "core/image/Composition.h"
#include "core/image/ImageCodec.h"
#include "tests/core/ImagePipelineTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <algorithm>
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

// A BMP of `width` × |`height`| with a 40-byte info header: `bits` per pixel,
// `compression`, the given height (negative: top-down), `extra` bytes (masks, palette)
// after the header and the pixel data.
std::string bmpOf(int width, int height, unsigned bits, std::uint32_t compression,
                  const std::string& extra, const std::string& pixels) {
    std::string bytes(54, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(bytes, 2, static_cast<std::uint32_t>(54 + extra.size() + pixels.size()));
    put32(bytes, 10, static_cast<std::uint32_t>(54 + extra.size()));
    put32(bytes, 14, 40);
    put32(bytes, 18, static_cast<std::uint32_t>(width));
    put32(bytes, 22, static_cast<std::uint32_t>(height));
    put16(bytes, 26, 1);
    put16(bytes, 28, bits);
    put32(bytes, 30, compression);
    if (bits <= 8)
        put32(bytes, 46, static_cast<std::uint32_t>(extra.size() / 4)); // colours used
    return bytes + extra + pixels;
}

// A 2 × 2 BMP, as bmpOf.
std::string bmp(unsigned bits, std::uint32_t compression, int height, const std::string& extra,
                const std::string& rows) {
    return bmpOf(2, height, bits, compression, extra, rows);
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

// Palette of the run-length tests: 0 red, 1 blue, 2 green, 3 white.
const std::string fourColours = std::string("\0\0\xFF\0\xFF\0\0\0\0\xFF\0\0\xFF\xFF\xFF\0", 16);

std::string codes(std::initializer_list<unsigned> values) {
    std::string bytes;
    for (unsigned value : values)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}

// The picture as one letter a pixel, top row first: R, B, G, W for the palette's colours
// and T for a transparent pixel.
std::vector<std::string> letters(const vips::VImage& picture) {
    std::vector<std::string> rows;
    for (int y = 0; y < picture.height(); ++y) {
        std::string row;
        for (int x = 0; x < picture.width(); ++x) {
            std::vector<double> pixel = test::at(picture, x, y);
            if (pixel.size() == 4 && pixel[3] == 0)
                row += 'T';
            else if (pixel[0] == 255 && pixel[1] == 255)
                row += 'W';
            else
                row += pixel[0] == 255 ? 'R' : pixel[1] == 255 ? 'G' : 'B';
        }
        rows.push_back(row);
    }
    return rows;
}

// Six by four pixels coded bottom row first: runs, literal runs with their padding, a jump
// over the rest of row 1 and the start of row 2, a run longer than its row, an end of line
// and an end of the picture that leave pixels unwritten.
TEST(BmpDecoder, ReadsRunLengthCodedPictures) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases{
        {"8 bits",
         bmpOf(6, 4, 8, 1, fourColours,
               codes({3,  0, 0, 3, 1, 2, 3, 0, 0, 0, // RRR, literal BGW and its pad, end of line
                      0,  2, 2, 1,                   // jump 2 right, 1 up
                      10, 1, 0, 0,                   // ten blue, cut at the row's end
                      2,  3, 0, 1})),                // WW, end of the picture
         {"WWTTTT", "TTBBBB", "TTTTTT", "RRRBGW"}},
        {"4 bits",
         bmpOf(6, 4, 4, 2, fourColours,
               codes({0,  5,    0x12, 0x30, 0x10, 0, // literal BGWRB in three bytes and a pad
                      1,  0x20, 0,    0,             // G, end of line
                      0,  2,    2,    1,             // jump 2 right, 1 up
                      10, 0x12, 0,    0,    // blue and green by turns, cut at the row's end
                      2,  0x33, 0,    1})), // WW, end of the picture
         {"WWTTTT", "TTBGBG", "TTTTTT", "BGWRBG"}},
        {"every pixel written, no end code",
         bmpOf(2, 2, 8, 1, fourColours, codes({2, 0, 0, 0, 1, 1, 1, 2, 0, 0})),
         {"BG", "RR"}},
        {"top-down",
         bmpOf(2, -2, 8, 1, fourColours, codes({2, 0, 0, 0, 2, 1, 0, 1})),
         {"RR", "BB"}},
        {"a jump beyond the picture",
         bmpOf(2, 2, 8, 1, fourColours, codes({0, 2, 255, 255})),
         {"TT", "TT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vips::VImage picture = decodeBmp(c.file);
        EXPECT_EQ(letters(picture), c.rows);
        const bool transparent = std::any_of(c.rows.begin(), c.rows.end(), [](auto& row) {
            return row.find('T') != std::string::npos;
        });
        EXPECT_EQ(picture.bands(), transparent ? 4 : 3);
    }

    test::TemporaryDirectory folder;
    test::writeFile(folder / "coded.bmp", cases[0].file);
    SourceDocument source = WatermarkEngine::inspect(folder / "coded.bmp");
    EXPECT_EQ(source.size, (Size{6, 4}));
    EncodedImage copy =
        renderImage(source, test::invisibleWatermark(), ImageFormat::png, ImageExportOptions{});
    EXPECT_EQ(letters(test::decoded(copy.data)), cases[0].rows);
}

TEST(BmpDecoder, DamagedRunLengthDataIsUnreadable) {
    struct Case {
        const char* name;
        std::string file;
    };
    for (const Case& c : {
             Case{"ends inside a run", bmpOf(2, 2, 8, 1, fourColours, codes({2, 0, 0, 0, 2}))},
             Case{"ends before its last row", bmpOf(2, 2, 8, 1, fourColours, codes({2, 0, 0, 0}))},
             Case{"ends inside a jump", bmpOf(2, 2, 8, 1, fourColours, codes({0, 2, 1}))},
             Case{"literal run longer than the data",
                  bmpOf(2, 2, 8, 1, fourColours, codes({0, 5, 1, 2}))},
             Case{"literal run without its pad",
                  bmpOf(2, 2, 8, 1, fourColours, codes({0, 3, 1, 2, 3}))},
             Case{"4-bit literal run without its pad",
                  bmpOf(2, 2, 4, 2, fourColours, codes({0, 3, 0x12, 0x30}).substr(0, 3))},
             Case{"no data at all", bmpOf(2, 2, 8, 1, fourColours, "")},
             Case{"8-bit coding of 4-bit pixels", bmpOf(2, 2, 4, 1, fourColours, codes({0, 1}))},
             Case{"4-bit coding of 8-bit pixels", bmpOf(2, 2, 8, 2, fourColours, codes({0, 1}))},
         }) {
        SCOPED_TRACE(c.name);
        try {
            decodeBmp(c.file);
            ADD_FAILURE() << "no error";
        } catch (const WatermarkException& error) {
            EXPECT_EQ(error.error(), WatermarkError::unreadable);
        }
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
         {Case{"embedded JPEG", bmp(24, 4, 2, "", rows), WatermarkError::unreadable},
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
