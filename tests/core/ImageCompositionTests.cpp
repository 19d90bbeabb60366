/*
 * Draws small synthetic pictures, saves them to a temporary folder and renders them with
 * renderImage, then decodes the copies and samples pixels to see what became of orientation,
 * turns, size, transparency and colour. An invisible watermark is used where only the picture
 * matters, so pixels can be compared with the source. loadImage and resampleImage are also called
 * directly, to check that they agree with the full rendering. Refused input is recognised by the
 * error inside the WatermarkException.
 */
#include "core/errors/Failure.h"
#include "core/image/Composition.h"
#include "tests/core/ImagePipelineTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace quillary {
namespace {

using test::at;
using test::decoded;
using test::invisibleWatermark;
using test::saved;
using test::sizeOf;
using test::solid;
using test::TemporaryDirectory;
using test::withBlock;

const std::vector<double> red{255, 0, 0};
const std::vector<double> blue{0, 0, 255};

// Wide thresholds let red pass after lossy coding or scaling. It reads three bands and ignores
// alpha, so a single-band grey pixel must not be passed in.
bool isRed(const std::vector<double>& pixel) {
    return pixel[0] > 200 && pixel[1] < 60 && pixel[2] < 60;
}

// Where the stored top-left corner of a picture shows after its orientation is applied.
enum class Corner { topLeft, topRight, bottomRight, bottomLeft };

// Samples lie 3 pixels in from each edge: in a picture 64 wide, x is 3 or 60. The red area must
// therefore cover at least 4 pixels each way from its corner. With no red corner the test is
// marked as failed and bottomLeft is still returned, so that value means nothing on its own.
Corner redCorner(const vips::VImage& picture) {
    int right = picture.width() - 4;
    int bottom = picture.height() - 4;
    if (isRed(at(picture, 3, 3)))
        return Corner::topLeft;
    if (isRed(at(picture, right, 3)))
        return Corner::topRight;
    if (isRed(at(picture, right, bottom)))
        return Corner::bottomRight;
    EXPECT_TRUE(isRed(at(picture, 3, bottom))) << "no red corner";
    return Corner::bottomLeft;
}

TEST(ImageComposition, EveryOrientationComesOutUprightAtTheInspectedSize) {
    TemporaryDirectory folder;
    // Indexed by orientation - 1. Values 5 to 8 repeat the corners of 1 to 4, and only the swapped
    // sides tell them apart: 1 keeps 64 × 32 with red at the top left, 5 also has it there but
    // measures 32 × 64.
    const std::array<Corner, 8> expected{
        Corner::topLeft, Corner::topRight, Corner::bottomRight, Corner::bottomLeft,
        Corner::topLeft, Corner::topRight, Corner::bottomRight, Corner::bottomLeft};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        // A 16-pixel block fills whole 8 × 8 JPEG blocks, which keeps the red sampled 3 pixels in
        // clear of ringing from its border with the blue.
        vips::VImage stored = withBlock(solid(64, 32, blue), 0, 0, 16, 16, red);
        stored.set(VIPS_META_ORIENTATION, orientation);
        SourceDocument source =
            saved(stored, folder / ("o" + std::to_string(orientation) + ".jpg"), "[Q=95]");
        // Orientations 5 to 8 include a quarter turn, so the sides swap. The size found on
        // inspection must already be the upright one, because the copy is expected to have the
        // same size.
        const Size upright = orientation >= 5 ? Size{32, 64} : Size{64, 32};
        ASSERT_EQ(source.size, upright);

        EncodedImage copy =
            renderImage(source, invisibleWatermark(), ImageFormat::png, ImageExportOptions{});
        EXPECT_EQ(copy.size, upright);
        vips::VImage picture = decoded(copy.data);
        EXPECT_EQ(sizeOf(picture), upright);
        EXPECT_EQ(redCorner(picture), expected[static_cast<std::size_t>(orientation - 1)]);
        // No orientation tag in the copy: the pixels are upright.
        EXPECT_EQ(picture.get_typeof(VIPS_META_ORIENTATION), 0u);

        // The loader alone must apply the orientation too, not just the whole rendering.
        vips::VImage loaded = loadImage(source, std::nullopt);
        EXPECT_EQ(sizeOf(loaded), upright);
        EXPECT_EQ(redCorner(loaded), expected[static_cast<std::size_t>(orientation - 1)]);
    }
}

