/*
 * Checks how pictures are encoded with and without a byte limit. Most tests build a small picture
 * in memory, run encodeWithinLimit on it and compare the bytes with what encodeImage gives at a
 * quality or size the test works out itself, so encoding has to be repeatable. A type with a
 * quality setting is expected to give up quality at full size, a type without one to give up
 * pixels. Further tests cover TIFF compression, and unreachable targets, cancellation and unusable
 * options, which must surface as exceptions.
 */
#include "core/errors/Failure.h"
#include "core/image/Composition.h"
#include "core/image/Encoding.h"
#include "tests/core/ImagePipelineTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

namespace quillary {
namespace {

using test::photoLike;
using test::solid;

// Quality stays at its default of 0.9, which is why the JPEG test below starts its own search from
// that upper bound.
ImageExportOptions targetBytes(double bytes) {
    ImageExportOptions options;
    options.compression = CompressionMode::targetSize;
    options.sizeUnit = FileSizeUnit::bytes;
    options.targetSize = bytes;
    return options;
}

std::int64_t byteCount(const std::string& bytes) {
    return static_cast<std::int64_t>(bytes.size());
}

// The value of TIFF tag `tag` in the first directory of a little- or big-endian TIFF file.
std::optional<unsigned> tiffTag(const std::string& tiff, unsigned tag) {
    // Anything other than "II" is read as big-endian. An offset past the end makes at() throw, so
    // a truncated file fails the test.
    const bool little = tiff.substr(0, 2) == "II";
    auto read = [&](std::size_t offset, int length) {
        unsigned value = 0;
        for (int index = 0; index < length; ++index) {
            unsigned byte =
                static_cast<unsigned char>(tiff.at(offset + static_cast<std::size_t>(index)));
            // The bytes 03 01 give 3 + (1 << 8) = 259 in a little-endian file, but 769 in a
            // big-endian one.
            value |= little ? byte << (8 * index) : byte << (8 * (length - 1 - index));
        }
        return value;
    };
    // Bytes 4 to 7 hold the offset of the first directory, which opens with a two-byte entry
    // count.
    std::size_t directory = read(4, 4);
    unsigned entries = read(directory, 2);
    for (unsigned entry = 0; entry < entries; ++entry) {
        // An entry takes 12 bytes: tag (2), type (2), count (4) and value (4), so the value starts
        // at byte 8.
        std::size_t at = directory + 2 + 12 * entry;
        // Type 3 is a 16-bit value kept in the first two of the four value bytes. Reading all four
        // would turn a big-endian 5 into 327680.
        if (read(at, 2) == tag)
            return read(at + 8, read(at + 2, 2) == 3 ? 2 : 4);
    }
    return std::nullopt;
}

// The options ask for 0.6 in each case, so highest quality and lossless must override it with 1.0.
// The source size may be 0 because these modes derive no limit from it.
TEST(ImageEncoding, ModesWithoutALimitEncodeOnceAtTheirQuality) {
    vips::VImage picture = photoLike(120, 80);
    struct Case {
        CompressionMode mode;
        double quality;
    };
    for (const Case& c :
         {Case{CompressionMode::quality, 0.6}, Case{CompressionMode::highestQuality, 1.0},
          Case{CompressionMode::lossless, 1.0}}) {
        SCOPED_TRACE(rawValue(c.mode));
        ImageExportOptions options;
        options.compression = c.mode;
        options.quality = 0.6;
        EncodedImage result = encodeWithinLimit(picture, "image/jpeg", options, true, 0, {});
        EXPECT_TRUE(result.data == encodeImage(picture, "image/jpeg", c.quality));
        EXPECT_EQ(result.size, (Size{120, 80}));
    }
}

TEST(ImageEncoding, JpegTargetKeepsThePixelsAndTakesTheHighestFittingQualityTried) {
    vips::VImage picture = photoLike(300, 200);
    const std::int64_t ceiling = byteCount(encodeImage(picture, "image/jpeg", 0.9));
    const std::int64_t floor = byteCount(encodeImage(picture, "image/jpeg", 0.05));
    // With this gap the midpoint limit is more than 1.5 times the smallest encoding, so quality
    // 0.05 fits and 0.9 does not, and a search is really needed.
    ASSERT_LT(floor * 2, ceiling);
    const std::int64_t limit = (ceiling + floor) / 2;

    // The eight bisection steps, done independently.
    double low = 0.05;
    double high = 0.9;
    std::string best = encodeImage(picture, "image/jpeg", 0.05);
    // The first middle is 0.475, and eight halvings narrow the 0.85-wide range to about 0.003. The
    // steps must match the encoder's own exactly, because the resulting bytes are compared.
    for (int step = 0; step < 8; ++step) {
        double middle = (low + high) / 2;
        std::string encoded = encodeImage(picture, "image/jpeg", middle);
        if (byteCount(encoded) <= limit) {
            best = encoded;
            low = middle;
        } else {
            high = middle;
        }
    }
    EncodedImage result = encodeWithinLimit(picture, "image/jpeg",
                                            targetBytes(static_cast<double>(limit)), true, 0, {});
    EXPECT_LE(byteCount(result.data), limit);
    EXPECT_TRUE(result.data == best);
    EXPECT_EQ(result.size, (Size{300, 200}));
    // Quality, not size, was given up: well above the floor.
    EXPECT_GT(byteCount(result.data), floor);
}

TEST(ImageEncoding, LosslessTypesShrinkByTheFactorRule) {
    ensureVipsStarted();
    // Noise hardly compresses, so the PNG size follows the pixel count and one shrink is enough.
    // The fixed seed keeps the sizes repeatable.
    vips::VImage noise =
        vips::VImage::gaussnoise(400, 300, vips::VImage::option()->set("sigma", 60)->set("seed", 7))
            .cast(VIPS_FORMAT_UCHAR);
    vips::VImage picture = vips::VImage::bandjoin({noise, noise.rot180(), noise.fliphor()});
    const std::int64_t full = byteCount(encodeImage(picture, "image/png", 1));
    const std::int64_t limit = full / 4;
    // r = min(0.9 × √(limit ÷ size), 0.85), about 0.45: 400 × 300 becomes about 180 × 135,
    // which fits at once.
    const double factor =
        std::min(0.9 * std::sqrt(static_cast<double>(limit) / static_cast<double>(full)), 0.85);
    // Sides are rounded down, so a factor just under 0.45 gives 179 instead of 180; the check
    // below allows for that.
    const Size shrunk{std::floor(factor * 400), std::floor(factor * 300)};
    ASSERT_NEAR(shrunk.width, 180, 1);
    EncodedImage result = encodeWithinLimit(picture, "image/png",
                                            targetBytes(static_cast<double>(limit)), false, 0, {});
    EXPECT_EQ(result.size, shrunk);
    EXPECT_LE(byteCount(result.data), limit);
    EXPECT_TRUE(result.data == encodeImage(resampleImage(picture, 0, shrunk.width, shrunk.height),
                                           "image/png", 1));

    // A reference only just too large still loses 15 % of each side.
    EncodedImage slight = encodeWithinLimit(
        picture, "image/png", targetBytes(static_cast<double>(full - 1)), false, 0, {});
    // One byte over gives a factor of almost 0.9, so the 0.85 cap applies: 400 becomes 340 and 300
    // becomes 255.
    EXPECT_EQ(slight.size, (Size{340, 255}));
}

// The limit is inclusive. One byte less forces a shrink to at most 0.85 of each side, so 64 pixels
// become 54 or fewer.
TEST(ImageEncoding, ExactlyTheLimitFitsAndOnePixelTooFewDoesNot) {
    vips::VImage picture = photoLike(64, 48);
    const std::string png = encodeImage(picture, "image/png", 1);
    EncodedImage exact = encodeWithinLimit(
        picture, "image/png", targetBytes(static_cast<double>(png.size())), false, 0, {});
    EXPECT_TRUE(exact.data == png);
    EXPECT_EQ(exact.size, (Size{64, 48}));
    EncodedImage under = encodeWithinLimit(
        picture, "image/png", targetBytes(static_cast<double>(png.size() - 1)), false, 0, {});
    EXPECT_LT(under.size.width, 64);
}

TEST(ImageEncoding, TargetsNoPictureCanMeetAreTooSmall) {
    struct Case {
        int width;
        int height;
        const char* type;
        bool quality;
    };
    // Ten bytes cannot hold even the fixed headers of these types. The tiny pictures have little
    // or nothing left to shrink, while the 40 × 30 one has room and must still end in the error.
    for (const Case& c : {Case{1, 1, "image/png", false}, Case{2, 1, "image/png", false},
                          Case{1, 1, "image/jpeg", true}, Case{40, 30, "image/gif", false}}) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.width << "x" << c.height);
        try {
            encodeWithinLimit(solid(c.width, c.height, {9, 99, 199}), c.type, targetBytes(10),
                              c.quality, 0, {});
            ADD_FAILURE() << "no error";
        } catch (const WatermarkException& error) {
            EXPECT_EQ(error.error(), WatermarkError::targetTooSmall);
        }
    }
}

