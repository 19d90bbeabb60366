#pragma once

#include <string>
#include <vips/vips8>

namespace quillary {

// Encoders written against their libraries directly. Each takes a picture prepared by
// encode() (8-bit sRGB, 3 or 4 bands, no metadata) and returns the file's bytes.

/// The codings of the HEIF container that we write.
enum class HeifCoding { hevc, av1 };

/// True when libheif has an encoder for `coding` on this machine.
bool hasHeifEncoder(HeifCoding coding);

/// One HEIF picture (with an alpha plane for 4 bands) through libheif, at `quality` 0 to
/// 100. Throws WatermarkException(renderFailed) when libheif fails.
std::string encodeHeif(const vips::VImage& picture, HeifCoding coding, int quality);

/// One lossy WebP picture (with an alpha plane for 4 bands) through libwebp, at `quality` 0
/// to 100 and libwebp's default method 4. Throws WatermarkException(renderFailed) when a
/// side exceeds 16383 pixels or libwebp fails, std::bad_alloc when its planes cannot be had.
std::string encodeWebp(const vips::VImage& picture, int quality);

/// A still GIF of at most 256 colours: a picture of at most 256 colours (255 with
/// transparency) keeps them exactly; others get a palette chosen by median cut from their
/// colour histogram and are dithered onto it (Floyd–Steinberg). With 4 bands, pixels under
/// half opacity become one transparent colour, the others opaque. Memory: about 3.1 bytes a
/// pixel besides the file. Throws WatermarkException(renderFailed) when a side exceeds 65535.
std::string encodeGif(const vips::VImage& picture);

/// An uncompressed 24-bit BMP (bottom-up rows, BITMAPINFOHEADER) of a 3-band picture.
/// Throws WatermarkException(renderFailed) when the file would exceed 4 GiB.
std::string encodeBmp(const vips::VImage& picture);

} // namespace quillary
