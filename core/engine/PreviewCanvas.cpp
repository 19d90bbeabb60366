#include "core/engine/PreviewCanvas.h"

#include "core/errors/Failure.h"
#include "core/image/Composition.h"
#include "core/painting/DrawWatermark.h"
#include "core/pdf/PageRendering.h"
#include "core/platform/CairoHandles.h"
#include "core/platform/CanvasSpace.h"
#include "core/platform/Vips.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <thread>
#include <vector>

namespace quillary {

struct PreviewCanvas::Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> words; ///< width × height, premultiplied 0xAARRGGBB
    /// A picture's canvas keeps its 8-bit RGBA pixels (alpha not premultiplied) for shaped().
    std::optional<vips::VImage> picture;
};

namespace {

// round(value × alpha ÷ 255) without a division, as Cairo and pixman compute it.
inline std::uint32_t multiply(std::uint32_t value, std::uint32_t alpha) {
    std::uint32_t t = value * alpha + 128;
    return ((t >> 8) + t) >> 8;
}

// One RGBA pixel as Cairo keeps it: premultiplied, or over opaque white (the colour plus the
// white its alpha leaves uncovered).
inline std::uint32_t cairoPixel(const unsigned char* rgba, bool overWhite) {
    const std::uint32_t alpha = rgba[3];
    const std::uint32_t red = multiply(rgba[0], alpha);
    const std::uint32_t green = multiply(rgba[1], alpha);
    const std::uint32_t blue = multiply(rgba[2], alpha);
    if (!overWhite)
        return alpha << 24 | red << 16 | green << 8 | blue;
    const std::uint32_t white = 255 - alpha;
    return 0xFF000000u | (red + white) << 16 | (green + white) << 8 | (blue + white);
}

// An 8-bit RGBA picture in memory as Cairo pixels.
std::vector<std::uint32_t> cairoWords(const vips::VImage& rgba, bool overWhite) {
    std::size_t size = 0;
    void* memory = withVips(WatermarkError::renderFailed, [&] { return rgba.write_to_memory(&size); });
    std::unique_ptr<void, decltype(&g_free)> owned(memory, &g_free);
    const std::size_t count =
        static_cast<std::size_t>(rgba.width()) * static_cast<std::size_t>(rgba.height());
    if (rgba.bands() != 4 || size != count * 4)
        throw WatermarkException(WatermarkError::renderFailed);
    std::vector<std::uint32_t> words(count);
    const auto* samples = static_cast<const unsigned char*>(memory);
    for (std::size_t i = 0; i < count; ++i, samples += 4)
        words[i] = cairoPixel(samples, overWhite);
    return words;
}

} // namespace

std::optional<PreviewShape> PreviewShape::of(const SourceDocument& source,
                                             const ImageExportOptions& options,
                                             ImageFormat format, std::int64_t maxPixelSize) {
    if (source.isPDF || !options.isValid() || maxPixelSize < 1)
        return std::nullopt;
    try {
        const Size output = options.outputSize(source.size);
        const std::string type = contentType(options.outputFormat(format, source), source);
        const double scale =
            std::min(1.0, static_cast<double>(maxPixelSize) / std::max(output.width, output.height));
        PreviewShape shape;
        shape.quarterTurns = options.quarterTurns;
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
    cairo_surface_flush(surface.get());
    auto pixels = std::make_shared<Pixels>();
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
    vips::VImage upright = loadImage(source, maxPixelSize, stop);
    throwIfCancelled(stop);
    auto pixels = std::make_shared<Pixels>();
    pixels->width = upright.width();
    pixels->height = upright.height();
    pixels->words = cairoWords(upright, false);
    pixels->picture = std::move(upright);
    return PreviewCanvas(std::move(pixels));
}

PreviewCanvas PreviewCanvas::shaped(const PreviewShape& shape) const {
    if (!pixels_->picture)
        throw WatermarkException(WatermarkError::renderFailed);
    vips::VImage laidOut =
        resampleImage(*pixels_->picture, shape.quarterTurns, shape.width, shape.height);
    auto pixels = std::make_shared<Pixels>();
    pixels->width = laidOut.width();
    pixels->height = laidOut.height();
    pixels->words = cairoWords(laidOut, shape.overWhite);
    // A shaped canvas is not shaped again: the picture stays with the canvas it came from.
    return PreviewCanvas(std::move(pixels));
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
    if (settings == nullptr || !settings->isValid() || width == 0 || height == 0)
        return;

    // Cairo draws into the caller's memory only with a stride it accepts for the width.
    if (stride % 4 != 0 || stride > std::numeric_limits<int>::max())
        throw WatermarkException(WatermarkError::renderFailed);

    // The text is laid out once; the copies are filled in strips of whole rows, one per
    // processor, which gives the very pixels of filling the whole canvas at once.
    const WatermarkPainter painter(*settings, width, height);
    const int strips = static_cast<int>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1,
                                                             static_cast<unsigned>(std::max(1, height / 64))));
    const int rowsPerStrip = (height + strips - 1) / strips;
    auto paintStrip = [&](int top) {
        const int rows = std::min(rowsPerStrip, height - top);
        CairoSurface surface(cairo_image_surface_create_for_data(
            target + stride * top, CAIRO_FORMAT_ARGB32, width, rows, static_cast<int>(stride)));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            return false;
        CairoContext context(cairo_create(surface.get()));
        cairo_translate(context.get(), 0, -top);
        useUpwardYAxis(context.get(), height);
        painter.paint(context.get());
        const bool painted = cairo_status(context.get()) == CAIRO_STATUS_SUCCESS;
        context.reset();
        cairo_surface_flush(surface.get());
        return painted;
    };
    std::vector<std::future<bool>> others;
    for (int top = rowsPerStrip; top < height; top += rowsPerStrip)
        others.push_back(std::async(std::launch::async, paintStrip, top));
    bool painted = paintStrip(0);
    for (std::future<bool>& other : others)
        painted = other.get() && painted;
    if (!painted)
        throw WatermarkException(WatermarkError::renderFailed);
}

} // namespace quillary