TEST(ImageComposition, QuarterTurnsAreClockwiseAndAgreeWithResampling) {
    TemporaryDirectory folder;
    // Green along the top edge, red in its left end.
    vips::VImage topEdge = withBlock(solid(40, 20, blue), 0, 0, 40, 5, {0, 255, 0});
    // The red end is 8 × 5, just enough to hold the sample point at (3, 3). One clockwise turn of
    // the 40 × 20 picture takes (x, y) to (19 - y, x), so that point lands on (16, 3), the top
    // right sample of a 20 × 40 picture.
    SourceDocument source = saved(withBlock(topEdge, 0, 0, 8, 5, red), folder / "a.png");
    vips::VImage upright = loadImage(source, std::nullopt);
    const std::array<Corner, 4> topLeftGoesTo{Corner::topLeft, Corner::topRight,
                                              Corner::bottomRight, Corner::bottomLeft};
    for (std::int64_t turns = 0; turns < 4; ++turns) {
        SCOPED_TRACE(turns);
        ImageExportOptions options;
        options.quarterTurns = turns;
        EncodedImage copy = renderImage(source, invisibleWatermark(), ImageFormat::png, options);
        vips::VImage picture = decoded(copy.data);
        const bool odd = turns % 2 == 1;
        ASSERT_EQ(sizeOf(picture), (odd ? Size{20, 40} : Size{40, 20}));
        EXPECT_EQ(redCorner(picture), topLeftGoesTo[static_cast<std::size_t>(turns)]);
        if (turns == 1) { // the former top edge is the right edge
            // Column 19 was row 0, green or red and so without blue; column 0 was row 19, pure
            // blue. A counterclockwise turn would swap them.
            for (int y = 0; y < 40; ++y) {
                EXPECT_EQ(at(picture, 19, y)[2], 0) << y;
                EXPECT_EQ(at(picture, 0, y)[2], 255) << y;
            }
        }
        // The target is the size already rendered, so nothing is scaled and the results must match
        // exactly. The comparison gives 255 in each band that differs, bandor merges the bands,
        // and a maximum of 0 means that no pixel differs.
        vips::VImage resampled = resampleImage(upright, turns, picture.width(), picture.height());
        EXPECT_EQ(resampled.bands(), 4);
        EXPECT_EQ((resampled != picture).bandor().max(), 0) << "the two turn paths differ";
    }
}

