#pragma once

#include <string_view>
#include <vips/vips8>

namespace quillary {

/// Decodes the still WebP file held in `bytes` into a picture in memory: 8-bit sRGB with 3
/// bands, or 4 (alpha not premultiplied) when the file has alpha. An ICC profile in the file
/// is attached to the picture (VIPS_META_ICC_NAME) for the colour conversion that follows.
///
/// Needs one byte of memory per sample of the picture and little more: libvips' own loader
/// decodes into a picture with alpha and composes that onto a second one (it handles
/// animations the same way), twice or more the memory.
///
/// Throws WatermarkException with
///  * unreadable — not a WebP file, damaged or truncated data, or an animation;
///  * invalidImageOptions — more than 100,000,000 pixels, the largest picture the image
///    pipeline handles.
/// std::bad_alloc passes unchanged.
vips::VImage decodeWebp(std::string_view bytes);

} // namespace quillary
