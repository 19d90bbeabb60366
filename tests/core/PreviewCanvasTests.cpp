// The preview canvas: a file's preview kept without its watermark, and the watermark painted
// over it as the export paints it.

#include "core/engine/PreviewCanvas.h"
#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "tests/core/ImagePipelineTestSupport.h"
#include "tests/core/PDFTestDocuments.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace quillary {
namespace {

using test::TemporaryDirectory;

// The record is filled in by hand and no picture is written at its path, so it suits code that
// works from the document's fields alone. It is one page long and not a PDF, and its file size is
// a fixed 1000 bytes.
SourceDocument photoSource(Size size, const std::string& type = "image/jpeg",
                           const std::string& name = "photo.jpg") {
    return {"/pictures/" + name, false, 1, size, type, 1000};
}

// An empty `expected` means that no shape is offered for the export. A shape lists the clockwise
// quarter turns, the width, the height and whether the picture is laid on white.
struct ShapeCase {
    const char* name;
    Size source;
    ImageExportOptions options;
    ImageFormat format;
    std::optional<PreviewShape> expected;
};

// Starts from the default options, so a case states just the fields it depends on.
ImageExportOptions options(const std::function<void(ImageExportOptions&)>& change) {
    ImageExportOptions result;
    change(result);
    return result;
}

TEST(PreviewShape, FollowsTheLayoutOfTheExport) {
    // Fitting 4000 × 3000 into 1500 scales by 1500 / 4000 = 0.375 and gives 1500 × 1125; a quarter
    // turn swaps the two. Without the aspect ratio, the height 844 no longer follows the source. A
    // 100 × 100 box that keeps the ratio gives 100 × 75, which stays below the limit instead of
    // growing to it. JPEG and BMP set the white flag, while a lossless export clears it even when
    // JPEG is asked for.
    const ShapeCase cases[] = {
        {"fitted into 1500", {4000, 3000}, {}, ImageFormat::original, PreviewShape{0, 1500, 1125, true}},
        {"turned once", {4000, 3000}, options([](auto& o) { o.quarterTurns = 1; }),
         ImageFormat::png, PreviewShape{1, 1125, 1500, false}},
        {"stretched", {4000, 3000},
         options([](auto& o) { o.resize = true; o.keepAspectRatio = false; }),
         ImageFormat::bmp, PreviewShape{0, 1500, 844, true}},
        {"small output not enlarged", {4000, 3000},
         options([](auto& o) { o.resize = true; o.width = 100; o.height = 100; }),
         ImageFormat::tiff, PreviewShape{0, 100, 75, false}},
        {"lossless writes PNG", {640, 480},
         options([](auto& o) { o.compression = CompressionMode::lossless; }), ImageFormat::jpeg,
         PreviewShape{0, 640, 480, false}},
        {"options not valid", {4000, 3000}, options([](auto& o) { o.quality = 2; }),
         ImageFormat::png, std::nullopt},
        {"output too large", {40000, 100}, {}, ImageFormat::png, std::nullopt},
    };
    for (const ShapeCase& shapeCase : cases) {
        EXPECT_EQ(PreviewShape::of(photoSource(shapeCase.source), shapeCase.options,
                                   shapeCase.format, 1500),
                  shapeCase.expected)
            << shapeCase.name;
    }
    // `ImageFormat::original` takes its type from the source, so a source without a type leaves
    // the format undecided.
    SourceDocument typeless = photoSource({100, 100});
    typeless.imageType.reset();
    EXPECT_EQ(PreviewShape::of(typeless, {}, ImageFormat::original, 1500), std::nullopt)
        << "no type to write";
    // The size and the image type stay valid here, so the refusal has to come from the PDF flag.
    SourceDocument pdf = photoSource({595, 842});
    pdf.isPDF = true;
    EXPECT_EQ(PreviewShape::of(pdf, {}, ImageFormat::png, 1500), std::nullopt);
}

// The canvas painted into plain memory, as 0xAARRGGBB words.
std::vector<std::uint32_t> painted(const PreviewCanvas& canvas, const WatermarkSettings* settings) {
    std::vector<std::uint32_t> words(static_cast<std::size_t>(canvas.width()) *
                                     static_cast<std::size_t>(canvas.height()));
    // The stride is in bytes, four for each pixel, with no padding between rows. Null settings
    // paint the canvas without a watermark.
    canvas.paint(settings, reinterpret_cast<unsigned char*>(words.data()), canvas.width() * 4);
    return words;
}

// `width` must be the width the words were painted with, as rows follow each other without gaps:
// at width 200, the pixel (5, 5) is word 5 × 200 + 5 = 1005.
std::uint32_t wordAt(const std::vector<std::uint32_t>& words, int width, int x, int y) {
    return words[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)];
}

