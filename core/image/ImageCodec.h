#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <vips/vips8>

namespace quillary {

// The image codec layer: which picture types this machine can write, and one encoder per
// type. Types are named by MIME type ("image/png" …).

/// Every MIME type this program has an encoder for, in a fixed order: image/png,
/// image/jpeg, image/heic, image/heif, image/tiff, image/bmp, image/gif, image/webp,
/// image/jp2, image/avif, image/jxl. Whether an encoder works on this machine is canWrite().
const std::vector<std::string_view>& encoderTypes();

/// True when this machine can really write `mimeType`: the encoder's library is present and
/// a small test picture encodes. Each type is probed once per process, on the first question
/// about it (so writing a JPEG never pays for probing the HEIC encoder); the answer is kept.
/// Thread-safe. False for types without an encoder.
bool canWrite(std::string_view mimeType);

/// The types of encoderTypes() for which canWrite() holds, in that order. Probes every type
/// not probed yet.
std::vector<std::string> writableTypes();

/// Encodes `picture` as one still picture of `mimeType` and returns the file's bytes.
///
/// `picture` holds 8-bit sRGB pixels with 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA,
/// alpha not premultiplied) bands; it is only read. Types without transparency (JPEG, BMP)
/// get the picture laid over white. `quality` (0 to 1, clamped) sets the lossy quality of
/// JPEG, HEIC/HEIF, AVIF, WebP, JPEG 2000 and JPEG XL on each library's own scale, but for
/// HEIC/HEIF, whose scale is calibrated so that a copy at quality q is at least as faithful
/// (luma SSIM) as the JPEG copy at q; the other writers ignore it; absent means 0.9. TIFF is always LZW-compressed; GIF is one frame.
/// No metadata of the picture (EXIF, XMP, ICC, orientation, pages) is written.
///
/// Throws WatermarkException(renderFailed) when `mimeType` has no working encoder, the
/// picture does not have that shape, or the encoder fails (for example a BMP over 4 GiB).
/// std::bad_alloc passes unchanged.
std::string encode(const vips::VImage& picture, std::string_view mimeType,
                   std::optional<double> quality = std::nullopt);

} // namespace quillary
