#include "core/image/Canvas.h"

#include "core/errors/Failure.h"
#include "core/image/PixelRows.h"
#include "core/platform/Vips.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace quillary {
namespace {

// round(value × alpha ÷ 255) without a division, as Cairo and pixman compute it.
inline std::uint32_t multiply(std::uint32_t value, std::uint32_t alpha) {
    std::uint32_t t = value * alpha + 128;
    return ((t >> 8) + t) >> 8;
}

void releaseSurface(VipsImage*, cairo_surface_t* surface) {
    cairo_surface_destroy(surface);
}

} // namespace

PixelMap PixelMap::upright(int orientation, int storedWidth, int storedHeight) {
    const int sw = storedWidth;
    const int sh = storedHeight;
    switch (orientation) {
    case 2: // mirrored left to right
        return {-1, 0, sw - 1, 0, 1, 0, sw, sh};
    case 3: // upside down
        return {-1, 0, sw - 1, 0, -1, sh - 1, sw, sh};
    case 4: // mirrored top to bottom
        return {1, 0, 0, 0, -1, sh - 1, sw, sh};
    case 5: // stored rows are the columns, left first
        return {0, 1, 0, 1, 0, 0, sh, sw};
    case 6: // stored rows are the columns, right first (a camera turned clockwise)
        return {0, -1, sh - 1, 1, 0, 0, sh, sw};
    case 7: // stored rows are the columns, right first, bottom up
        return {0, -1, sh - 1, -1, 0, sw - 1, sh, sw};
    case 8: // stored rows are the columns, left first, bottom up
        return {0, 1, 0, -1, 0, sw - 1, sh, sw};
    default:
        return {1, 0, 0, 0, 1, 0, sw, sh};
    }
}

PixelMap PixelMap::turnedClockwise(long long quarterTurns) const {
    if (quarterTurns < 1 || quarterTurns > 3)
        return *this;
    // One clockwise turn of a W × H picture: (x, y) goes to (H − 1 − y, x).
    PixelMap turned{-yx, -yy, height - 1 - y0, xx, xy, x0, height, width};
    return turned.turnedClockwise(quarterTurns - 1);
}

vips::VImage remapPixels(const vips::VImage& picture, const PixelMap& map) {
    std::size_t count = static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.height);
    if (picture.bands() != 4 || picture.format() != VIPS_FORMAT_UCHAR ||
        count !=
            static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.height()))
        throw WatermarkException(WatermarkError::renderFailed);
    // malloc'd, because the vips image takes the buffer over and releases it with free().
    std::unique_ptr<std::uint32_t, decltype(&std::free)> pixels(
        static_cast<std::uint32_t*>(std::malloc(count * 4)), &std::free);
    if (!pixels)
        throw std::bad_alloc();
    const std::ptrdiff_t columnStep = std::ptrdiff_t{map.yx} * map.width + map.xx;
    const std::ptrdiff_t rowStep = std::ptrdiff_t{map.yy} * map.width + map.xy;
    const std::ptrdiff_t origin = std::ptrdiff_t{map.y0} * map.width + map.x0;
    const int columns = picture.width();
    forEachPixelRow(picture, [&](int row, const unsigned char* source) {
        std::uint32_t* target = pixels.get() + origin + rowStep * row;
        for (int column = 0; column < columns; ++column, source += 4, target += columnStep)
            std::memcpy(target, source, 4); // the four samples move together, order kept
    });
    vips::VImage result = vips::VImage::new_from_memory_steal(pixels.get(), count * 4, map.width,
                                                              map.height, 4, VIPS_FORMAT_UCHAR);
    pixels.release();
    return result.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

Canvas::Canvas(int width, int height) : width_(width), height_(height) {
    if (width < 1 || height < 1)
        throw WatermarkException(WatermarkError::renderFailed);
    surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_stride(surface_.get()) != width * 4)
        throw WatermarkException(WatermarkError::renderFailed);
}

void Canvas::place(const vips::VImage& picture, const PixelMap& map, bool overWhite,
                   const std::stop_token& stop, WatermarkError onPictureFailure) {
    if (map.width != width_ || map.height != height_ || picture.bands() != 4 ||
        picture.format() != VIPS_FORMAT_UCHAR)
        throw WatermarkException(WatermarkError::renderFailed);
    cairo_surface_flush(surface_.get());
    auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface_.get()));
    // The destination index is linear in the stored column and row.
    const std::ptrdiff_t columnStep = std::ptrdiff_t{map.yx} * width_ + map.xx;
    const std::ptrdiff_t rowStep = std::ptrdiff_t{map.yy} * width_ + map.xy;
    const std::ptrdiff_t origin = std::ptrdiff_t{map.y0} * width_ + map.x0;
    const int columns = picture.width();

    withVips(onPictureFailure, [&] {
        forEachPixelRow(picture, [&](int row, const unsigned char* source) {
            throwIfCancelled(stop);
            std::uint32_t* target = pixels + origin + rowStep * row;
            for (int column = 0; column < columns; ++column, source += 4, target += columnStep) {
                std::uint32_t alpha = source[3];
                std::uint32_t red = multiply(source[0], alpha);
                std::uint32_t green = multiply(source[1], alpha);
                std::uint32_t blue = multiply(source[2], alpha);
                if (overWhite) { // premultiplied "over" onto opaque white
                    std::uint32_t white = 255 - alpha;
                    red += white;
                    green += white;
                    blue += white;
                    alpha = 255;
                }
                *target = alpha << 24 | red << 16 | green << 8 | blue;
            }
        });
    });
    cairo_surface_mark_dirty(surface_.get());
}

vips::VImage Canvas::release(bool opaque) && {
    cairo_surface_flush(surface_.get());
    return withVips(WatermarkError::renderFailed, [&] {
        unsigned char* data = cairo_image_surface_get_data(surface_.get());
        std::size_t size = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4;
        vips::VImage memory =
            vips::VImage::new_from_memory(data, size, width_, height_, 4, VIPS_FORMAT_UCHAR);
        // From here the vips image owns the surface and releases it when it closes.
        g_signal_connect(memory.get_image(), "postclose", G_CALLBACK(releaseSurface),
                         surface_.release());

        // Cairo keeps each pixel as a native-endian 32-bit word with alpha in the top byte.
        const bool little = std::endian::native == std::endian::little;
        vips::VImage red = memory[little ? 2 : 1];
        vips::VImage green = memory[little ? 1 : 2];
        vips::VImage blue = memory[little ? 0 : 3];
        vips::VImage alpha = memory[little ? 3 : 0];
        auto srgb = vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB);
        if (opaque)
            return vips::VImage::bandjoin({red, green, blue}).copy(srgb);
        // Dividing the alpha out gives floats; adding a half before the cast (which
        // truncates) rounds to the nearest value.
        vips::VImage rgba = vips::VImage::bandjoin({red, green, blue, alpha});
        return (rgba.unpremultiply(vips::VImage::option()->set("max_alpha", 255.0)) + 0.5)
            .cast(VIPS_FORMAT_UCHAR)
            .copy(srgb);
    });
}

} // namespace quillary