// The three channels have different strengths, so swapped channels would change the result, and an
// opacity below 1 makes the painting blend with the picture beneath.
WatermarkSettings tiledWatermark() {
    WatermarkSettings settings;
    settings.text = "Quillary";
    settings.layout = WatermarkLayout::tiled;
    settings.opacity = 0.6;
    settings.red = 0.9;
    settings.green = 0.1;
    settings.blue = 0.2;
    return settings;
}

TEST(PreviewCanvas, PaintsTheWatermarkAsTheExportDoes) {
    // A lossless export of a picture smaller than the preview limit has the preview's pixels:
    // the same picture under the same watermark, painted by the same code.
    TemporaryDirectory folder;
    SourceDocument source =
        test::saved(test::photoLike(360, 240), folder / "photo.png");
    const WatermarkSettings settings = tiledWatermark();
    const ImageExportOptions lossless =
        options([](auto& o) { o.compression = CompressionMode::lossless; });

    std::optional<PreviewShape> shape = PreviewShape::of(source, lossless, ImageFormat::png, 1500);
    ASSERT_TRUE(shape);
    // The limit of 1500 exceeds both sides of the 360 × 240 picture, so no scaling comes between
    // the source and the comparison below.
    PreviewCanvas canvas = PreviewCanvas::picture(source, 1500).shaped(*shape);
    ASSERT_EQ(canvas.width(), 360);
    ASSERT_EQ(canvas.height(), 240);
    const std::vector<std::uint32_t> preview = painted(canvas, &settings);

    vips::VImage exported = test::decoded(
        WatermarkEngine::prepareImage(source, settings, ImageFormat::png, lossless).data());
    ASSERT_GE(exported.bands(), 3);
    // The export may carry an alpha band, so the number of bands sets the step from pixel to
    // pixel, and the comparison covers the first three.
    const int bands = exported.bands();
    std::size_t size = 0;
    // libvips hands over a buffer that the caller must release with `g_free`, hence the custom
    // deleter.
    std::unique_ptr<void, decltype(&g_free)> memory(exported.write_to_memory(&size), &g_free);
    // This size holds only if a sample takes one byte, which the indexing through `samples` relies
    // on.
    ASSERT_EQ(size, static_cast<std::size_t>(360 * 240 * bands));
    const auto* samples = static_cast<const unsigned char*>(memory.get());
    int differing = 0;
    int worst = 0;
    for (int i = 0; i < 360 * 240; ++i) {
        const std::uint32_t word = preview[static_cast<std::size_t>(i)];
        // The shift binds tighter than `&`: red comes from bits 16 to 23, green from 8 to 15 and
        // blue from the lowest byte.
        const int channels[] = {static_cast<int>(word >> 16 & 0xFF),
                                static_cast<int>(word >> 8 & 0xFF), static_cast<int>(word & 0xFF)};
        for (int band = 0; band < 3; ++band) {
            const int difference = std::abs(channels[band] - samples[i * bands + band]);
            worst = std::max(worst, difference);
            differing += difference > 0 ? 1 : 0;
        }
    }
    // Tiles cut at a strip's edge may round one level the other way (see WatermarkPainter).
    EXPECT_LE(worst, 1);
    // `differing` counts channel samples, not pixels: fewer than 864 of the 259,200 compared may
    // be off, about a third of a percent.
    EXPECT_LT(differing, 360 * 240 / 100);
    // Without this check, a preview and an export that both left the watermark out would pass the
    // comparison.
    EXPECT_NE(preview, painted(canvas, nullptr)) << "the watermark shows";
}

