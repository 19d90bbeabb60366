#include "core/image/Canvas.h"

#include "core/errors/Failure.h"
#include "core/image/MarkRegistration.h"
#include "core/image/PixelRows.h"
#include "core/platform/CairoHandles.h"
#include "core/platform/CanvasSpace.h"
#include "core/platform/Vips.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace quillary {
namespace {

// round(value × alpha ÷ 255) without a division, as Cairo and pixman compute it.
inline std::uint32_t multiply(std::uint32_t value, std::uint32_t alpha) {
    std::uint32_t t = value * alpha + 128;
    return ((t >> 8) + t) >> 8;
}

// Over opaque white, premultiplied: the colour plus the white left uncovered by its alpha.
inline std::uint32_t overWhitePixel(const unsigned char* source) {
    const std::uint32_t alpha = source[3];
    const std::uint32_t white = 255 - alpha;
    return 0xFF000000u | (multiply(source[0], alpha) + white) << 16 |
           (multiply(source[1], alpha) + white) << 8 | (multiply(source[2], alpha) + white);
}

inline std::uint32_t premultipliedPixel(const unsigned char* source) {
    const std::uint32_t alpha = source[3];
    return alpha << 24 | multiply(source[0], alpha) << 16 | multiply(source[1], alpha) << 8 |
           multiply(source[2], alpha);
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

vips::VImage remapPixels(const vips::VImage& picture, const PixelMap& map,
                         const std::stop_token& stop) {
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
        throwIfCancelled(stop);
        std::uint32_t* target = pixels.get() + origin + rowStep * row;
        for (int column = 0; column < columns; ++column, source += 4, target += columnStep)
            std::memcpy(target, source, 4); // the four samples move together, order kept
    });
    vips::VImage result = vips::VImage::new_from_memory_steal(pixels.get(), count * 4, map.width,
                                                              map.height, 4, VIPS_FORMAT_UCHAR);
    pixels.release();
    return result.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

vips::VImage turnPicture(const vips::VImage& picture, const PixelMap& map,
                         const std::stop_token& stop) {
    const auto rowBytes = static_cast<std::size_t>(VIPS_IMAGE_SIZEOF_LINE(picture.get_image()));
    const std::size_t size = rowBytes * static_cast<std::size_t>(picture.height());
    if (picture.format() != VIPS_FORMAT_UCHAR ||
        static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.height) !=
            static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.height()))
        throw WatermarkException(WatermarkError::renderFailed);
    // malloc'd, because the vips image takes the buffer over and releases it with free().
    std::unique_ptr<unsigned char, decltype(&std::free)> pixels(
        static_cast<unsigned char*>(std::malloc(size)), &std::free);
    if (!pixels)
        throw std::bad_alloc();
    forEachPixelRow(picture, [&](int row, const unsigned char* source) {
        throwIfCancelled(stop);
        std::memcpy(pixels.get() + rowBytes * static_cast<std::size_t>(row), source, rowBytes);
    });
    vips::VImage stored = vips::VImage::new_from_memory_steal(
        pixels.get(), size, picture.width(), picture.height(), picture.bands(), VIPS_FORMAT_UCHAR);
    pixels.release();

    // A map is a turn by a multiple of 90° and perhaps a mirror. Turning clockwise sends
    // (x, y) to (H − 1 − y, x); mirrors then give the signs the map asks for.
    vips::VImage turned = stored;
    int columnSign = map.xx; // how the destination column follows the stored column
    int rowSign = map.yy;    // how the destination row follows the stored row
    if (map.swapsAxes()) {
        turned = turned.rot(VIPS_ANGLE_D90);
        columnSign = -map.xy; // after the turn the column runs against the stored row
        rowSign = map.yx;     // and the row with the stored column
    }
    if (columnSign < 0)
        turned = turned.flip(VIPS_DIRECTION_HORIZONTAL);
    if (rowSign < 0)
        turned = turned.flip(VIPS_DIRECTION_VERTICAL);
    return turned.copy(vips::VImage::option()->set("interpretation", picture.interpretation()));
}