TEST(ImageComposition, ResamplingRefusesSizesOutsideTheLimits) {
    vips::VImage picture = solid(4, 4, red);
    // 0.5 is refused because it cuts down to 0. The pair 20000 × 5001 has sides well under 30001
    // but makes 100,020,000 pixels, so the area counts as well as the sides. NAN compares false
    // with everything, so a plain "too small or too large" test would let it through.
    for (auto [width, height] : std::vector<std::pair<double, double>>{
             {0, 10}, {10, 0.5}, {30001, 1}, {1, 30001}, {20000, 5001}, {NAN, 10}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        try {
            resampleImage(picture, 0, width, height);
            ADD_FAILURE() << "no error";
        } catch (const WatermarkException& error) {
            EXPECT_EQ(error.error(), WatermarkError::invalidImageOptions);
        }
    }
    // Fractions are cut off; the picture is stretched to fill.
    vips::VImage stretched = resampleImage(picture, 0, 9.9, 2.2);
    EXPECT_EQ(stretched.width(), 9);
    EXPECT_EQ(stretched.height(), 2);
}

TEST(ImageComposition, OnlyJpegAndBmpGetWhiteUnderTransparency) {
    TemporaryDirectory folder;
    // Fully transparent on the left, half-transparent orange on the right.
    vips::VImage clear = solid(32, 16, {0, 0, 0, 0});
    SourceDocument source =
        saved(withBlock(clear, 16, 0, 16, 16, {200, 100, 50, 128}), folder / "t.png");
    struct Case {
        ImageFormat format;
        bool white;
    };
    for (const Case& c : {Case{ImageFormat::jpeg, true}, Case{ImageFormat::bmp, true},
                          Case{ImageFormat::png, false}, Case{ImageFormat::tiff, false},
                          Case{ImageFormat::heic, false}}) {
        SCOPED_TRACE(rawValue(c.format));
        vips::VImage picture =
            decoded(renderImage(source, invisibleWatermark(), c.format, ImageExportOptions{}).data);
        std::vector<double> left = at(picture, 4, 8);
        std::vector<double> right = at(picture, 28, 8);
        // PNG, TIFF and BMP give back the stored samples, so only rounding is allowed for; JPEG
        // and HEIC are lossy and get more room.
        const double tolerance = c.format == ImageFormat::png || c.format == ImageFormat::tiff ||
                                         c.format == ImageFormat::bmp
                                     ? 1
                                     : 6;
        if (c.white) {
            ASSERT_EQ(picture.bands(), 3);
            for (double sample : left)
                EXPECT_GE(sample, 255 - tolerance);
            // Orange at half opacity over white.
            const std::array<double, 3> blended{227.4, 177.2, 152.1};
            // Red, for example, is 200 × 128/255 + 255 × 127/255 = 100.4 + 127 = 227.4. The extra
            // 0.6 covers rounding to whole samples.
            for (std::size_t band = 0; band < 3; ++band)
                EXPECT_NEAR(right[band], blended[band], tolerance + 0.6);
        } else {
            ASSERT_EQ(picture.bands(), 4);
            // Only alpha is checked here: colour multiplied by an alpha of 0 cannot be recovered.
            EXPECT_EQ(left[3], 0);
            // Colour and alpha survive premultiplying on the canvas and dividing out again.
            const std::array<double, 4> orange{200, 100, 50, 128};
            // In 8 bits, 200 becomes 200 × 128/255 ≈ 100 when premultiplied and 100 × 255/128 ≈
            // 199 when divided out, hence the tolerance of 1 even for lossless formats.
            for (std::size_t band = 0; band < 4; ++band)
                EXPECT_NEAR(right[band], orange[band], tolerance);
        }
    }
}

TEST(ImageComposition, StretchingChangesThePictureAndNotTheWatermark) {
    TemporaryDirectory folder;
    WatermarkSettings watermark; // the default tiled watermark
    watermark.text = "Draft";
    ImageExportOptions stretch;
    stretch.resize = true;
    // 400 × 300 can only become 200 × 200 if the aspect ratio is given up.
    stretch.keepAspectRatio = false;
    stretch.width = 200;
    stretch.height = 200;

    // On transparent pictures only the watermark shows: a stretched 400 × 300 picture and
    // a 200 × 200 one give the very same pixels.
    SourceDocument wide = saved(solid(400, 300, {0, 0, 0, 0}), folder / "wide.png");
    SourceDocument square = saved(solid(200, 200, {0, 0, 0, 0}), folder / "square.png");
    EncodedImage stretched = renderImage(wide, watermark, ImageFormat::png, stretch);
    EncodedImage plain = renderImage(square, watermark, ImageFormat::png, ImageExportOptions{});
    EXPECT_EQ(stretched.size, (Size{200, 200}));
    vips::VImage ink = decoded(plain.data);
    // Without this check, two empty copies would also be equal and the comparison below would
    // prove nothing.
    EXPECT_GT(ink[3].max(), 0) << "the watermark is visible";
    // Compares whole encoded files. A watermark drawn before the stretch would be squeezed to half
    // its width and two thirds of its height, and the bytes would differ.
    EXPECT_TRUE(stretched.data == plain.data);

    // The picture itself is stretched: its left half stays the left half.
    SourceDocument halves =
        saved(withBlock(solid(400, 300, blue), 0, 0, 200, 300, red), folder / "halves.png");
    vips::VImage picture =
        decoded(renderImage(halves, invisibleWatermark(), ImageFormat::png, stretch).data);
    // The colour border at x = 200 moves to x = 100. Sampling 3 pixels to either side avoids the
    // columns that resampling blends.
    EXPECT_TRUE(isRed(at(picture, 97, 100)));
    EXPECT_FALSE(isRed(at(picture, 103, 100)));
}

TEST(ImageComposition, ColoursOfAnyKindOfSourceBecomeSrgb) {
    TemporaryDirectory folder;
    // 257 maps 8 bits onto 16 exactly (255 × 257 = 65535, 100 × 257 = 25700), so the way back can
    // be checked with no tolerance. The product is floating point in libvips, hence the second
    // cast, and the interpretation tag marks the samples as 16-bit grey.
    vips::VImage grey16 =
        (solid(8, 8, {100}).cast(VIPS_FORMAT_USHORT) * 257)
            .cast(VIPS_FORMAT_USHORT)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16));
    vips::VImage rgba16 =
        (solid(8, 8, {10, 20, 30, 255}).cast(VIPS_FORMAT_USHORT) * 257)
            .cast(VIPS_FORMAT_USHORT)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
    // Full magenta and yellow ink without cyan or black, which is red. The exact RGB depends on
    // the colour conversion, so the expected values get a wide tolerance.
    vips::VImage cmyk =
        solid(8, 8, {0, 255, 255, 0})
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
    struct Case {
        const char* name;
        vips::VImage picture;
        std::vector<double> expected; // RGBA
        double tolerance;
    };
    for (const Case& c : std::vector<Case>{
             {"grey.png", solid(8, 8, {100}), {100, 100, 100, 255}, 0},
             {"grey16.png", grey16, {100, 100, 100, 255}, 0},
             {"rgba16.png", rgba16, {10, 20, 30, 255}, 0},
             {"palette.png[palette]", solid(8, 8, {10, 200, 30}), {10, 200, 30, 255}, 3},
             {"cmyk.jpg", cmyk, {235, 30, 40, 255}, 25}}) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        // A case name may carry libvips save options: "palette.png[palette]" is split into the
        // file "palette.png" and the options "[palette]". Without a bracket, find gives npos and
        // the later substr keeps the whole name.
        std::string options =
            name.find('[') == std::string::npos ? "" : name.substr(name.find('['));
        SourceDocument source = saved(c.picture, folder / name.substr(0, name.find('[')), options);
        vips::VImage picture = decoded(
            renderImage(source, invisibleWatermark(), ImageFormat::png, ImageExportOptions{}).data);
        ASSERT_EQ(picture.bands(), 4);
        ASSERT_EQ(picture.format(), VIPS_FORMAT_UCHAR);
        std::vector<double> pixel = at(picture, 4, 4);
        for (std::size_t band = 0; band < 4; ++band)
            EXPECT_NEAR(pixel[band], c.expected[band], c.tolerance) << "band " << band;
    }
}

