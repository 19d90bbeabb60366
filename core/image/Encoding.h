#pragma once

#include "core/image/EncodedImage.h"
#include "core/image/ImageExportOptions.h"

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vips/vips8>

namespace quillary {

/// Encodes `bitmap` (8-bit sRGB, 3 bands or 4 with alpha not premultiplied) as one picture
/// of the MIME type `typeIdentifier` at the lossy `quality` (0 to 1, on each encoder's own
/// scale; lossless writers ignore it). TIFF is always LZW-compressed; no metadata of any
/// source is written. Throws WatermarkException(renderFailed) when the type has no working
/// encoder or the encoder fails.
std::string encodeImage(const vips::VImage& bitmap, std::string_view typeIdentifier,
                        double quality);

/// Encodes `bitmap` as `typeIdentifier` under the compression mode of `options`.
///
/// Without a byte limit (highestQuality, quality, lossless) the picture is encoded once at
/// options.effectiveQuality(). With one (targetSize, relativeSize of `originalBytes`), an
/// encoding fits when its byte count is at most the limit, and the search goes:
///  1. encode at the ceiling (effectiveQuality); return it when it fits;
///  2. if `supportsQuality`, encode at 0.05; when that fits, bisect the quality between 0.05
///     and the ceiling in exactly 8 steps and return the fitting encoding of the highest
///     quality tried (the 0.05 one when none of them fits), at this pixel size;
///  3. otherwise shrink the picture: each side times r = min(0.9 × √(limit ÷ size of the
///     last encoding), 0.85), rounded down and at least 1 pixel, with high-quality
///     filtering, and start again from step 1 at the new size.
/// Returns the bytes and the pixel size of the picture finally encoded (smaller than
/// `bitmap` when it had to shrink).
///
/// Throws WatermarkException with invalidImageOptions (options not valid or no usable
/// limit, or a shrunk picture that cannot be made), targetTooSmall (even a 1 × 1 picture
/// does not fit) or renderFailed (the encoder fails); CancellationError when `stop` is
/// requested, looked at before the first encoding, at each bisection step and after each
/// shrinking.
EncodedImage encodeWithinLimit(const vips::VImage& bitmap, std::string_view typeIdentifier,
                               const ImageExportOptions& options, bool supportsQuality,
                               std::int64_t originalBytes, const std::stop_token& stop);

} // namespace quillary