struct Canvas::Composition {
    vips::VImage picture;
    bool overWhite = false;
    bool opaque = false;
    std::shared_ptr<const WatermarkPainter> painter;
    std::stop_token stop;
    int height = 0;
    std::shared_ptr<const PictureMark> mark;
    std::unique_ptr<const MarkAxis> markColumns; // with a mark: its layout along a row
    // With a mark, the fingerprint's grid (fingerprintGridSize): each sampled row's
    // luminance summed over the sampled pixels of each grid column, written by the strip
    // that reads the row (the same sums again if a strip is read twice), and whether every
    // row was read whole. Every `sampleStep`-th row and column is sampled: a cell of a large
    // picture's grid still averages some 64 pixels or more, at a small part of the cost.
    int gridWidth = 0;
    int gridHeight = 0;
    int sampleStep = 1;
    std::vector<int> gridColumnOf; // of each pixel column
    std::vector<float> rowSums;    // height × gridWidth
    std::unique_ptr<std::atomic<bool>[]> rowsRead;
    std::atomic<bool> partRowRead{false};
    // Set by the strip that failed. The pixels' reader cannot rely on libvips to report
    // it: libvips 8.14's thread pool reads its error flag before its last workers have
    // finished, so a strip failing at the end of the picture can go unreported, its rows
    // left black (libvips warns "error in tile").
    std::atomic<bool> cancelled{false};
    std::atomic<bool> pictureFailed{false};
    std::atomic<bool> paintingFailed{false};
};

// One worker thread's state: its window on the picture and, for an opaque canvas handed out
// as RGB, the Cairo pixels of the strip it paints on.
struct Canvas::Strip {
    VipsRegion* picture = nullptr;
    std::vector<std::uint32_t> scratch;
};

namespace {

// The composed picture keeps its composition alive: libvips may hold the picture (in a
// pipeline, in a cache) after the canvas has gone.
using CompositionHolder = std::shared_ptr<void>;

void releaseHolder(VipsImage*, CompositionHolder* holder) {
    delete holder;
}

// One row of the picture as Cairo pixels: premultiplied, laid over white when asked.
void toCairoRow(const unsigned char* source, int bands, bool overWhite, int width,
                std::uint32_t* target) {
    if (bands == 3) { // opaque
        for (int x = 0; x < width; ++x, source += 3)
            target[x] = 0xFF000000u | std::uint32_t{source[0]} << 16 |
                        std::uint32_t{source[1]} << 8 | source[2];
    } else if (overWhite) {
        for (int x = 0; x < width; ++x, source += 4)
            target[x] = overWhitePixel(source);
    } else {
        for (int x = 0; x < width; ++x, source += 4)
            target[x] = premultipliedPixel(source);
    }
}

// One row of an opaque canvas as RGB.
void toRgbRow(const std::uint32_t* source, int width, unsigned char* target) {
    for (int x = 0; x < width; ++x, target += 3) {
        const std::uint32_t pixel = source[x];
        target[0] = static_cast<unsigned char>(pixel >> 16);
        target[1] = static_cast<unsigned char>(pixel >> 8);
        target[2] = static_cast<unsigned char>(pixel);
    }
}

// One row of Cairo pixels as RGBA with alpha not premultiplied, each colour rounded to the
// nearest: round(c × 255 ÷ a). Works in place: pixel x is read before its bytes are written.
void toRgbaRow(const std::uint32_t* source, int width, unsigned char* target) {
    for (int x = 0; x < width; ++x, target += 4) {
        const std::uint32_t pixel = source[x];
        const std::uint32_t alpha = pixel >> 24;
        auto unpremultiplied = [&](std::uint32_t value) {
            return static_cast<unsigned char>(alpha == 0 ? 0 : (value * 510 + alpha) / (2 * alpha));
        };
        target[0] = unpremultiplied((pixel >> 16) & 0xFF);
        target[1] = unpremultiplied((pixel >> 8) & 0xFF);
        target[2] = unpremultiplied(pixel & 0xFF);
        target[3] = static_cast<unsigned char>(alpha);
    }
}

} // namespace

