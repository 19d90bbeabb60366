#pragma once

#include <string_view>
#include <vips/vips8>

namespace quillary {

/// Decodes the BMP file held in `bytes` into a picture in memory: 8-bit sRGB with 3 bands,
/// or 4 (alpha not premultiplied) when the picture has transparency. Rows come out top
/// first, whatever order the file stores them in.
///
/// Reads the OS/2 core header and the Windows info headers (versions 1 to 5); 1-, 4- and
/// 8-bit palette pictures, 4- and 8-bit run-length coded palette pictures, 16- and 32-bit
/// pictures with default or explicit bit-field masks, and 24-bit pictures.
///
/// Transparency comes from an alpha mask that is not blank, or in run-length coded pictures
/// from pixels that the data skips with a jump or never reaches. A run longer than what
/// is left of its row is cut at the row's end.
///
/// Throws WatermarkException with
///  * unreadable — not a BMP, a damaged or truncated file (uncompressed rows missing,
///    run-length data ending inside a code or before its last row without the end code),
///    or a coding not listed above (embedded JPEG or PNG);
///  * invalidImageOptions — more than 100,000,000 pixels, the largest picture the image
///    pipeline handles.
/// std::bad_alloc passes unchanged.
vips::VImage decodeBmp(std::string_view bytes);

} // namespace quillary
