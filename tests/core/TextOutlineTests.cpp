#include "core/text/TextOutline.h"
#include "core/text/WatermarkFont.h"
#include "tests/core/CairoTestHelpers.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <set>

namespace quillary {
namespace {

using test::Box;

const RgbaColour blue{0, 0, 1, 1};

TEST(SplitWatermarkLines, EveryNewlineCharacterSeparatesOnItsOwn) {
    struct Case {
        std::string text;
        std::vector<std::string_view> lines;
    };
    const std::vector<Case> cases{
        {"", {""}},
        {"ABC", {"ABC"}},
        {"A\nBB", {"A", "BB"}},
        {"ABC\n", {"ABC", ""}},
        {"A\r\nB", {"A", "", "B"}},
        {"\n", {"", ""}},
        {"a\vb\fc\rd\u0085e\u2028f\u2029g", {"a", "b", "c", "d", "e", "f", "g"}},
        // Characters that merely look alike stay inside their line.
        {"x\u2027y\u00A0z", {"x\u2027y\u00A0z"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitWatermarkLines(c.text), c.lines) << c.text;
}

// Each case names the lines that carry ink. The letters have flat bottoms on the baseline,
// so the lowest point of a line's ink is its baseline, D + L × (n − 1 − i) + 2 above the
// box's bottom, and their side bearings are equal, so the ink is centred like the line.
TEST(MakeTextOutline, BoxSizeLineOrderAndCentring) {
    struct Case {
        std::string text;
        int lines;
        std::set<int> inked;
        std::string widest;
    };
    const std::vector<Case> cases{
        {"HHH", 1, {0}, "HHH"},
        {"H\nHHH", 2, {0, 1}, "HHH"},
        {"HHH\n", 2, {0}, "HHH"},
        {"H\r\nH", 3, {0, 2}, "H"},
    };
    const TextOutline reference = makeTextOutline("HHH", blue, 50);
    const double pitch = reference.linePitch;
    const double descent = reference.baselineOffset;
    // A Latin line: about 1.2 em from ascender to descender, a quarter em below the baseline.
    EXPECT_GT(pitch, 50 * 1.15);
    EXPECT_LT(pitch, 50 * 1.5);
    EXPECT_GT(descent, 50 * 0.2);
    EXPECT_LT(descent, 50 * 0.35);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TextOutline outline = makeTextOutline(c.text, blue, 50);
        EXPECT_EQ(outline.linePitch, pitch);
        EXPECT_EQ(outline.baselineOffset, descent);
        EXPECT_EQ(outline.height, std::ceil(pitch * c.lines) + 4);
        EXPECT_EQ(outline.width, makeTextOutline(c.widest, blue, 50).width);
        EXPECT_FALSE(outline.image);

        std::set<int> inked;
        for (int line = 0; line < c.lines; ++line) {
            const double baseline = descent + pitch * (c.lines - 1 - line) + 2;
            Box ink{INFINITY, INFINITY, -INFINITY, -INFINITY};
            for (const Box& piece : test::subpathExtents(outline.path.get())) {
                const double middle = (piece.bottom + piece.top) / 2;
                if (middle < baseline || middle > baseline + pitch - descent)
                    continue;
                ink = {std::min(ink.left, piece.left), std::min(ink.bottom, piece.bottom),
                       std::max(ink.right, piece.right), std::max(ink.top, piece.top)};
            }
            if (ink.empty())
                continue;
            inked.insert(line);
            EXPECT_NEAR(ink.bottom, baseline, 0.01) << "line " << line;
            EXPECT_NEAR(ink.centreX(), outline.width / 2, 0.05) << "line " << line;
        }
        EXPECT_EQ(inked, c.inked);
        const Box all = test::pathExtents(outline.path.get());
        EXPECT_GE(all.left, 2);
        EXPECT_LE(all.right, outline.width - 2);
        EXPECT_GE(all.bottom, 2);
        EXPECT_LE(all.top, outline.height - 2);
    }
}

TEST(MakeTextOutline, ScalesExactlyWithTheFontSize) {
    const TextOutline small = makeTextOutline("Wa仅", blue, 10);
    const TextOutline large = makeTextOutline("Wa仅", blue, 1000);
    EXPECT_NEAR(large.linePitch, small.linePitch * 100, 1e-9);
    const Box a = test::pathExtents(small.path.get());
    const Box b = test::pathExtents(large.path.get());
    EXPECT_NEAR(b.right - b.left, (a.right - a.left) * 100, 1e-6);
    EXPECT_NEAR(b.top - b.bottom, (a.top - a.bottom) * 100, 1e-6);
}

TEST(MakeTextOutline, NoFontSizeGivesAnEmptyTile) {
    for (double size : {0.0, -3.0, std::nan(""), HUGE_VAL}) {
        const TextOutline outline = makeTextOutline("ABC", blue, size);
        ASSERT_TRUE(outline.path);
        EXPECT_EQ(outline.path->num_data, 0);
        EXPECT_EQ(outline.width, 4);
        EXPECT_EQ(outline.height, 4);
        EXPECT_FALSE(outline.image);
    }
}

TEST(MakeTextOutline, MalformedTextIsDrawnWithReplacementCharacters) {
    const TextOutline outline = makeTextOutline(std::string("A\xFF\0B", 4), blue, 20);
    EXPECT_GT(outline.path->num_data, 0);
    EXPECT_GT(outline.width, makeTextOutline("AB", blue, 20).width);
}

// A colour emoji: the path has the other glyphs only, not a traced bitmap of the emoji;
// the bitmap shows everything, every glyph at exactly the colour's alpha.
TEST(MakeTextOutline, ColourGlyphsGoToTheBitmapOnly) {
    const RgbaColour halfBlue{0, 0, 1, 0.5};
    const TextOutline outline = makeTextOutline("H\U0001F600", halfBlue, 40);
    const TextOutline letter = makeTextOutline("H", halfBlue, 40);
    const Box ink = test::pathExtents(outline.path.get());
    const Box letterInk = test::pathExtents(letter.path.get());
    EXPECT_NEAR(ink.right - ink.left, letterInk.right - letterInk.left, 1e-3);
    EXPECT_NEAR(ink.top - ink.bottom, letterInk.top - letterInk.bottom, 1e-3);
    EXPECT_EQ(test::subpathExtents(outline.path.get()).size(), 1u); // the H alone

    ASSERT_TRUE(outline.image);
    cairo_surface_t* image = outline.image.get();
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    EXPECT_EQ(width, static_cast<int>(std::ceil(2 * outline.width)));
    EXPECT_EQ(height, static_cast<int>(std::ceil(2 * outline.height)));

    int maximumAlpha = 0;
    bool emojiColour = false;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const test::Pixel p = test::pixelAt(image, column, row);
            maximumAlpha = std::max(maximumAlpha, p.alpha);
            // Text colour is pure blue; the emoji's face is yellow.
            emojiColour = emojiColour || (p.red > 40 && p.green > 40 && column > width / 3);
        }
    EXPECT_NEAR(maximumAlpha, 128, 1);
    EXPECT_TRUE(emojiColour);
    // The stem of the H at the level of the baseline + 10: plain blue at half alpha. Rows run
    // top first, at 2 pixels per unit.
    const int row = static_cast<int>(2 * (outline.height - (outline.baselineOffset + 2 + 10)));
    const test::PixelBox stem = test::inkBox(image, 120, 0, row, width / 3, row + 1);
    ASSERT_FALSE(stem.empty());
    const test::Pixel p = test::pixelAt(image, stem.left + 1, row);
    EXPECT_NEAR(p.alpha, 128, 1);
    EXPECT_EQ(p.red, 0);
    EXPECT_NEAR(p.blue, 128, 1);
}

// Arabic and Hebrew are drawn as they are read: the first letter typed lies rightmost. In
// mixed text each run keeps its own direction, and the first strong character decides the
// order of the runs. Each case lists the byte offsets of the characters from the left.
TEST(MakeTextOutline, RightToLeftScriptsRunRightToLeft) {
    struct Case {
        std::string text;
        std::vector<std::size_t> fromLeft;
        std::size_t rightToLeftFrom; // characters from this offset on are Arabic or Hebrew
        std::size_t rightToLeftTo;
    };
    const std::vector<Case> cases{
        {"سري", {4, 2, 0}, 0, 6},
        {"סודי", {6, 4, 2, 0}, 0, 8},
        {"CONFIDENTIAL 机密 سري",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 16, 24, 22, 20},
         20,
         26},
        {"سري CONFIDENTIAL", {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 4, 2, 0}, 0, 6},
    };
    for (const Case& c : cases) {
        std::vector<GlyphExtent> glyphs = watermarkGlyphExtents(c.text);
        std::sort(glyphs.begin(), glyphs.end(), [](const GlyphExtent& a, const GlyphExtent& b) {
            return a.left + a.right < b.left + b.right;
        });
        std::vector<std::size_t> offsets;
        for (const GlyphExtent& glyph : glyphs) {
            offsets.push_back(glyph.offset);
            EXPECT_EQ(glyph.rightToLeft,
                      glyph.offset >= c.rightToLeftFrom && glyph.offset < c.rightToLeftTo)
                << c.text << " @" << glyph.offset;
        }
        EXPECT_EQ(offsets, c.fromLeft) << c.text;

        // These are the outline's glyphs: together they span its ink.
        ASSERT_FALSE(glyphs.empty()) << c.text;
        const TextOutline outline = makeTextOutline(c.text, blue, 100);
        const Box ink = test::pathExtents(outline.path.get());
        EXPECT_NEAR(ink.right - ink.left, 100 * (glyphs.back().right - glyphs.front().left), 0.5)
            << c.text;
    }
}

// A line far longer than the few em a scratch surface would hold is outlined to its end.
TEST(MakeTextOutline, LongLinesKeepEveryGlyph) {
    std::string line = "CONFIDENTIAL";
    for (int word = 0; word < 5; ++word)
        line += " CONFIDENTIAL";
    EXPECT_EQ(watermarkGlyphExtents(line).size(), 6u * 12u);
    const TextOutline outline = makeTextOutline(line, blue, 40);
    const Box ink = test::pathExtents(outline.path.get());
    // The ink spans the line: the box minus its 2-unit borders and the letters' bearings.
    EXPECT_GT(ink.right - ink.left, outline.width - 4 - 40 * 0.2);
    EXPECT_NEAR(ink.centreX(), outline.width / 2, 40 * 0.1);
}

TEST(WatermarkFont, EveryScriptFindsASemiboldOrFallbackFace) {
    struct Case {
        std::string text;
        std::string family;
        bool colour;
    };
    const std::vector<Case> cases{
        {"Hello", "Inter", false},
        {"No. 2026-12-14 #3 *", "Inter", false},
        {"Привет", "Inter", false},
        {"仅供指定用途使用", "Noto Sans CJK SC", false},
        {"直骨", "Noto Sans CJK SC", false},
        {"ひらがな漢字", "Noto Sans CJK JP", false},
        {"한국어", "Noto Sans CJK KR", false},
        {"مرحبا", "Noto Sans Arabic", false},
        {"שלום", "Noto Sans Hebrew", false},
        {"\U0001F600", "Noto Color Emoji", true},
    };
    for (const Case& c : cases) {
        const std::vector<FontRun> runs = watermarkFontRuns(c.text);
        ASSERT_FALSE(runs.empty()) << c.text;
        for (const FontRun& run : runs) {
            EXPECT_EQ(run.family, c.family) << c.text;
            EXPECT_EQ(run.colour, c.colour) << c.text;
        }
        // Fallback glyphs come with their outlines, except colour ones.
        EXPECT_EQ(makeTextOutline(c.text, blue, 20).path->num_data > 0, !c.colour) << c.text;
    }
    EXPECT_EQ(watermarkFontRuns("Hello").front().weight, 600);
}

} // namespace
} // namespace quillary
