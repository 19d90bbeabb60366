/*
 * Encodes generated pictures to WebP in memory with libvips, passes the bytes to decodeWebp and
 * compares the result with the original, with libvips' own loader or with an expected error.
 * Pictures come from pattern, which also starts libvips, so a test builds one before it decodes
 * anything. webpOf turns a picture into a byte string, and decodingError turns a thrown
 * WatermarkException into a value that can be compared.
 */
#include "core/errors/Failure.h"
#include "core/image/WebpDecoder.h"
#include "core/platform/Vips.h"

#include <gtest/gtest.h>
#include <string>

namespace quillary {
namespace {

// A picture whose every pixel differs from its neighbours, in `bands` bands. Alpha is never
// 0, since encoders may change the colour of invisible pixels.
vips::VImage pattern(int width, int height, int bands) {
    ensureVipsStarted();
    vips::VImage xy = vips::VImage::xyz(width, height);
    vips::VImage x = xy[0];
    vips::VImage y = xy[1];
    // At x = 36, y = 22 the first band is (252 + 66) % 256 = 62 and the fourth (36 + 374) % 255 +
    // 1 = 156.
    std::vector<vips::VImage> all{(x * 7 + y * 3) % 256, (x * 5 + y * 11) % 256,
                                  (x * 13 + y * 2) % 256, (x + y * 17) % 255 + 1};
    // Three bands drop the last image, the alpha; more than four would append empty images.
    all.resize(static_cast<std::size_t>(bands));
    return vips::VImage::bandjoin(all).cast(VIPS_FORMAT_UCHAR);
}

std::string webpOf(const vips::VImage& picture, vips::VOption* options) {
    // The call takes over `options` and frees it. The blob is ours, so its bytes are copied out
    // before it is released.
    VipsBlob* blob = picture.webpsave_buffer(options);
    std::size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    std::string bytes(static_cast<const char*>(data), size);
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

WatermarkError decodingError(const std::string& bytes) {
    try {
        decodeWebp(bytes);
    } catch (const WatermarkException& failure) {
        return failure.error();
    }
    // Reached only when nothing was thrown. The value returned differs from the `unreadable` that
    // the caller expects, so its comparison fails too.
    ADD_FAILURE() << "decoded";
    return WatermarkError::renderFailed;
}

// Lossless files, so that every pixel must come back exactly, with or without alpha, and
// with odd sides.
TEST(WebpDecoder, LosslessFilesComeBackPixelForPixel) {
    for (int bands : {3, 4}) {
        SCOPED_TRACE(bands);
        vips::VImage original = pattern(37, 23, bands);
        vips::VImage decoded = decodeWebp(
            webpOf(original, vips::VImage::option()->set("lossless", true)->set("strip", true)));
        ASSERT_EQ(decoded.width(), 37);
        ASSERT_EQ(decoded.height(), 23);
        ASSERT_EQ(decoded.bands(), bands);
        EXPECT_EQ(decoded.format(), VIPS_FORMAT_UCHAR);
        // libvips subtracts unsigned bytes into a signed format, so a negative difference does not
        // wrap; the maximum covers all bands.
        EXPECT_EQ((decoded - original).abs().max(), 0);
    }
}

// A lossy file decodes to what libvips' own loader gives, to within rounding.
TEST(WebpDecoder, LossyFilesDecodeAsLibvipsDoes) {
    const std::string bytes =
        webpOf(pattern(64, 48, 3), vips::VImage::option()->set("Q", 80)->set("strip", true));
    vips::VImage ours = decodeWebp(bytes);
    vips::VImage theirs = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
    ASSERT_EQ(ours.bands(), theirs.bands());
    EXPECT_LE((ours - theirs).abs().max(), 1);
}

TEST(WebpDecoder, KeepsTheColourProfile) {
    vips::VImage picture = pattern(16, 16, 3).copy();
    VipsBlob* profile = vips::VImage::profile_load("srgb");
    std::size_t size = 0;
    const void* data = vips_blob_get(profile, &size);
    // The picture gets its own copy of the profile, so the blob can be released below.
    vips_image_set_blob_copy(picture.get_image(), VIPS_META_ICC_NAME, data, size);
    const std::string expected(static_cast<const char*>(data), size);
    vips_area_unref(VIPS_AREA(profile));

    // No "strip" here, unlike in the other tests: it would drop the profile before the decoder saw
    // it.
    vips::VImage decoded = decodeWebp(webpOf(picture, vips::VImage::option()->set("Q", 90)));
    ASSERT_NE(decoded.get_typeof(VIPS_META_ICC_NAME), 0);
    std::size_t length = 0;
    const void* attached = decoded.get_blob(VIPS_META_ICC_NAME, &length);
    EXPECT_EQ(std::string(static_cast<const char*>(attached), length), expected);

    vips::VImage plain = decodeWebp(
        webpOf(pattern(16, 16, 3), vips::VImage::option()->set("Q", 90)->set("strip", true)));
    EXPECT_EQ(plain.get_typeof(VIPS_META_ICC_NAME), 0);
}

TEST(WebpDecoder, RefusesWhatIsNotAWebpPicture) {
    const std::string good =
        webpOf(pattern(40, 30, 3), vips::VImage::option()->set("Q", 80)->set("strip", true));
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Thirty bytes hold the 12-byte RIFF header, an 8-byte chunk header and 10 bytes of payload.
    // Half a file must be refused as well, not returned as a partly filled picture.
    const std::vector<Case> cases{
        {"empty", ""},
        {"not WebP", "\x89PNG\r\n\x1a\n0000000000000000"},
        {"header only", good.substr(0, 30)},
        {"truncated picture data", good.substr(0, good.size() / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodingError(c.bytes), WatermarkError::unreadable);
    }
}

} // namespace
} // namespace quillary
