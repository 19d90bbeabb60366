#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/image/Composition.h"
#include "core/painting/DrawWatermark.h"
#include "core/pdf/PageRendering.h"
#include "core/platform/CanvasSpace.h"
#include "core/platform/Vips.h"

#include <glib.h>
#include <vector>

namespace quillary {
namespace {

// The longest side of a preview, in pixels.
constexpr int previewSize = 1500;
constexpr double previewQuality = 0.95;

// The pixels of an opaque ARGB32 surface as an 8-bit sRGB picture of 3 bands that reads the
// surface's memory (which must outlive it). Opaque pixels are the same premultiplied or not.
vips::VImage opaquePixels(cairo_surface_t* surface) {
    ensureVipsStarted();
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    vips::VImage words =
        vips::VImage::new_from_memory(cairo_image_surface_get_data(surface),
                                      static_cast<size_t>(stride) * static_cast<size_t>(height),
                                      stride / 4, height, 4, VIPS_FORMAT_UCHAR);
    // Each pixel is one native-endian 32-bit word 0xAARRGGBB.
    const bool littleEndian = G_BYTE_ORDER == G_LITTLE_ENDIAN;
    vips::VImage red = words.extract_band(littleEndian ? 2 : 1);
    vips::VImage green = words.extract_band(littleEndian ? 1 : 2);
    vips::VImage blue = words.extract_band(littleEndian ? 0 : 3);
    // The static bandjoin: `red.bandjoin({green, blue})` would pick the static overload too,
    // silently dropping red and handing on two bands that read as grey with alpha.
    return vips::VImage::bandjoin(std::vector<vips::VImage>{red, green, blue})
        .crop(0, 0, width, height)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::string previewPdfPage(const SourceDocument& source, long page,
                           const WatermarkSettings& settings, bool original) {
    CairoSurface surface = renderPdfPage(source.url, page, previewSize);
    if (!original) {
        const int width = cairo_image_surface_get_width(surface.get());
        const int height = cairo_image_surface_get_height(surface.get());
        CairoContext context(cairo_create(surface.get()));
        useUpwardYAxis(context.get(), height);
        drawWatermark(context.get(), settings, false, width, height);
        if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
            throw WatermarkException(WatermarkError::renderFailed);
        context.reset();
        cairo_surface_flush(surface.get());
    }
    // The page was painted on white, so the surface is opaque.
    try {
        return encodeImage(opaquePixels(surface.get()), "image/png", previewQuality);
    } catch (const vips::VError&) {
        throw WatermarkException(WatermarkError::renderFailed);
    }
}

} // namespace

std::string WatermarkEngine::preview(const SourceDocument& source, long page,
                                     const WatermarkSettings& settings, bool original,
                                     const ImageExportOptions& imageOptions, ImageFormat format,
                                     const std::stop_token& stop) {
    throwIfCancelled(stop);
    if (source.isPDF)
        return previewPdfPage(source, page, settings, original);
    if (original)
        return encodeImage(loadImage(source, previewSize, stop), "image/png", previewQuality);
    EncodedImage encoded = renderImage(source, settings, format, imageOptions, stop);
    return PreparedImage(std::move(encoded.data), encoded.size).thumbnail(previewSize, stop);
}

} // namespace quillary
