#include "core/errors/Failure.h"
#include "core/image/ImageCodec.h"
#include "core/platform/Vips.h"
#include "tests/core/ImagePipelineTestSupport.h"

#include <gtest/gtest.h>

namespace quillary {
namespace {

vips::VImage gradient(int width, int height, int bands) {
    ensureVipsStarted();
    vips::VImage rows = (vips::VImage::xyz(width, height)[1] * 3).cast(VIPS_FORMAT_UCHAR);
    std::vector<vips::VImage> all(static_cast<std::size_t>(bands), rows);
    return bands == 1 ? rows : vips::VImage::bandjoin(all);
}

vips::VImage decode(const std::string& bytes) {
    return vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
}

// The writers every Debian installation of the stack has.
TEST(ImageCodec, TheUsualTypesAreWritable) {
    for (const char* type : {"image/png", "image/jpeg", "image/heic", "image/tiff", "image/bmp",
                             "image/gif", "image/webp", "image/jp2"})
        EXPECT_TRUE(canWrite(type)) << type;
    EXPECT_FALSE(canWrite("application/pdf"));
    EXPECT_FALSE(canWrite("image/x-unknown"));
    auto writable = writableTypes();
    EXPECT_EQ(writable.front(), "image/png");
}

TEST(ImageCodec, EveryWritableTypeDecodesBackAtItsSize) {
    for (const std::string& type : writableTypes()) {
        SCOPED_TRACE(type);
        for (int bands : {1, 3, 4}) {
            SCOPED_TRACE(bands);
            std::string bytes = encode(gradient(37, 23, bands), type, 0.8);
            if (type == "image/bmp") { // libvips reads BMP only through ImageMagick
                ASSERT_GE(bytes.size(), 26u);
                EXPECT_EQ(bytes.substr(0, 2), "BM");
                EXPECT_EQ(bytes.size(), 54u + 23u * 112u); // rows of 37 × 3 padded to 112
                continue;
            }
            vips::VImage decoded = decode(bytes);
            EXPECT_EQ(decoded.width(), 37);
            EXPECT_EQ(decoded.height(), 23);
            EXPECT_EQ(decoded.get_typeof(VIPS_META_PAGE_HEIGHT) == 0 ||
                          decoded.get_int(VIPS_META_PAGE_HEIGHT) == 23,
                      true);
        }
    }
}

TEST(ImageCodec, BmpStoresBottomUpBgrRowsOverWhite) {
    ensureVipsStarted();
    // Top row red and opaque, bottom row fully transparent.
    vips::VImage top = vips::VImage::black(1, 1).new_from_image({255, 0, 0, 255});
    vips::VImage bottom = vips::VImage::black(1, 1).new_from_image({0, 0, 255, 0});
    std::string bmp =
        encode(top.join(bottom, VIPS_DIRECTION_VERTICAL).cast(VIPS_FORMAT_UCHAR), "image/bmp");
    ASSERT_EQ(bmp.size(), 54u + 2 * 4u);
    EXPECT_EQ(bmp.substr(54, 3), std::string("\xFF\xFF\xFF", 3)); // bottom row first: white
    EXPECT_EQ(bmp.substr(58, 3), std::string("\x00\x00\xFF", 3)); // then red as B, G, R
}

// A picture of `colours` distinct colours scattered pseudo-randomly (so that GIF's LZW
// table fills and starts afresh many times); with `transparent`, every seventh pixel has
// alpha 127 and the others 128, the two sides of GIF's one-bit transparency.
vips::VImage scattered(int width, int height, int colours, bool transparent) {
    ensureVipsStarted();
    const int bands = transparent ? 4 : 3;
    std::vector<unsigned char> pixels;
    std::uint32_t state = 12345;
    for (int i = 0; i < width * height; ++i) {
        state = state * 1664525u + 1013904223u;
        const auto index = static_cast<unsigned>((state >> 8) % static_cast<unsigned>(colours));
        pixels.push_back(static_cast<unsigned char>(index));
        pixels.push_back(static_cast<unsigned char>(255 - index));
        pixels.push_back(static_cast<unsigned char>(index * 7));
        if (transparent)
            pixels.push_back(i % 7 == 0 ? 127 : 128);
    }
    return vips::VImage::new_from_memory(pixels.data(), pixels.size(), width, height, bands,
                                         VIPS_FORMAT_UCHAR)
        .copy() // copy_memory() of pixels already in memory would not copy them
        .copy_memory();
}

// GIF has 256 colours: pictures that have no more keep theirs exactly, transparency included;
// others get a palette and stay close to the original.
TEST(ImageCodec, GifKeepsFewColoursExactlyAndOthersClose) {
    struct Case {
        const char* name;
        vips::VImage picture;
        double meanError; // over the colour of the opaque pixels
    };
    for (const Case& c :
         {Case{"256 colours", scattered(300, 200, 256, false), 0},
          Case{"255 colours and transparency", scattered(300, 200, 255, true), 0},
          Case{"one pixel", scattered(1, 1, 1, false), 0},
          Case{"one transparent pixel", scattered(1, 1, 1, true), 0},
          Case{"a row", scattered(5, 1, 3, true), 0},
          Case{"a column", scattered(1, 9, 4, false), 0},
          Case{"256 colours and transparency", scattered(300, 200, 256, true), 3},
          Case{"photo", test::photoLike(256, 192), 5}, Case{"gradient", gradient(200, 85, 3), 2}}) {
        SCOPED_TRACE(c.name);
        const vips::VImage decoded = decode(encode(c.picture, "image/gif")).copy_memory();
        ASSERT_EQ(decoded.width(), c.picture.width());
        ASSERT_EQ(decoded.height(), c.picture.height());
        const bool alpha = c.picture.bands() == 4;
        // libvips reads a GIF as RGBA, or RGB when it has no transparent colour.
        ASSERT_EQ(decoded.bands(), alpha ? 4 : 3);
        vips::VImage opaque = vips::VImage::black(c.picture.width(), c.picture.height()) + 1;
        if (alpha) {
            opaque = (c.picture[3] >= 128) / 255;
            EXPECT_EQ((decoded[3] - opaque * 255).abs().max(), 0) << "transparency";
        }
        vips::VImage error =
            (decoded.extract_band(0, vips::VImage::option()->set("n", 3)).cast(VIPS_FORMAT_INT) -
             c.picture.extract_band(0, vips::VImage::option()->set("n", 3)).cast(VIPS_FORMAT_INT))
                .abs() *
            opaque;
        if (c.meanError == 0)
            EXPECT_EQ(error.max(), 0);
        else
            EXPECT_LE(error.avg() * c.picture.width() * c.picture.height() /
                          std::max(1.0, opaque.avg() * c.picture.width() * c.picture.height()),
                      c.meanError);
    }
}

TEST(ImageCodec, TiffIsLzwAndMetadataIsDropped) {
    vips::VImage source = gradient(16, 16, 3).copy();
    source.set(VIPS_META_ORIENTATION, 6);
    source.set(VIPS_META_PAGE_HEIGHT, 8); // would make two pages or frames if kept
    for (const char* type : {"image/tiff", "image/jpeg", "image/gif", "image/png"}) {
        SCOPED_TRACE(type);
        vips::VImage decoded = decode(encode(source, type));
        EXPECT_EQ(decoded.height(), 16);
        EXPECT_EQ(decoded.get_typeof(VIPS_META_N_PAGES) == 0 ||
                      decoded.get_int(VIPS_META_N_PAGES) == 1,
                  true);
        EXPECT_EQ(decoded.get_typeof(VIPS_META_ORIENTATION) == 0 ||
                      decoded.get_int(VIPS_META_ORIENTATION) == 1,
                  true);
    }
    std::string tiff = encode(gradient(16, 16, 3), "image/tiff");
    vips::VImage decoded = decode(tiff);
    // TIFF tag 259 (Compression) = 5 (LZW); libvips reports it through libtiff's fields.
    std::string le = std::string("\x03\x01\x03\x00\x01\x00\x00\x00\x05\x00", 10);
    std::string be = std::string("\x01\x03\x00\x03\x00\x00\x00\x01\x00\x05", 10);
    EXPECT_TRUE(tiff.find(le) != std::string::npos || tiff.find(be) != std::string::npos);
}

TEST(ImageCodec, QualityChangesTheSizeOfLossyTypes) {
    for (const char* type : {"image/jpeg", "image/heic", "image/jp2"}) {
        SCOPED_TRACE(type);
        vips::VImage noise = (vips::VImage::gaussnoise(96, 96) + 0).cast(VIPS_FORMAT_UCHAR);
        vips::VImage rgb = vips::VImage::bandjoin(std::vector<vips::VImage>{noise, noise, noise});
        EXPECT_LT(encode(rgb, type, 0.1).size(), encode(rgb, type, 0.95).size());
    }
}

// HEIF-family and WebP files code colour as YCbCr planes that we compute ourselves: a wrong
// matrix, range or plane order shows as wrong colours after a real decoder reads the file back.
// Blocks of 16 × 16 pixels (so that 4:2:0 chroma holds each colour whole), on a canvas of odd
// size so that the last chroma samples cover a single row and column.
TEST(ImageCodec, YCbCrCopiesKeepColoursAndTransparency) {
    struct Patch {
        std::vector<double> rgba;
    };
    const std::vector<Patch> patches{{{255, 0, 0, 255}},    {{0, 255, 0, 255}},
                                     {{0, 0, 255, 255}},    {{255, 255, 0, 255}},
                                     {{128, 128, 128, 96}}, {{20, 200, 160, 255}}};
    ensureVipsStarted();
    vips::VImage canvas = vips::VImage::black(16 * static_cast<int>(patches.size()) + 1, 17,
                                              vips::VImage::option()->set("bands", 4))
                              .new_from_image({255, 255, 255, 255});
    for (std::size_t i = 0; i < patches.size(); ++i)
        canvas = canvas.insert(vips::VImage::black(16, 16).new_from_image(patches[i].rgba),
                               16 * static_cast<int>(i), 0);
    canvas = canvas.cast(VIPS_FORMAT_UCHAR);
    for (const char* type : {"image/heic", "image/avif", "image/webp"}) {
        if (!canWrite(type))
            continue;
        SCOPED_TRACE(type);
        for (bool withAlpha : {false, true}) {
            SCOPED_TRACE(withAlpha ? "with alpha" : "opaque");
            vips::VImage source =
                withAlpha ? canvas : canvas.extract_band(0, vips::VImage::option()->set("n", 3));
            // libvips reads the pixels from the bytes lazily: they must outlive the picture.
            const std::string bytes = encode(source, type, 0.9);
            vips::VImage decoded = decode(bytes);
            ASSERT_EQ(decoded.width(), source.width());
            ASSERT_EQ(decoded.height(), source.height());
            ASSERT_EQ(decoded.bands(), withAlpha ? 4 : 3);
            for (std::size_t i = 0; i < patches.size(); ++i) {
                SCOPED_TRACE("patch " + std::to_string(i));
                // The middle of the block, away from edges that the codec may blur.
                vips::VImage middle = decoded.crop(16 * static_cast<int>(i) + 4, 4, 8, 8);
                for (int band = 0; band < decoded.bands(); ++band)
                    EXPECT_NEAR(middle.extract_band(band).avg(), patches[i].rgba[band], 6)
                        << "band " << band;
            }
            // The bottom-right pixel: the odd row and column, white.
            vips::VImage corner = decoded.crop(decoded.width() - 1, 16, 1, 1);
            for (int band = 0; band < 3; ++band)
                EXPECT_NEAR(corner.extract_band(band).avg(), 255, 8) << "band " << band;
        }
    }
}

TEST(ImageCodec, RefusesWhatItCannotWrite) {
    for (const auto& [picture, type] : std::vector<std::pair<vips::VImage, std::string>>{
             {gradient(4, 4, 3), "application/pdf"},
             {gradient(4, 4, 3), "image/x-unknown"},
             {gradient(4, 4, 5), "image/png"},
         }) {
        try {
            encode(picture, type);
            ADD_FAILURE() << type << " was written with " << picture.bands() << " bands";
        } catch (const WatermarkException& failure) {
            EXPECT_EQ(failure.error(), WatermarkError::renderFailed);
        }
    }
}

} // namespace
} // namespace quillary
