// Embedded colour profiles: pictures are exported, previewed and thumbnailed in sRGB, each
// checked against libvips' own conversion of the same file; untagged and sRGB pictures keep
// their pixels, and a profile that cannot be used leaves the pixels as they are.

#include "core/image/ColourProfile.h"
#include "core/image/Composition.h"
#include "core/image/ImageFormat.h"
#include "core/image/PictureDecoding.h"
#include "tests/core/ImagePipelineTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillary {
namespace {

using test::solid;
using test::TemporaryDirectory;
using test::withBlock;

std::string bytesOf(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string be32(std::uint32_t value) {
    return test::bigEndian(value);
}

std::string s15Fixed16(double value) {
    return be32(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(value * 65536))));
}

// A minimal greyscale ICC profile: D50 white and a pure gamma-1.8 tone curve.
std::string greyProfile() {
    const std::string white =
        "XYZ " + std::string(4, '\0') + s15Fixed16(0.9642) + s15Fixed16(1.0) + s15Fixed16(0.8249);
    const std::string curve = "curv" + std::string(4, '\0') + be32(1) +
                              std::string{static_cast<char>(1), static_cast<char>(0xCC)} +
                              std::string(2, '\0'); // 1.8 as u8Fixed8
    const std::uint32_t first = 128 + 4 + 2 * 12;
    const std::string table = be32(2) + "wtpt" + be32(first) + be32(20) + "kTRC" +
                              be32(first + 20) + be32(static_cast<std::uint32_t>(curve.size()));
    const std::uint32_t size = first + 20 + static_cast<std::uint32_t>(curve.size());
    std::string header = be32(size) + std::string(4, '\0') + be32(0x02100000) + "mntrGRAYXYZ " +
                         std::string(12, '\0') + "acsp" + std::string(28, '\0') +
                         s15Fixed16(0.9642) + s15Fixed16(1.0) + s15Fixed16(0.8249);
    header.resize(128, '\0');
    return header + table + white + curve;
}

// One of libvips' built-in profiles ("srgb", "p3", "cmyk").
std::string profileNamed(const char* name) {
    VipsBlob* blob = vips::VImage::profile_load(name);
    std::size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    std::string bytes(static_cast<const char*>(data), size);
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

// Four colours in quadrants of 8 × 8: a saturated orange (far from sRGB in P3), a sky blue,
// near white and a dark green.
vips::VImage quadrants(int bands) {
    const double alpha = 128;
    auto colour = [&](std::vector<double> rgb) {
        rgb.resize(static_cast<std::size_t>(bands), alpha);
        return rgb;
    };
    vips::VImage picture = solid(16, 16, colour({200, 100, 50}));
    picture = withBlock(picture, 8, 0, 8, 8, colour({30, 180, 220}));
    picture = withBlock(picture, 0, 8, 8, 8, colour({250, 250, 250}));
    return withBlock(picture, 8, 8, 8, 8, colour({10, 60, 20}));
}

vips::VImage sixteenBit(const vips::VImage& picture) {
    return (picture.cast(VIPS_FORMAT_USHORT) * 257)
        .cast(VIPS_FORMAT_USHORT)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
}

double largestDifference(const vips::VImage& a, const vips::VImage& b) {
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    EXPECT_EQ(a.bands(), b.bands());
    return (a.cast(VIPS_FORMAT_INT) - b.cast(VIPS_FORMAT_INT)).abs().max();
}

// The file's pixels as libvips decodes them, profile ignored, as 8-bit sRGB RGBA.
vips::VImage storedPixels(const std::filesystem::path& path) {
    return toSrgbRgba(vips::VImage::new_from_file(path.c_str())).copy_memory();
}

// libvips' own conversion of the file with its embedded profile, as 8-bit sRGB RGBA.
vips::VImage convertedByLibvips(const std::filesystem::path& path) {
    vips::VImage stored = vips::VImage::new_from_file(path.c_str());
    const bool wide = stored.format() == VIPS_FORMAT_USHORT;
    return toSrgbRgba(
               stored.icc_transform(
                   "srgb",
                   vips::VImage::option()->set("embedded", true)->set("depth", wide ? 16 : 8)))
        .copy_memory();
}

TEST(ColourProfile, ExportsThumbnailsAndPreviewsShowTheColoursTheProfileMeans) {
    TemporaryDirectory folder;
    writeBytes(folder / "grey.icc", greyProfile());
    // A profile header with nothing valid behind it.
    writeBytes(folder / "damaged.icc", std::string("\0\0\1\0", 4) + std::string(252, 'x'));
    const std::string grey = (folder / "grey.icc").string();
    const std::string damaged = (folder / "damaged.icc").string();

    struct Case {
        const char* name;
        vips::VImage picture;
        std::string options;
        bool converted; // or left pixel for pixel as stored
        // Semi-transparent pixels are stored premultiplied while the watermark is composed,
        // which may move their colours by a level either way.
        int rounding = 0;
    };
    const vips::VImage rgb = quadrants(3);
    for (const Case& c : std::vector<Case>{
             {"p3.png", rgb, "[profile=p3]", true},
             {"p3.jpg", rgb, "[profile=p3,Q=95]", true},
             {"p3.webp", rgb, "[lossless,profile=p3]", true}, // through our own WebP reader
             {"p3-16-bit-alpha.png", sixteenBit(quadrants(4)), "[profile=p3]", true, 1},
             {"grey.png",
              rgb.extract_band(0).copy(
                  vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W)),
              "[profile=" + grey + "]", true},
             {"srgb.png", rgb, "[profile=srgb]", false},
             {"untagged.png", rgb, "", false},
             {"damaged.jpg", rgb, "[profile=" + damaged + "]", false},
             // A greyscale profile on RGB pixels.
             {"mismatched.jpg", rgb, "[profile=" + grey + "]", false}}) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = folder / c.name;
        SourceDocument source = test::saved(c.picture, path, c.options);
        const vips::VImage stored = storedPixels(path);
        vips::VImage expected = stored;
        if (c.converted) {
            expected = convertedByLibvips(path);
            ASSERT_GT(largestDifference(expected, stored), 5) << "the profile changes colours";
        }

        vips::VImage exported = test::decoded(
            renderImage(source, test::invisibleWatermark(), ImageFormat::png, {}).data);
        EXPECT_LE(largestDifference(exported, expected), (c.converted ? 1 : 0) + c.rounding);

        vips::VImage preview = loadImage(source, 1500, {});
        EXPECT_LE(largestDifference(preview, exported), c.rounding);

        vips::VImage thumbnail = decodeThumbnail(bytesOf(path), 1500);
        EXPECT_LE(largestDifference(thumbnail, exported), c.rounding);
    }
}

