#pragma once

#include "core/image/ImageHeader.h"
#include "core/sources/SourceDocument.h"

#include <vips/vips8>

namespace quillary {

// Decoding source pictures for the image pipeline: shared by composition, loading and
// thumbnails so that every path reads pixels and colours the same way.

/// The header of the picture `source` names, with the frame checks of inspection. Throws
/// WatermarkException with unreadable (a PDF, an unreadable or unsupported file, a damaged
/// header) or animatedImage (several frames or pages).
ImageHeader openSourcePicture(const SourceDocument& source);

/// A decoded picture: 8-bit sRGB pixels, RGB when the file holds no alpha channel (the
/// picture is opaque) and RGBA (alpha not premultiplied) otherwise.
struct DecodedPicture {
    vips::VImage pixels;
    bool opaque = false; ///< pixels has 3 bands
};

/// The picture of `source` in its stored orientation (no orientation applied), scaled to
/// exactly `width` × `height` pixels with high-quality filtering, as 8-bit sRGB. Embedded
/// colour profiles, CMYK, greyscale, 16-bit and palette pictures are converted to sRGB (see
/// withProfileApplied: a profile that cannot be used leaves the pixels as they are).
///
/// The result is lazy: the file is decoded while its pixels are read, a strip at a time,
/// shrinking on load where the format allows it, so memory follows the requested size
/// rather than the picture's. Damaged data (a truncated JPEG, a PNG with a bad checksum) is
/// reported then, as vips::VError. Throws WatermarkException(unreadable) when the file
/// cannot be opened now, and invalidImageOptions for a BMP of more than 100,000,000 pixels.
DecodedPicture decodeStoredPicture(const SourceDocument& source, const ImageHeader& header,
                                   int width, int height);

/// `picture` as 8-bit sRGB with 4 bands (alpha not premultiplied; opaque when it had none).
/// Lazy. Throws vips::VError when libvips fails.
vips::VImage toSrgbRgba(const vips::VImage& picture);

/// The picture in the encoded file `bytes` (any type the encoders write, BMP included),
/// upright, fitted into `maxPixelSize` × `maxPixelSize` without enlarging, as 8-bit sRGB RGBA
/// in memory, an embedded colour profile applied as decodeStoredPicture() does. Throws
/// WatermarkException(renderFailed) when it cannot be decoded.
vips::VImage decodeThumbnail(std::string_view bytes, int maxPixelSize);

} // namespace quillary