// Pictures our own readers decode whole skip libvips' resampling at their own size: their
// pixels must come through as they are, and scaled ones still be scaled.
TEST(ImageComposition, WholeDecodedPicturesKeepTheirPixels) {
    TemporaryDirectory folder;
    vips::VImage rgb = withBlock(test::photoLike(40, 30), 5, 5, 10, 10, red);
    // Alpha is 200 apart from an 8 × 8 hole of 0, so one picture covers both semi-transparent and
    // fully transparent pixels.
    vips::VImage rgba = rgb.bandjoin(withBlock(solid(40, 30, {200}), 20, 10, 8, 8, {0}));
    struct Case {
        const char* name;
        const char* options;
        vips::VImage picture;
    };
    for (const Case& c : std::vector<Case>{{"rgb.webp", "[lossless]", rgb},
                                           {"rgba.webp", "[lossless]", rgba},
                                           {"rgb.bmp", "", rgb}}) {
        SCOPED_TRACE(c.name);
        SourceDocument source = saved(c.picture, folder / c.name, c.options);
        vips::VImage own = decoded(
            renderImage(source, invisibleWatermark(), ImageFormat::png, ImageExportOptions{}).data);
        ASSERT_EQ(sizeOf(own), sizeOf(c.picture));
        ASSERT_EQ(own.bands(), 4); // PNG copies have alpha
        // Transparent pixels keep no colour; semi-transparent ones pass through premultiplied
        // 8-bit pixels.
        vips::VImage difference =
            (own.extract_band(0, vips::VImage::option()->set("n", c.picture.bands())) - c.picture)
                .abs();
        // The comparison yields 255 where alpha is above 0, so dividing by 255 makes a mask of 1
        // and 0 that leaves the hole out. Elsewhere, rounding at alpha 200 costs at most 0.5 ×
        // 255/200 ≈ 0.64, which fits the limit of 1.
        if (c.picture.bands() == 4)
            difference = difference * ((c.picture[3] > 0) / 255);
        EXPECT_LE(difference.max(), 1);

        ImageExportOptions half;
        half.resize = true;
        // 20 × 15 keeps the 4:3 shape of 40 × 30, so the result is the same whether or not the
        // aspect ratio is kept.
        half.width = 20;
        half.height = 15;
        vips::VImage scaled =
            decoded(renderImage(source, invisibleWatermark(), ImageFormat::png, half).data);
        ASSERT_EQ(scaled.width(), 20);
        // The red block spans 5 to 15 in the source and about 2.5 to 7.5 at half size, so (5, 5)
        // is well inside it.
        EXPECT_TRUE(isRed(at(scaled, 5, 5)));
    }
}

TEST(ImageComposition, RenderChecksSettingsAndSourceBeforeReading) {
    SourceDocument missing{"/nonexistent/a.png", false, 1, {10, 10}, "image/png", 100};
    WatermarkSettings blank = invisibleWatermark();
    blank.text = "  ";
    SourceDocument pdf{"/nonexistent/a.pdf", true, 1, {10, 10}, std::nullopt, 100};
    struct Case {
        SourceDocument source;
        WatermarkSettings settings;
        WatermarkError error;
    };
    // The cases fix the order of the checks. Blank text wins over a missing file, so settings are
    // checked before reading; a PDF wins over blank text, so the kind of source comes before the
    // settings. Only with valid settings does the missing file itself give unreadable.
    for (const Case& c : {Case{missing, blank, WatermarkError::invalidSettings},
                          Case{pdf, blank, WatermarkError::unreadable},
                          Case{missing, invisibleWatermark(), WatermarkError::unreadable}}) {
        try {
            renderImage(c.source, c.settings, ImageFormat::png, ImageExportOptions{});
            ADD_FAILURE() << "no error";
        } catch (const WatermarkException& error) {
            EXPECT_EQ(error.error(), c.error);
        }
    }
}

} // namespace
} // namespace quillary
