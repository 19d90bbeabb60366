#include "core/errors/Failure.h"
#include "core/image/ImageCodec.h"
#include "core/platform/Vips.h"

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
