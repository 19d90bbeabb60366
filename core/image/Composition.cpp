#include "core/image/Composition.h"

#include "core/errors/Failure.h"
#include "core/image/Canvas.h"
#include "core/image/PictureDecoding.h"
#include "core/painting/DrawWatermark.h"
#include "core/platform/CanvasSpace.h"
#include "core/platform/Vips.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace quillary {
namespace {

constexpr double sideLimit = 30000;
constexpr double pixelLimit = 100'000'000;

bool codesAlphaSeparately(const std::string& type) {
    return type == "image/heic" || type == "image/heif" || type == "image/avif";
}

bool swapsAxes(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

// The picture's stored size: values that are missing or not positive count as 1.
std::pair<int, int> storedSize(const ImageHeader& header) {
    return {std::max(header.width, 1), std::max(header.height, 1)};
}

} // namespace

vips::VImage loadImage(const SourceDocument& source, std::optional<std::int64_t> maxPixelSize,
                       const std::stop_token& stop) {
    ImageHeader header = openSourcePicture(source);
    auto [width, height] = storedSize(header);
    const double longer = std::max(width, height);
    const double limit = maxPixelSize ? static_cast<double>(*maxPixelSize) : longer;
    if (limit < 1)
        throw WatermarkException(WatermarkError::renderFailed);
    const double scale = std::min(1.0, limit / longer);
    const int scaledWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
    const int scaledHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
    if (static_cast<double>(scaledWidth) * scaledHeight > pixelLimit)
        throw WatermarkException(WatermarkError::invalidImageOptions);

    throwIfCancelled(stop);
    vips::VImage stored = decodeStoredPicture(source, header, scaledWidth, scaledHeight).pixels;
    const int orientation = header.orientation.value_or(1);
    return withVips(WatermarkError::unreadable, [&] {
        return remapPixels(toSrgbRgba(stored),
                           PixelMap::upright(orientation, scaledWidth, scaledHeight), stop);
    });
}

vips::VImage resampleImage(const vips::VImage& image, std::int64_t quarterTurns, double width,
                           double height) {
    if (!(width >= 1 && width <= sideLimit && height >= 1 && height <= sideLimit &&
          width * height <= pixelLimit))
        throw WatermarkException(WatermarkError::invalidImageOptions);
    const int targetWidth = static_cast<int>(width);
    const int targetHeight = static_cast<int>(height);
    const bool odd = quarterTurns == 1 || quarterTurns == 3;
    // Scaling before turning gives the same pixels as turning first and touches fewer.
    const int scaledWidth = odd ? targetHeight : targetWidth;
    const int scaledHeight = odd ? targetWidth : targetHeight;
    return withVips(WatermarkError::invalidImageOptions, [&] {
        vips::VImage scaled = toSrgbRgba(image);
        if (scaled.width() != scaledWidth || scaled.height() != scaledHeight)
            // The thumbnail operation scales with premultiplied alpha, so transparent pixels
            // do not darken their neighbours.
            scaled = scaled.thumbnail_image(scaledWidth, vips::VImage::option()
                                                             ->set("height", scaledHeight)
                                                             ->set("size", VIPS_SIZE_FORCE)
                                                             ->set("no_rotate", true));
        return remapPixels(
            scaled, PixelMap::upright(1, scaledWidth, scaledHeight).turnedClockwise(quarterTurns));
    });
}

EncodedImage renderImage(const SourceDocument& source, const WatermarkSettings& settings,
                         ImageFormat format, const ImageExportOptions& options,
                         const std::stop_token& stop, std::shared_ptr<const PictureMark> mark) {
    if (source.isPDF)
        throw WatermarkException(WatermarkError::unreadable);
    if (!settings.isValid())
        throw WatermarkException(WatermarkError::invalidSettings);
    throwIfCancelled(stop);

    const ImageFormat written = options.outputFormat(format, source);
    const std::string type = contentType(written, source);
    const Size output = options.outputSize(source.size);
    const int width = static_cast<int>(output.width);
    const int height = static_cast<int>(output.height);

    // The picture is decoded straight to the size it takes before turning, in its stored
    // orientation; orientation and quarter turns are then applied together, exactly.
    ImageHeader header = openSourcePicture(source);
    const int orientation = header.orientation.value_or(1);
    const bool odd = options.quarterTurns == 1 || options.quarterTurns == 3;
    const bool swap = swapsAxes(orientation) != odd;
    const int storedWidth = swap ? height : width;
    const int storedHeight = swap ? width : height;
    DecodedPicture decoded = decodeStoredPicture(source, header, storedWidth, storedHeight);
    throwIfCancelled(stop);

    const PixelMap map = PixelMap::upright(orientation, storedWidth, storedHeight)
                             .turnedClockwise(options.quarterTurns);
    // A picture shown as stored streams from the file to the encoder. A turned one is read
    // into memory first: its rows come from the file's columns.
    vips::VImage upright = decoded.pixels;
    if (!(map == PixelMap::upright(1, storedWidth, storedHeight)))
        upright = withVips(WatermarkError::unreadable,
                           [&] { return turnPicture(decoded.pixels, map, stop); });

    // JPEG and BMP have no transparency: white goes under the picture.
    const bool overWhite = type == "image/jpeg" || type == "image/bmp";
    // An opaque picture stays opaque under the watermark. HEIF-family files code an alpha
    // channel as a second picture, which would nearly double the encoding time for nothing.
    const bool opaque = overWhite || (decoded.opaque && codesAlphaSeparately(type));
    Canvas canvas(upright, overWhite, opaque,
                  std::make_shared<const WatermarkPainter>(settings, map.width, map.height), stop,
                  std::move(mark));
    try {
        vips::VImage composed = canvas.pixels();
        // A size limit may take many encodings: compose once, then encode from memory.
        if (options.byteLimit(source.fileSize)) {
            composed =
                withVips(WatermarkError::renderFailed, [&] { return composed.copy_memory(); });
            canvas.throwIfFailed(WatermarkError::unreadable);
        }
        EncodedImage encoded = encodeWithinLimit(
            composed, type, options, supportsQuality(written, source), source.fileSize, stop);
        // An encoder can succeed over a strip that failed (see Canvas::throwIfFailed).
        canvas.throwIfFailed(WatermarkError::unreadable);
        encoded.fingerprint = canvas.fingerprint();
        return encoded;
    } catch (const WatermarkException&) {
        // A failure while the canvas was computed is the picture's or a cancellation.
        canvas.throwIfFailed(WatermarkError::unreadable);
        throw;
    }
}

} // namespace quillary
