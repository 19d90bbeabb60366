#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/image/Composition.h"
#include "core/painting/DrawWatermark.h"
#include "core/pdf/PageRendering.h"
#include "core/platform/CanvasSpace.h"

namespace quillary {
namespace {

// The longest side of a preview, in pixels.
constexpr int previewSize = 1500;
constexpr double previewQuality = 0.95;

std::string previewPdfPage(const SourceDocument& source, long page,
                           const WatermarkSettings& settings, bool original) {
    Canvas canvas = renderPdfPage(source.url, page, previewSize);
    if (!original) {
        CairoContext context(cairo_create(canvas.surface()));
        useUpwardYAxis(context.get(), canvas.height());
        drawWatermark(context.get(), settings, false, canvas.width(), canvas.height());
        if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
            throw WatermarkException(WatermarkError::renderFailed);
    }
    // The page was painted on white, so the canvas is opaque.
    return encodeImage(std::move(canvas).release(true), "image/png", previewQuality);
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
