#pragma once

#include "core/image/Encoding.h"
#include "core/image/ImageExportOptions.h"
#include "core/image/ImageFormat.h"
#include "core/marks/PictureMark.h"
#include "core/model/WatermarkSettings.h"
#include "core/sources/SourceDocument.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vips/vips8>

namespace quillary {

// Composing watermarked image copies. Bitmaps here are libvips pictures of 8-bit sRGB pixels,
// top row first: 4 bands (RGBA, alpha not premultiplied) unless stated otherwise.

/// Decodes the picture of `source` upright (its orientation tag applied), fitted without
/// enlarging into `maxPixelSize` × `maxPixelSize` when given, at full size otherwise; at full
/// size its width and height are the source's inspected `size`. The bitmap is in memory.
///
/// Throws WatermarkException with unreadable (a PDF, a file that cannot be opened or holds
/// no picture, damaged pixel data), animatedImage (several frames), renderFailed (a limit
/// below 1) or invalidImageOptions (a result of more than 100,000,000 pixels, which is
/// refused rather than exhausting memory); CancellationError when `stop` is requested
/// while decoding.
vips::VImage loadImage(const SourceDocument& source, std::optional<std::int64_t> maxPixelSize,
                       const std::stop_token& stop = {});

/// A new bitmap of `width` × `height` pixels (each truncated to an integer) holding `image`
/// turned clockwise by `quarterTurns` (1: the former top edge becomes the right edge; values
/// other than 1, 2 and 3 do not turn) and scaled to fill it exactly with high-quality
/// filtering, stretching when the proportions differ. `image` may have 3 or 4 bands.
///
/// Throws WatermarkException(invalidImageOptions) when a side is outside 1 to 30000, there
/// are more than 100,000,000 pixels, or the bitmap cannot be made.
vips::VImage resampleImage(const vips::VImage& image, std::int64_t quarterTurns, double width,
                           double height);

/// The watermarked copy of the picture `source`: decoded upright, turned by the options'
/// quarter turns, scaled to options.outputSize(source.size), laid on an 8-bit sRGB canvas
/// (over white for JPEG and BMP output, transparency kept for every other type), the
/// watermark of `settings` painted over it, and encoded by encodeWithinLimit in the type
/// that `format` resolves to (options.outputFormat, then contentType). Returns the bytes
/// and the pixel size of the encoded picture.
///
/// The picture is decoded straight to the output size (shrinking on load where the format
/// allows), and streams strip by strip from the file through the canvas into the encoder
/// (see Canvas), so memory stays far below the output's pixel count; only a picture that
/// must be turned or mirrored, or encoded several times for a byte limit, is held in memory
/// whole. A HEIC, HEIF or AVIF copy of a picture without alpha has no alpha channel (it
/// would be opaque everywhere). Nothing is written.
///
/// Throws WatermarkException with unreadable (a PDF source, an unreadable file or damaged
/// pixel data), invalidSettings (settings not valid; checked before the file is opened),
/// animatedImage, unsupportedOutput, invalidImageOptions, renderFailed, targetTooSmall;
/// CancellationError when `stop` is requested: looked at before anything is read, again
/// before the picture is turned, while it is decoded, and during encoding.
///
/// With `mark`, the copy carries that invisible mark, added after the watermark (see Canvas).
EncodedImage renderImage(const SourceDocument& source, const WatermarkSettings& settings,
                         ImageFormat format, const ImageExportOptions& options,
                         const std::stop_token& stop = {},
                         std::shared_ptr<const PictureMark> mark = nullptr);

} // namespace quillary