Canvas::Canvas(const vips::VImage& picture, bool overWhite, bool opaque,
               std::shared_ptr<const WatermarkPainter> painter, std::stop_token stop,
               std::shared_ptr<const PictureMark> mark)
    : composition_(std::make_shared<Composition>()) {
    const int bands = picture.bands();
    if ((bands != 3 && bands != 4) || picture.format() != VIPS_FORMAT_UCHAR || !painter ||
        (opaque && bands == 4 && !overWhite))
        throw WatermarkException(WatermarkError::renderFailed);
    composition_->picture = picture;
    composition_->overWhite = overWhite;
    composition_->opaque = opaque;
    composition_->painter = std::move(painter);
    composition_->stop = std::move(stop);
    composition_->height = picture.height();
    if (mark) {
        composition_->markColumns = std::make_unique<const MarkAxis>(picture.width());
        composition_->mark = std::move(mark);
        const auto [columns, rows] = fingerprintGridSize(picture.width(), picture.height());
        composition_->gridWidth = columns;
        composition_->gridHeight = rows;
        composition_->sampleStep =
            std::max(1, std::min(picture.width() / columns, picture.height() / rows) / 8);
        composition_->gridColumnOf.resize(static_cast<std::size_t>(picture.width()));
        for (int x = 0; x < picture.width(); ++x)
            composition_->gridColumnOf[static_cast<std::size_t>(x)] =
                static_cast<int>(static_cast<std::int64_t>(x) * columns / picture.width());
        composition_->rowSums.assign(
            static_cast<std::size_t>(picture.height()) * static_cast<std::size_t>(columns), 0);
        composition_->rowsRead =
            std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(picture.height()));
    }

    pixels_ = withVips(WatermarkError::renderFailed, [&] {
        vips::VImage composed(vips_image_new());
        VipsImage* out = composed.get_image();
        // Strips of whole rows: the order in which encoders ask for pixels, and the shape a
        // sequentially decoded picture gives cheaply.
        if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_THINSTRIP, picture.get_image(), nullptr) !=
            0)
            throw vips::VError();
        // Whole rows even when the picture prefers tiles (a turned one): Cairo's antialiasing
        // of an outline cut at a tile's left or right edge can differ by a level from that of
        // the whole canvas; cut at the top and bottom of a strip it does not.
        out->dhint = VIPS_DEMAND_STYLE_THINSTRIP;
        out->Bands = opaque ? 3 : 4;
        // An opaque canvas comes out as RGB, any other as RGBA, alpha not premultiplied: each
        // strip's Cairo pixels are converted where they were painted. (libvips' own
        // unpremultiply works in floating point, and each step of it held a buffer four times
        // the strip's size.)
        out->Type = VIPS_INTERPRETATION_sRGB;
        g_signal_connect(out, "postclose", G_CALLBACK(releaseHolder),
                         new CompositionHolder(composition_));
        if (vips_image_generate(out, &Canvas::startStrip, &Canvas::generate, &Canvas::stopStrip,
                                composition_->picture.get_image(), composition_.get()) != 0)
            throw vips::VError();
        return composed;
    });
}

void* Canvas::startStrip(VipsImage*, void* picture, void*) {
    auto strip = std::make_unique<Strip>();
    strip->picture = vips_region_new(static_cast<VipsImage*>(picture));
    return strip->picture ? strip.release() : nullptr;
}

int Canvas::stopStrip(void* data, void*, void*) {
    std::unique_ptr<Strip> strip(static_cast<Strip*>(data));
    g_object_unref(strip->picture);
    return 0;
}

// Runs on libvips' worker threads, several strips at once: nothing may throw out of here.
int Canvas::generate(VipsRegion* out, void* data, void*, void* compositionData, gboolean*) {
    auto* strip = static_cast<Strip*>(data);
    auto* composition = static_cast<Composition*>(compositionData);
    const VipsRect area = out->valid;
    if (composition->stop.stop_requested()) {
        composition->cancelled = true;
        vips_error("canvas", "%s", "cancelled");
        return -1;
    }
    if (vips_region_prepare(strip->picture, &area) != 0) {
        composition->pictureFailed = true;
        return -1;
    }
    try {
        // Cairo pixels go straight into the output, or into the strip's scratch rows when
        // the output is RGB.
        std::uint32_t* cairoPixels = nullptr;
        std::size_t cairoStride = 0; // in pixels
        if (composition->opaque) {
            strip->scratch.resize(static_cast<std::size_t>(area.width) *
                                  static_cast<std::size_t>(area.height));
            cairoPixels = strip->scratch.data();
            cairoStride = static_cast<std::size_t>(area.width);
        } else {
            cairoPixels =
                reinterpret_cast<std::uint32_t*>(VIPS_REGION_ADDR(out, area.left, area.top));
            cairoStride = VIPS_REGION_LSKIP(out) / 4;
        }
        const int bands = composition->picture.bands();
        for (int row = 0; row < area.height; ++row)
            toCairoRow(VIPS_REGION_ADDR(strip->picture, area.left, area.top + row), bands,
                       composition->overWhite, area.width,
                       cairoPixels + cairoStride * static_cast<std::size_t>(row));
        if (composition->mark)
            measureFingerprintRows(*composition, area, cairoPixels, cairoStride);

        // The strip as a piece of the canvas: the watermark's coordinates are the whole
        // canvas's, moved up by the rows above the strip.
        CairoSurface surface(cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(cairoPixels), CAIRO_FORMAT_ARGB32, area.width,
            area.height, static_cast<int>(cairoStride * 4)));
        // A device offset rather than a translation: Cairo then maps every copy, and the
        // colour-glyph bitmap's samples, exactly as on the whole canvas.
        cairo_surface_set_device_offset(surface.get(), -area.left, -area.top);
        CairoContext context(cairo_create(surface.get()));
        useUpwardYAxis(context.get(), composition->height);
        composition->painter->paint(context.get());
        cairo_surface_flush(surface.get());
        if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
            composition->paintingFailed = true;
            vips_error("canvas", "%s", "the watermark could not be painted");
            return -1;
        }

        if (composition->mark) {
            for (int row = 0; row < area.height; ++row)
                addMarkToRow(*composition->mark, *composition->markColumns, area.left,
                             area.top + row, composition->height,
                             cairoPixels + cairoStride * static_cast<std::size_t>(row), area.width);
        }
        for (int row = 0; row < area.height; ++row) {
            const std::uint32_t* painted =
                cairoPixels + cairoStride * static_cast<std::size_t>(row);
            auto* target = static_cast<unsigned char*>(
                static_cast<void*>(VIPS_REGION_ADDR(out, area.left, area.top + row)));
            if (composition->opaque)
                toRgbRow(painted, area.width, target);
            else
                toRgbaRow(painted, area.width, target);
        }
        return 0;
    } catch (...) { // no memory for the scratch rows or a copy's path
        composition->paintingFailed = true;
        vips_error("canvas", "%s", "out of memory");
        return -1;
    }
}

