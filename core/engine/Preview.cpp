/*
 * Makes the preview pane's PNG afresh on each call, by one of three routes. A PDF page is rendered
 * small and the watermark painted straight onto that bitmap. An untouched picture is only decoded
 * and reduced. A watermarked picture goes through the whole export first, and its encoded bytes
 * are then reduced, so the effects of format and compression show.
 */
#include "core/engine/CopyFields.h"
#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/image/PicturePipeline.h"
#include "core/painting/DrawWatermark.h"
#include "core/pdf/PageRendering.h"
#include "core/platform/CanvasSpace.h"

namespace quillary {
namespace {

// The longest side of a preview, in pixels.
constexpr int previewSize = 1500;
constexpr double previewQuality = 0.95;

std::string previewPdfPage(const SourceDocument& source, long page, const WatermarkSettings& typed,
                           bool original, const CopyContext& copy) {
    // Invalid settings show the page without a watermark, judged on the text as typed.
    const WatermarkSettings settings = WatermarkEngine::paintedSettings(source, page, typed, copy);
    CairoSurface surface = renderPdfPage(source.url, page, previewSize);
    if (!original) {
        // The watermark is laid out for the bitmap's real size, which is rarely square: a page
        // twice as tall as wide gives about 750 × 1500.
        const int width = cairo_image_surface_get_width(surface.get());
        const int height = cairo_image_surface_get_height(surface.get());
        CairoContext context(cairo_create(surface.get()));
        useUpwardYAxis(context.get(), height);
        drawWatermark(context.get(), settings, false, width, height);
        // Cairo errors stick to the context, so this one check covers its creation and every
        // drawing call.
        if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
            throw WatermarkException(WatermarkError::renderFailed);
        context.reset();
        cairo_surface_flush(surface.get());
    }
    // The page was painted on white, so the surface is opaque.
    return picturePipeline().surfacePng(surface.get(), previewQuality);
}

} // namespace

std::string WatermarkEngine::preview(const SourceDocument& source, long page,
                                     const WatermarkSettings& settings, bool original,
                                     const ImageExportOptions& imageOptions, ImageFormat format,
                                     const std::stop_token& stop, const CopyContext& copy) {
    throwIfCancelled(stop);
    if (source.isPDF)
        return previewPdfPage(source, page, settings, original, copy);
    const PicturePipeline& pictures = picturePipeline();
    if (original)
        return pictures.originalPng(source, previewSize, previewQuality, stop);
    // Checked after the return above, so the untouched picture can be shown even while the
    // settings are invalid.
    if (!settings.isValid())
        throw WatermarkException(WatermarkError::invalidSettings);
    EncodedImage encoded = pictures.render(
        source, filledIn(settings, copyFieldValues(source, copy)), format, imageOptions, stop);
    // The reduction comes last: an export of 6000 × 4000 is shown at 1500 × 1000.
    return pictures.thumbnailPng(encoded.data, previewSize, previewQuality, stop);
}

} // namespace quillary
