#include "core/errors/Failure.h"
#include "core/image/Canvas.h"
#include "core/image/ImageCodec.h"
#include "core/image/PictureDecoding.h"
#include "core/platform/CairoHandles.h"
#include "core/platform/CanvasSpace.h"
#include "tests/core/ImagePipelineTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace quillary {
namespace {

using test::photoLike;
using test::TemporaryDirectory;

// `picture` (RGB) with an alpha band running from clear at the top-left to opaque at the
// bottom-right, through every value.
vips::VImage withGradientAlpha(const vips::VImage& picture) {
    vips::VImage ramp = (vips::VImage::xyz(picture.width(), picture.height())[0] +
                         vips::VImage::xyz(picture.width(), picture.height())[1]) %
                        256;
    return picture.bandjoin(ramp.cast(VIPS_FORMAT_UCHAR))
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The canvas composed the direct way: the whole picture premultiplied onto one Cairo
// surface, the watermark painted over it in one go, and the pixels read back (3 bands when
// `opaque`, else 4 with the alpha divided out).
vips::VImage composedWhole(const vips::VImage& picture, bool overWhite, bool opaque,
                           const WatermarkSettings& settings) {
    const int width = picture.width();
    const int height = picture.height();
    const vips::VImage rgba = toSrgbRgba(picture).copy_memory();
    const auto* source = static_cast<const unsigned char*>(rgba.data());
    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface.get()));
    const int stride = cairo_image_surface_get_stride(surface.get()) / 4;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = source + (static_cast<std::size_t>(y) * width + x) * 4;
            const double alpha = p[3];
            std::uint32_t samples[3];
            for (int band = 0; band < 3; ++band) {
                double value = std::round(p[band] * alpha / 255);
                if (overWhite)
                    value += 255 - alpha;
                samples[band] = static_cast<std::uint32_t>(value);
            }
            const std::uint32_t a = overWhite ? 255 : p[3];
            pixels[y * stride + x] = a << 24 | samples[0] << 16 | samples[1] << 8 | samples[2];
        }
    }
    cairo_surface_mark_dirty(surface.get());
    {
        CairoContext context(cairo_create(surface.get()));
        useUpwardYAxis(context.get(), height);
        drawWatermark(context.get(), settings, false, width, height);
    }
    cairo_surface_flush(surface.get());

    // Cairo's premultiplied pixels back to RGB(A), each colour divided by its alpha and
    // rounded to the nearest level (halves up).
    std::vector<unsigned char> samples;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = pixels[y * stride + x];
            const double alpha = opaque ? 255 : static_cast<double>(pixel >> 24);
            for (int shift : {16, 8, 0}) {
                const double value = (pixel >> shift) & 0xFF;
                samples.push_back(static_cast<unsigned char>(
                    alpha == 0 ? 0 : std::floor(value * 255 / alpha + 0.5)));
            }
            if (!opaque)
                samples.push_back(static_cast<unsigned char>(pixel >> 24));
        }
    }
    // copy_memory() of a picture already in memory would not copy it.
    return vips::VImage::new_from_memory(samples.data(), samples.size(), width, height,
                                         opaque ? 3 : 4, VIPS_FORMAT_UCHAR)
        .copy()
        .copy_memory();
}

std::shared_ptr<const WatermarkPainter> painterFor(const vips::VImage& picture,
                                                   const WatermarkSettings& settings) {
    return std::make_shared<const WatermarkPainter>(settings, picture.width(), picture.height());
}

// Composed strip by strip on several threads, the canvas must hold the pixels of the whole
// canvas composed at once: no seam where a copy of the watermark crosses from one strip
// into the next, no copy lost or painted twice, the same premultiplied arithmetic.
TEST(Canvas, StripsGiveThePixelsOfTheWholeCanvas) {
    ensureVipsStarted();
    const vips::VImage photo = photoLike(360, 900);
    WatermarkSettings tiled;
    tiled.text = "Draft\nCopy";
    WatermarkSettings steep = tiled;
    steep.angle = -73;
    steep.spacing = 0.05;
    WatermarkSettings single = tiled;
    single.layout = WatermarkLayout::single;
    single.x = 0.2;
    single.y = 0.6;
    WatermarkSettings emoji = tiled;
    emoji.text = "Draft 😀";
    struct Case {
        const char* name;
        WatermarkSettings settings;
        bool alpha;
        bool overWhite;
        bool opaque;
        // Samples of the colour-glyph bitmap may round the other way where a strip cuts a
        // copy: a difference of one level in a few pixels.
        int tolerance = 0;
        bool turned = false;
    };
    for (const Case& c : {Case{"opaque photo as JPEG", tiled, false, true, true},
                          Case{"opaque photo with alpha kept", steep, false, false, false},
                          Case{"opaque photo as HEIC", tiled, false, false, true},
                          Case{"transparency kept", tiled, true, false, false},
                          Case{"transparency over white", steep, true, true, true},
                          Case{"single copy", single, true, false, false},
                          Case{"colour glyphs", emoji, false, true, true, 1},
                          Case{"turned", tiled, false, true, true, 0, true},
                          Case{"turned, transparency kept", steep, true, false, false, 0, true}}) {
        SCOPED_TRACE(c.name);
        const vips::VImage unturned = c.alpha ? withGradientAlpha(photo) : photo;
        // A turned picture is best read in tiles; the canvas still asks for whole rows.
        const vips::VImage picture =
            c.turned
                ? turnPicture(unturned, PixelMap::upright(6, unturned.width(), unturned.height()))
                : unturned;
        Canvas canvas(picture, c.overWhite, c.opaque, painterFor(picture, c.settings), {});
        const vips::VImage streamed = canvas.pixels().copy_memory();
        const vips::VImage whole = composedWhole(picture, c.overWhite, c.opaque, c.settings);
        ASSERT_EQ(streamed.bands(), c.opaque ? 3 : 4);
        ASSERT_EQ(whole.bands(), streamed.bands());
        const vips::VImage difference =
            (streamed.cast(VIPS_FORMAT_INT) - whole.cast(VIPS_FORMAT_INT)).abs();
        EXPECT_LE(difference.max(), c.tolerance);
        EXPECT_LT((difference > 0).bandor().avg() / 255, 0.005) << "differences are rare";
        EXPECT_GT((streamed != toSrgbRgba(picture).extract_band(
                                   0, vips::VImage::option()->set("n", streamed.bands())))
                      .bandor()
                      .avg(),
                  0.01)
            << "the watermark shows";
    }
}