void Canvas::measureFingerprintRows(Composition& composition, const VipsRect& area,
                                    const std::uint32_t* pixels, std::size_t stride) {
    if (area.left != 0 || area.width != composition.picture.width()) {
        composition.partRowRead = true;
        return;
    }
    const auto columns = static_cast<std::size_t>(composition.gridWidth);
    const int step = composition.sampleStep;
    std::vector<double> sums(columns);
    for (int row = 0; row < area.height; ++row) {
        const auto at = static_cast<std::size_t>(area.top + row);
        if ((area.top + row) % step != 0) {
            composition.rowsRead[at] = true;
            continue;
        }
        std::fill(sums.begin(), sums.end(), 0.0);
        const std::uint32_t* pixel = pixels + stride * static_cast<std::size_t>(row);
        for (int x = 0; x < area.width; x += step) {
            // The luminance over white of a premultiplied pixel.
            const std::uint32_t value = pixel[x];
            sums[static_cast<std::size_t>(composition.gridColumnOf[static_cast<std::size_t>(x)])] +=
                0.299 * ((value >> 16) & 0xFF) + 0.587 * ((value >> 8) & 0xFF) +
                0.114 * (value & 0xFF) + (255 - (value >> 24));
        }
        std::copy(sums.begin(), sums.end(),
                  composition.rowSums.begin() + static_cast<std::ptrdiff_t>(at * columns));
        composition.rowsRead[at] = true;
    }
}

std::string Canvas::fingerprint() const {
    const Composition& composition = *composition_;
    if (!composition.mark || composition.partRowRead)
        return {};
    const int width = composition.picture.width();
    const int height = composition.height;
    for (int row = 0; row < height; ++row)
        if (!composition.rowsRead[static_cast<std::size_t>(row)])
            return {};
    const auto columns = static_cast<std::size_t>(composition.gridWidth);
    const int rows = composition.gridHeight;
    const int step = composition.sampleStep;
    std::vector<double> pixelsIn(columns); // sampled pixels of a row in each grid column
    for (int x = 0; x < width; x += step)
        ++pixelsIn[static_cast<std::size_t>(composition.gridColumnOf[static_cast<std::size_t>(x)])];
    std::vector<float> levels(columns * static_cast<std::size_t>(rows));
    for (int gridRow = 0; gridRow < rows; ++gridRow) {
        const auto first =
            static_cast<std::size_t>(static_cast<std::int64_t>(gridRow) * height / rows);
        const auto end =
            static_cast<std::size_t>(static_cast<std::int64_t>(gridRow + 1) * height / rows);
        std::size_t sampledRows = 0;
        for (std::size_t row = first; row < end; ++row)
            sampledRows += row % static_cast<std::size_t>(step) == 0 ? 1 : 0;
        for (std::size_t column = 0; column < columns; ++column) {
            double sum = 0;
            for (std::size_t row = first; row < end; ++row)
                sum += composition.rowSums[row * columns + column];
            const double count = pixelsIn[column] * static_cast<double>(sampledRows);
            levels[static_cast<std::size_t>(gridRow) * columns + column] =
                count > 0 ? static_cast<float>(sum / count) : 255.0f;
        }
    }
    try {
        return fingerprintOf(width, height, levels);
    } catch (...) {
        return {}; // the caller makes one from the file
    }
}

void Canvas::throwIfFailed(WatermarkError onPictureFailure) const {
    if (composition_->cancelled)
        throw CancellationError();
    if (composition_->pictureFailed)
        throw WatermarkException(onPictureFailure);
    if (composition_->paintingFailed)
        throw WatermarkException(WatermarkError::renderFailed);
}

} // namespace quillary
