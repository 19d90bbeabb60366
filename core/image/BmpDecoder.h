#pragma once

#include <string_view>
#include <vips/vips8>

namespace quillary {

/// Decodes the BMP file held in `bytes` into a picture in memory: 8-bit sRGB with 3 bands,
/// or 4 (alpha not premultiplied) when the file's pixels carry an alpha channel that is not
/// blank. Rows come out top first, whatever order the file stores them in.
///
/// Reads the OS/2 core header and the Windows info headers (versions 1 to 5); 1-, 4- and
/// 8-bit palette pictures, 16- and 32-bit pictures with default or explicit bit-field masks,
/// and 24-bit pictures.
///
/// Throws WatermarkException with
///  * unreadable — not a BMP, a damaged or truncated file, or a coding not listed above
///    (run-length coded pictures, embedded JPEG or PNG);
///  * invalidImageOptions — more than 100,000,000 pixels, the largest picture the image
///    pipeline handles.
/// std::bad_alloc passes unchanged.
vips::VImage decodeBmp(std::string_view bytes);

} // namespace quillary