TEST(ImageEncoding, TiffIsLzwInEveryMode) {
    vips::VImage picture = photoLike(64, 48);
    for (ImageExportOptions options : {ImageExportOptions{}, targetBytes(2000)}) {
        options.quality = 0.3;
        EncodedImage result = encodeWithinLimit(picture, "image/tiff", options, false, 0, {});
        // A missing tag yields nullopt, which differs from 5 and so fails as well.
        EXPECT_EQ(tiffTag(result.data, 259), 5u); // Compression: LZW
    }
}

TEST(ImageEncoding, CancellationStopsBeforeAnyEncoding) {
    // Stop is requested before the call. The other tests pass an empty token, which can never be
    // stopped.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(encodeWithinLimit(photoLike(16, 16), "image/png", ImageExportOptions{}, false, 0,
                                   stop.get_token()),
                 CancellationError);
}

TEST(ImageEncoding, InvalidOptionsOrNoUsableLimitAreReported) {
    ImageExportOptions relative;
    relative.compression = CompressionMode::relativeSize;
    ImageExportOptions badQuality;
    badQuality.quality = 2;
    // A relative size has nothing to take a percentage of when the source size is 0. A quality of
    // 2 is refused even though this PNG call does not use quality.
    for (const auto& [options, sourceBytes] :
         std::vector<std::pair<ImageExportOptions, std::int64_t>>{{relative, 0},
                                                                  {badQuality, 10}}) {
        try {
            encodeWithinLimit(photoLike(8, 8), "image/png", options, false, sourceBytes, {});
            ADD_FAILURE() << "no error";
        } catch (const WatermarkException& error) {
            EXPECT_EQ(error.error(), WatermarkError::invalidImageOptions);
        }
    }
}

} // namespace
} // namespace quillary