// Converted colours hold in every output format and at any size; lossy formats within
// their own error.
TEST(ColourProfile, EveryFormatAndSizeGetsTheConvertedColours) {
    TemporaryDirectory folder;
    SourceDocument source = test::saved(quadrants(3), folder / "p3.png", "[profile=p3]");
    const vips::VImage expected = convertedByLibvips(folder / "p3.png");
    for (ImageFormat format :
         {ImageFormat::png, ImageFormat::jpeg, ImageFormat::tiff, ImageFormat::bmp}) {
        for (int scale : {1, 2}) {
            SCOPED_TRACE(std::string(rawValue(format)) + " ×" + std::to_string(scale));
            ImageExportOptions options;
            options.resize = true;
            options.width = 16 * scale;
            options.height = 16 * scale;
            vips::VImage exported = test::decoded(
                renderImage(source, test::invisibleWatermark(), format, options).data);
            // The middle of each quadrant, away from edges that resampling blends.
            for (auto [x, y] : {std::pair{4, 4}, {12, 4}, {4, 12}, {12, 12}}) {
                const std::vector<double> want = expected.getpoint(x, y);
                const std::vector<double> got = exported.getpoint(x * scale, y * scale);
                for (std::size_t band = 0; band < 3; ++band)
                    EXPECT_NEAR(got[band], want[band], format == ImageFormat::png ? 1 : 8)
                        << "band " << band << " at " << x << "," << y;
            }
        }
    }
}

// Loaders may hand over 16-bit pictures: they are converted at 16 bits, alpha kept as it is.
TEST(ColourProfile, SixteenBitPicturesKeepTheirAlpha) {
    ensureVipsStarted();
    vips::VImage tagged = sixteenBit(quadrants(4)).copy();
    const std::string p3 = profileNamed("p3");
    vips_image_set_blob_copy(tagged.get_image(), VIPS_META_ICC_NAME, p3.data(), p3.size());

    vips::VImage converted = withProfileApplied(tagged);
    EXPECT_EQ(converted.get_typeof(VIPS_META_ICC_NAME), 0u) << "the profile is used up";
    ASSERT_EQ(converted.bands(), 4);
    EXPECT_EQ(converted.format(), VIPS_FORMAT_USHORT);
    EXPECT_EQ(converted.extract_band(3).min(), 128 * 257);
    EXPECT_EQ(converted.extract_band(3).max(), 128 * 257);
    // The orange quadrant, as the 8-bit conversion of the same colour gives it.
    const std::vector<double> orange = converted.getpoint(4, 4);
    EXPECT_NEAR(orange[0] / 257, 215, 1);
    EXPECT_NEAR(orange[1] / 257, 93, 1);
    EXPECT_NEAR(orange[2] / 257, 32, 1);
}

TEST(ColourProfile, RecognisesSrgbProfilesOnly) {
    ensureVipsStarted();
    auto profile = profileNamed;
    const std::string srgb = profile("srgb");
    EXPECT_TRUE(describesSrgb(srgb));
    EXPECT_FALSE(describesSrgb(profile("p3")));
    EXPECT_FALSE(describesSrgb(profile("cmyk")));
    EXPECT_FALSE(describesSrgb(greyProfile()));
    // Damaged: cut short, with tags pointing past the end, or empty.
    EXPECT_FALSE(describesSrgb(srgb.substr(0, 700)));
    EXPECT_FALSE(describesSrgb(srgb.substr(0, 100)));
    EXPECT_FALSE(describesSrgb(""));
    // The red colorant's tag (the fifth) placed far past the end.
    ASSERT_EQ(srgb.substr(132 + 4 * 12, 4), "rXYZ");
    std::string wild = srgb;
    wild.replace(132 + 4 * 12 + 4, 4, be32(0xFFFFFFF0));
    EXPECT_FALSE(describesSrgb(wild));
}

} // namespace
} // namespace quillary