TEST(PreviewCanvas, TurnsAndLaysThePictureOnWhiteLikeTheExport) {
    TemporaryDirectory folder;
    // Transparent, with an opaque red block in the top-left corner.
    vips::VImage clear = test::solid(200, 100, {0, 0, 0, 0});
    SourceDocument source = test::saved(test::withBlock(clear, 0, 0, 40, 20, {255, 0, 0, 255}),
                                        folder / "marked.png");
    PreviewCanvas upright = PreviewCanvas::picture(source, 1500);
    std::vector<std::uint32_t> words = painted(upright, nullptr);
    EXPECT_EQ(wordAt(words, 200, 5, 5), 0xFFFF0000u);
    EXPECT_EQ(wordAt(words, 200, 150, 80), 0x00000000u) << "transparency kept";

    // One clockwise turn puts the top-left corner at the top right; JPEG goes over white.
    PreviewCanvas turned = upright.shaped({1, 100, 200, true});
    ASSERT_EQ(turned.width(), 100);
    words = painted(turned, nullptr);
    // The 40 × 20 block becomes 20 × 40 after the turn and covers columns 80 to 99 and rows 0 to
    // 39, so (95, 5) lies inside it. The pixel at (5, 5) comes from the clear lower-left of the
    // source and shows the white beneath.
    EXPECT_EQ(wordAt(words, 100, 95, 5), 0xFFFF0000u);
    EXPECT_EQ(wordAt(words, 100, 5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(wordAt(words, 100, 50, 190), 0xFFFFFFFFu);
}

TEST(PreviewCanvas, PdfPagesAsDisplayed) {
    TemporaryDirectory folder;
    test::writeFile(folder / "wide.pdf", test::cairoPDF({{842, 595}, {595, 842}}));
    SourceDocument document = WatermarkEngine::inspect(folder / "wide.pdf");

    PreviewCanvas page = PreviewCanvas::pdfPage(document, 0, 1500);
    EXPECT_EQ(page.width(), 1500);
    // The wide page is fitted by its longer side: 595 × 1500 / 842 is 1059.98, rounded to 1060.
    EXPECT_EQ(page.height(), 1060);
    const WatermarkSettings corner = test::singleL();
    std::vector<std::uint32_t> plain = painted(page, nullptr);
    std::vector<std::uint32_t> marked = painted(page, &corner);
    // The L's ink lands in the lower-left corner as displayed; the page is opaque white there
    // without it.
    EXPECT_EQ(wordAt(plain, 1500, 40, 1020), 0xFFFFFFFFu);
    EXPECT_EQ(wordAt(marked, 1500, 1460, 40), 0xFFFFFFFFu);
    // The search takes the lowest blue byte in the 300 × 300 square at the lower left, so the test
    // does not depend on where exactly the glyph's strokes fall.
    std::uint32_t darkest = 0xFFFFFFFFu;
    for (int y = 760; y < 1060; ++y)
        for (int x = 0; x < 300; ++x)
            darkest = std::min(darkest, wordAt(marked, 1500, x, y) & 0xFFu);
    EXPECT_LT(darkest, 64u);

    // The second page is upright, so here the height reaches the limit.
    EXPECT_EQ(PreviewCanvas::pdfPage(document, 1, 1500).height(), 1500);
    // Page numbers count from zero, so 2 is one past the end of this two-page document. An empty
    // result means that nothing was thrown.
    auto errorOf = [&](long number) -> std::optional<WatermarkError> {
        try {
            PreviewCanvas::pdfPage(document, number, 1500);
        } catch (...) {
            return Failure::capture(std::current_exception()).error;
        }
        return std::nullopt;
    };
    EXPECT_EQ(errorOf(2), WatermarkError::invalidPage);
    EXPECT_THROW(page.shaped({0, 10, 10, false}), WatermarkException) << "a page is not a picture";
}

TEST(PreviewCanvas, RefusesMemoryItCannotDrawInto) {
    TemporaryDirectory folder;
    SourceDocument source = test::saved(test::solid(30, 20, {10, 20, 30}), folder / "small.png");
    PreviewCanvas canvas = PreviewCanvas::picture(source, 1500);
    std::vector<std::uint32_t> words(30 * 20);
    const WatermarkSettings settings = tiledWatermark();
    // A row of 30 pixels needs 120 bytes, and this stride offers 116.
    EXPECT_THROW(canvas.paint(&settings, reinterpret_cast<unsigned char*>(words.data()), 29 * 4),
                 WatermarkException);
    // A padded row is fine.
    std::vector<std::uint32_t> padded(32 * 20);
    canvas.paint(&settings, reinterpret_cast<unsigned char*>(padded.data()), 32 * 4);
    // Each padded row has 32 words, of which 30 are drawn. Word 31 is the last of the first row
    // and must keep the zero the vector gave it.
    EXPECT_EQ(padded[31], 0u) << "padding is left alone";
}

} // namespace
} // namespace quillary