// Turning through libvips' operations lands every pixel where the map sends it, for every
// orientation combined with every quarter turn.
TEST(Canvas, TurningMovesEveryPixelWhereTheMapSendsIt) {
    ensureVipsStarted();
    // Every pixel different: its column in red, its row in green.
    const vips::VImage index = vips::VImage::xyz(7, 5);
    const vips::VImage picture =
        vips::VImage::bandjoin({index[0], index[1], index[0] * 0 + 9, index[0] * 0 + 255})
            .cast(VIPS_FORMAT_UCHAR);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        for (long long turns = 0; turns < 4; ++turns) {
            SCOPED_TRACE(testing::Message()
                         << "orientation " << orientation << ", " << turns << " quarter turns");
            const PixelMap map = PixelMap::upright(orientation, 7, 5).turnedClockwise(turns);
            const vips::VImage turned = turnPicture(picture, map).copy_memory();
            const vips::VImage expected = remapPixels(picture, map);
            ASSERT_EQ(turned.width(), map.width);
            ASSERT_EQ(turned.height(), map.height);
            EXPECT_EQ((turned != expected).bandor().max(), 0);
        }
    }
}

TEST(Canvas, RefusesToDropTransparency) {
    ensureVipsStarted();
    const vips::VImage picture = withGradientAlpha(photoLike(16, 16));
    try {
        Canvas canvas(picture, false, true, painterFor(picture, WatermarkSettings()), {});
        ADD_FAILURE() << "no error";
    } catch (const WatermarkException& error) {
        EXPECT_EQ(error.error(), WatermarkError::renderFailed);
    }
}

// Reading the pixels fails when asked to stop or when the picture turns out to be damaged
// halfway; the canvas then tells which it was, so that neither is reported as the
// encoder's failure.
TEST(Canvas, TellsWhyReadingItFailed) {
    TemporaryDirectory folder;
    ensureVipsStarted();
    const vips::VImage photo = photoLike(300, 400);
    const std::string jpeg = encode(photo, "image/jpeg");
    {
        std::ofstream(folder / "truncated.jpg", std::ios::binary)
            << jpeg.substr(0, jpeg.size() / 2);
    }
    SourceDocument truncated = WatermarkEngine::inspect(folder / "truncated.jpg");
    const vips::VImage damaged =
        decodeStoredPicture(truncated, openSourcePicture(truncated), 300, 400).pixels;
    std::stop_source stopped;
    stopped.request_stop();

    Canvas cancelled(photo, true, true, painterFor(photo, WatermarkSettings()),
                     stopped.get_token());
    EXPECT_THROW(cancelled.pixels().copy_memory(), vips::VError);
    EXPECT_THROW(cancelled.throwIfFailed(WatermarkError::unreadable), CancellationError);

    Canvas broken(damaged, true, true, painterFor(damaged, WatermarkSettings()), {});
    EXPECT_THROW(broken.pixels().copy_memory(), vips::VError);
    try {
        broken.throwIfFailed(WatermarkError::unreadable);
        ADD_FAILURE() << "no error";
    } catch (const WatermarkException& error) {
        EXPECT_EQ(error.error(), WatermarkError::unreadable);
    }
    vips_error_clear();

    Canvas fine(photo, true, true, painterFor(photo, WatermarkSettings()), {});
    EXPECT_EQ(fine.pixels().copy_memory().width(), 300);
    EXPECT_NO_THROW(fine.throwIfFailed(WatermarkError::unreadable));
}

} // namespace
} // namespace quillary
