/*
 * Splits a live preview into slow work done once and quick work repeated whenever the settings
 * change. A PDF page or picture becomes a shared pixel buffer that is not altered afterwards; for
 * a picture, a second buffer can be derived in the shape the export options give. Painting copies
 * a buffer into the caller's memory and draws the watermark there, in parallel strips. Buffer rows
 * are packed without padding while surfaces and targets have their own stride, hence the copying
 * row by row.
 */
#include "core/engine/PreviewCanvas.h"

#include "core/errors/Failure.h"
#include "core/image/PicturePipeline.h"
#include "core/painting/DrawWatermark.h"
#include "core/pdf/PageRendering.h"
#include "core/platform/CairoHandles.h"
#include "core/platform/CanvasSpace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <thread>
#include <vector>

namespace quillary {

std::optional<PreviewShape> PreviewShape::of(const SourceDocument& source,
                                             const ImageExportOptions& options,
                                             ImageFormat format, std::int64_t maxPixelSize) {
    if (source.isPDF || !options.isValid() || maxPixelSize < 1)
        return std::nullopt;
    try {
        const Size output = options.outputSize(source.size);
        // Looked up before the shape is built, so that a format that cannot be written ends in the
        // catch below and gives no shape.
        const std::string type = contentType(options.outputFormat(format, source), source);
        // With a limit of 1500, an output of 4000 × 3000 gives 0.375 and so 1500 × 1125; one of
        // 800 × 600 would give 1.875 and is held at 1.
        const double scale =
            std::min(1.0, static_cast<double>(maxPixelSize) / std::max(output.width, output.height));
        PreviewShape shape;
        shape.quarterTurns = options.quarterTurns;
        // A thin output can round to nothing: 10000 × 2 at a limit of 1500 has a short side of
        // 0.3, which is raised to 1.
        shape.width = std::max(1, static_cast<int>(std::lround(output.width * scale)));
        shape.height = std::max(1, static_cast<int>(std::lround(output.height * scale)));
        shape.overWhite = type == "image/jpeg" || type == "image/bmp";
        return shape;
    } catch (const WatermarkException&) {
        return std::nullopt;
    }
}

PreviewCanvas PreviewCanvas::pdfPage(const SourceDocument& source, long page, int maxPixelSize,
                                     const std::stop_token& stop) {
    throwIfCancelled(stop);
    CairoSurface surface = renderPdfPage(source.url, page, maxPixelSize);
    // Cairo requires a flush before its pixels are read directly.
    cairo_surface_flush(surface.get());
    auto pixels = std::make_shared<PreviewPixels>();
    pixels->width = cairo_image_surface_get_width(surface.get());
    pixels->height = cairo_image_surface_get_height(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    if (data == nullptr)
        throw WatermarkException(WatermarkError::renderFailed);
    const auto width = static_cast<std::size_t>(pixels->width);
    pixels->words.resize(width * static_cast<std::size_t>(pixels->height));
    for (int y = 0; y < pixels->height; ++y)
        std::memcpy(pixels->words.data() + width * static_cast<std::size_t>(y),
                    data + static_cast<std::ptrdiff_t>(stride) * y, width * 4);
    return PreviewCanvas(std::move(pixels));
}

PreviewCanvas PreviewCanvas::picture(const SourceDocument& source, std::int64_t maxPixelSize,
                                     const std::stop_token& stop) {
    return PreviewCanvas(std::make_shared<const PreviewPixels>(
        picturePipeline().previewPixels(source, maxPixelSize, stop)));
}

PreviewCanvas PreviewCanvas::shaped(const PreviewShape& shape) const {
    // Only a canvas that kept its decoded picture can be reshaped; pdfPage stores none.
    if (!pixels_->picture)
        throw WatermarkException(WatermarkError::renderFailed);
    return PreviewCanvas(
        std::make_shared<const PreviewPixels>(picturePipeline().shapedPixels(*pixels_->picture, shape)));
}

int PreviewCanvas::width() const { return pixels_->width; }

int PreviewCanvas::height() const { return pixels_->height; }

void PreviewCanvas::paint(const WatermarkSettings* settings, unsigned char* target,
                          std::ptrdiff_t stride) const {
    const int width = pixels_->width;
    const int height = pixels_->height;
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    if (stride < static_cast<std::ptrdiff_t>(rowBytes))
        throw WatermarkException(WatermarkError::renderFailed);
    for (int y = 0; y < height; ++y)
        std::memcpy(target + stride * y, pixels_->words.data() + static_cast<std::size_t>(width) * static_cast<std::size_t>(y), rowBytes);
    // The copy is already made, so the target holds the bare canvas on this return.
    if (settings == nullptr || !settings->isValid() || width == 0 || height == 0)
        return;

    // Cairo draws into the caller's memory only with a stride it accepts for the width.
    if (stride % 4 != 0 || stride > std::numeric_limits<int>::max())
        throw WatermarkException(WatermarkError::renderFailed);

    // The text is laid out once; the copies are filled in strips of whole rows, one per
    // processor, which gives the very pixels of filling the whole canvas at once.
    const WatermarkPainter painter(*settings, width, height);
    // Strips have at least 64 rows unless the canvas is lower: 1000 rows allow at most 15. An
    // unknown processor count is reported as 0 and becomes 1.
    const int strips = static_cast<int>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1,
                                                             static_cast<unsigned>(std::max(1, height / 64))));
    // Rounded up so that no row is left over: 1000 rows in 6 strips give five of 167 and a last
    // one of 165.
    const int rowsPerStrip = (height + strips - 1) / strips;
    auto paintStrip = [&](int top) {
        const int rows = std::min(rowsPerStrip, height - top);
        // The surface borrows the caller's memory. Strips share no rows, so the threads need no
        // lock.
        CairoSurface surface(cairo_image_surface_create_for_data(
            target + stride * top, CAIRO_FORMAT_ARGB32, width, rows, static_cast<int>(stride)));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            return false;
        CairoContext context(cairo_create(surface.get()));
        // Shifting by the strip's top and flipping with the full height keeps the whole canvas's
        // coordinates, so copies crossing a strip's edge join up.
        cairo_translate(context.get(), 0, -top);
        useUpwardYAxis(context.get(), height);
        painter.paint(context.get());
        // Read before the context is released, which must happen before the flush.
        const bool painted = cairo_status(context.get()) == CAIRO_STATUS_SUCCESS;
        context.reset();
        cairo_surface_flush(surface.get());
        return painted;
    };
    std::vector<std::future<bool>> others;
    // Starts at the second strip, as the calling thread paints the first; with a single strip no
    // thread is started.
    for (int top = rowsPerStrip; top < height; top += rowsPerStrip)
        others.push_back(std::async(std::launch::async, paintStrip, top));
    bool painted = paintStrip(0);
    // get() stands before && so that every strip is waited for even after one has failed; the
    // other order would skip it.
    for (std::future<bool>& other : others)
        painted = other.get() && painted;
    if (!painted)
        throw WatermarkException(WatermarkError::renderFailed);
}

} // namespace quillary
