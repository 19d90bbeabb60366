/*
 * Builds a complete uncompressed 24-bit BMP in memory from a three-band picture. The sizes are
 * worked out and checked first, then the header fields are written at fixed offsets into a
 * zero-filled string, and finally each pixel row is copied to a place computed from its own index.
 */
#include "core/errors/Failure.h"
#include "core/image/Encoders.h"
#include "core/image/PixelRows.h"

#include <cstdint>
#include <limits>

namespace quillary {
namespace {

// Stores the low `size` bytes of `value`, lowest first, whatever the host's byte order: 2835
// (0x0B13) in 4 bytes becomes 13 0B 00 00. The string must already reach past `offset + size`, as
// nothing here grows it.
void putLittleEndian(std::string& bytes, std::size_t offset, std::uint32_t value, int size) {
    for (int index = 0; index < size; ++index)
        bytes[offset + static_cast<std::size_t>(index)] =
            static_cast<char>((value >> (8 * index)) & 0xFF);
}

} // namespace

std::string encodeBmp(const vips::VImage& picture) {
    constexpr std::uint64_t headerSize = 14 + 40;
    const auto width = static_cast<std::uint64_t>(picture.width());
    const auto height = static_cast<std::uint64_t>(picture.height());
    // A width of 5 gives 15 bytes of samples and a row of 16.
    const std::uint64_t rowSize = (width * 3 + 3) / 4 * 4; // rows padded to 4 bytes
    const std::uint64_t fileSize = headerSize + rowSize * height;
    // Checked in 64 bits before the casts below, which would otherwise cut a large size to fit its
    // 4-byte field.
    if (picture.bands() != 3 || fileSize > std::numeric_limits<std::uint32_t>::max())
        throw WatermarkException(WatermarkError::renderFailed);

    // The zeros also serve as the row padding and as the header fields not set below, among them
    // compression, where 0 means uncompressed.
    std::string bytes(fileSize, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLittleEndian(bytes, 2, static_cast<std::uint32_t>(fileSize), 4);
    putLittleEndian(bytes, 10, static_cast<std::uint32_t>(headerSize), 4); // pixel offset
    putLittleEndian(bytes, 14, 40, 4);                                     // BITMAPINFOHEADER
    putLittleEndian(bytes, 18, static_cast<std::uint32_t>(width), 4);
    putLittleEndian(bytes, 22, static_cast<std::uint32_t>(height), 4); // positive: bottom-up
    putLittleEndian(bytes, 26, 1, 2);                                  // planes
    putLittleEndian(bytes, 28, 24, 2);                                 // bits per pixel
    putLittleEndian(bytes, 34, static_cast<std::uint32_t>(rowSize * height), 4);
    putLittleEndian(bytes, 38, 2835, 4); // 72 dpi, in pixels per metre
    putLittleEndian(bytes, 42, 2835, 4);

    // With a height of 3, row 0 lands two rows past the header and row 2 directly after it.
    forEachPixelRow(picture, [&](int y, const unsigned char* pixels) {
        // The first stored row is the bottom one; samples are stored blue, green, red.
        char* out =
            bytes.data() + headerSize + (height - 1 - static_cast<std::uint64_t>(y)) * rowSize;
        for (std::uint64_t x = 0; x < width; ++x) {
            out[3 * x] = static_cast<char>(pixels[3 * x + 2]);
            out[3 * x + 1] = static_cast<char>(pixels[3 * x + 1]);
            out[3 * x + 2] = static_cast<char>(pixels[3 * x]);
        }
    });
    return bytes;
}

} // namespace quillary
