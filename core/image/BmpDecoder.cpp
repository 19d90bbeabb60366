#include "core/image/BmpDecoder.h"

#include "core/errors/Failure.h"
#include "core/platform/Vips.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace quillary {
namespace {

constexpr std::uint64_t pixelLimit = 100'000'000;

[[noreturn]] void unreadable() {
    throw WatermarkException(WatermarkError::unreadable);
}

// Bounds-checked little-endian reads: any read past the end means a truncated file.
class Bytes {
public:
    explicit Bytes(std::string_view bytes) : bytes_(bytes) {}

    std::uint32_t u32(std::uint64_t offset) const {
        const unsigned char* p = at(offset, 4);
        return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
               std::uint32_t{p[3]} << 24;
    }
    std::uint16_t u16(std::uint64_t offset) const {
        const unsigned char* p = at(offset, 2);
        return static_cast<std::uint16_t>(p[0] | p[1] << 8);
    }
    const unsigned char* at(std::uint64_t offset, std::uint64_t length) const {
        if (offset > bytes_.size() || length > bytes_.size() - offset)
            unreadable();
        return reinterpret_cast<const unsigned char*>(bytes_.data()) + offset;
    }

private:
    std::string_view bytes_;
};

// One colour channel described by a bit mask: where it sits and how to widen it to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t maximum = 0;

    explicit Channel(std::uint32_t bits = 0) : mask(bits) {
        if (mask == 0)
            return;
        shift = std::countr_zero(mask);
        std::uint32_t field = mask >> shift;
        // Masks must be one run of ones; anything else is a damaged header.
        if ((field & (field + 1)) != 0)
            unreadable();
        maximum = field;
    }
    unsigned char value(std::uint32_t pixel) const {
        if (mask == 0)
            return 0;
        std::uint64_t field = (pixel & mask) >> shift;
        return static_cast<unsigned char>((field * 255 + maximum / 2) / maximum);
    }
};

constexpr std::uint32_t rgb = 0, runLength8 = 1, runLength4 = 2, bitFields = 3, alphaBitFields = 6;

struct Header {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool topDown = false;
    unsigned bitsPerPixel = 0;
    std::uint32_t compression = rgb;
    std::uint64_t paletteOffset = 0;
    std::uint64_t paletteEntries = 0;
    unsigned paletteEntrySize = 4;
    std::array<std::uint32_t, 4> masks{}; // red, green, blue, alpha
};

Header readHeader(const Bytes& file) {
    const unsigned char* magic = file.at(0, 2);
    if (magic[0] != 'B' || magic[1] != 'M')
        unreadable();
    Header header;
    std::uint32_t infoSize = file.u32(14);
    std::uint32_t coloursUsed = 0;
    if (infoSize == 12) { // OS/2 core header, palette of 3-byte entries
        header.width = file.u16(18);
        header.height = file.u16(20);
        if (file.u16(22) != 1)
            unreadable();
        header.bitsPerPixel = file.u16(24);
        header.paletteEntrySize = 3;
    } else if (infoSize >= 40 && infoSize <= 124) {
        header.width = static_cast<std::int32_t>(file.u32(18));
        std::int32_t height = static_cast<std::int32_t>(file.u32(22));
        header.topDown = height < 0;
        header.height = header.topDown ? -std::int64_t{height} : height;
        if (file.u16(26) != 1)
            unreadable();
        header.bitsPerPixel = file.u16(28);
        header.compression = file.u32(30);
        coloursUsed = file.u32(46);
    } else {
        unreadable();
    }
    header.paletteOffset = 14 + std::uint64_t{infoSize};

    if (header.compression == bitFields || header.compression == alphaBitFields) {
        if (header.bitsPerPixel != 16 && header.bitsPerPixel != 32)
            unreadable();
        // Version 1 headers keep the masks after the header; later versions inside it.
        std::uint64_t masks = 14 + 40;
        int count = header.compression == alphaBitFields || infoSize >= 56 ? 4 : 3;
        for (int index = 0; index < count; ++index)
            header.masks[static_cast<std::size_t>(index)] = file.u32(masks + 4u * index);
        if (infoSize == 40)
            header.paletteOffset += 4u * static_cast<unsigned>(count);
    } else if (header.compression == rgb) {
        // Without masks the fourth byte of 32-bit pixels is padding, whatever the header says.
        if (header.bitsPerPixel == 16)
            header.masks = {0x7C00, 0x03E0, 0x001F, 0};
        else if (header.bitsPerPixel == 32)
            header.masks = {0xFF0000, 0xFF00, 0xFF, 0};
    } else if (header.compression == runLength8 || header.compression == runLength4) {
        if (header.bitsPerPixel != (header.compression == runLength8 ? 8u : 4u))
            unreadable();
    } else {
        unreadable(); // embedded JPEG or PNG, or a coding of OS/2 bitmaps
    }

    constexpr std::array<unsigned, 6> depths{1, 4, 8, 16, 24, 32};
    if (std::find(depths.begin(), depths.end(), header.bitsPerPixel) == depths.end() ||
        header.width <= 0 || header.height <= 0)
        unreadable();
    if (header.bitsPerPixel <= 8) {
        std::uint64_t full = std::uint64_t{1} << header.bitsPerPixel;
        header.paletteEntries =
            coloursUsed == 0 ? full : std::min<std::uint64_t>(coloursUsed, full);
    }
    return header;
}

using Palette = std::vector<std::array<unsigned char, 3>>;

Palette readPalette(const Bytes& file, const Header& header) {
    Palette palette;
    if (header.paletteEntries == 0)
        return palette;
    const unsigned char* entries =
        file.at(header.paletteOffset, header.paletteEntries * header.paletteEntrySize);
    for (std::uint64_t index = 0; index < header.paletteEntries; ++index) {
        const unsigned char* entry = entries + index * header.paletteEntrySize;
        palette.push_back({entry[2], entry[1], entry[0]});
    }
    return palette;
}

// An opaque pixel of the palette; an index past its end is black, as other readers show it.
void putIndex(const Palette& palette, unsigned index, unsigned char* target) {
    std::array<unsigned char, 3> colour =
        index < palette.size() ? palette[index] : std::array<unsigned char, 3>{};
    std::copy(colour.begin(), colour.end(), target);
    target[3] = 255;
}

// Uncompressed rows into `out` (RGBA, top row first). Returns whether the picture has
// transparency: an alpha mask, and not every alpha sample zero (many writers leave the
// alpha byte of 32-bit pixels at zero: such a picture is opaque).
bool decodeRows(const Bytes& file, const Header& header, const Palette& palette,
                unsigned char* out) {
    const auto width = static_cast<std::uint64_t>(header.width);
    const auto height = static_cast<std::uint64_t>(header.height);
    const std::uint64_t stride = (width * header.bitsPerPixel + 31) / 32 * 4;
    const unsigned char* pixels = file.at(file.u32(10), stride * height);
    std::array<Channel, 4> channels{Channel(header.masks[0]), Channel(header.masks[1]),
                                    Channel(header.masks[2]), Channel(header.masks[3])};
    const bool hasAlpha = header.masks[3] != 0;
    bool anyAlpha = false;
    for (std::uint64_t row = 0; row < height; ++row) {
        const unsigned char* source = pixels + (header.topDown ? row : height - 1 - row) * stride;
        unsigned char* target = out + row * width * 4;
        for (std::uint64_t column = 0; column < width; ++column, target += 4) {
            switch (header.bitsPerPixel) {
            case 1:
            case 4:
            case 8: {
                unsigned bits = header.bitsPerPixel;
                std::uint64_t bit = column * bits;
                unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
                putIndex(palette, (source[bit / 8] >> shift) & ((1u << bits) - 1), target);
                break;
            }
            case 24: {
                const unsigned char* p = source + column * 3;
                target[0] = p[2];
                target[1] = p[1];
                target[2] = p[0];
                target[3] = 255;
                break;
            }
            default: { // 16 or 32 bits through the masks
                std::uint32_t value = 0;
                if (header.bitsPerPixel == 16) {
                    const unsigned char* p = source + column * 2;
                    value = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
                } else {
                    const unsigned char* p = source + column * 4;
                    value = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                            std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
                }
                for (std::size_t band = 0; band < 3; ++band)
                    target[band] = channels[band].value(value);
                target[3] = hasAlpha ? channels[3].value(value) : 255;
                anyAlpha = anyAlpha || target[3] != 0;
                break;
            }
            }
        }
    }
    return hasAlpha && anyAlpha;
}

// Run-length coded palette indices into `out` (RGBA, top row first, all zero on entry).
// The data is a series of two-byte codes: a count and an index (a run of one index, or for
// 4 bits two alternating ones), or a zero and an escape: 0 ends the line, 1 ends the
// picture, 2 jumps right and up by the next two bytes, and 3 to 255 introduce that many
// literal indices, padded to a 16-bit boundary. Rows are coded bottom row first.
//
// Pixels a jump passes over, and those the data never reaches, stay transparent; indices past
// the end of a row are dropped. Data that ends inside a code, or before the last row and
// without the end code, is a truncated file. Returns whether every pixel was written.
bool decodeRunLength(const Bytes& file, const Header& header, const Palette& palette,
                     unsigned char* out) {
    const auto width = static_cast<std::uint64_t>(header.width);
    const auto height = static_cast<std::uint64_t>(header.height);
    const bool fourBits = header.compression == runLength4;
    std::uint64_t offset = file.u32(10);
    auto next = [&] { return *file.at(offset++, 1); };

    std::uint64_t x = 0;
    std::uint64_t y = 0; // coded rows: 0 is the bottom row, or the top one in a top-down file
    std::uint64_t written = 0;
    // The n-th of the indices packed in `byte`: 4-bit indices come high nibble first.
    auto indexIn = [&](unsigned byte, std::uint64_t n) {
        return fourBits ? (n % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte;
    };
    auto put = [&](unsigned index) {
        const std::uint64_t row = header.topDown ? y : height - 1 - y;
        putIndex(palette, index, out + (row * width + x) * 4);
        ++written;
        ++x;
    };

    while (y < height) {
        const unsigned count = next();
        const unsigned value = next();
        if (count > 0) { // a run
            for (std::uint64_t n = 0; n < count && x < width; ++n)
                put(indexIn(value, n));
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of the picture
            return written == width * height;
        case 2: { // jump: what lies between stays transparent
            const unsigned right = next();
            const unsigned up = next();
            x += right;
            y += up;
            break;
        }
        default: { // literal indices
            const std::uint64_t length = fourBits ? (value + 1) / 2 : value;
            const unsigned char* literal = file.at(offset, length + length % 2);
            offset += length + length % 2;
            for (std::uint64_t n = 0; n < value && x < width; ++n)
                put(indexIn(literal[fourBits ? n / 2 : n], n));
            break;
        }
        }
    }
    return written == width * height;
}

} // namespace

vips::VImage decodeBmp(std::string_view bytes) {
    Bytes file(bytes);
    Header header = readHeader(file);
    auto width = static_cast<std::uint64_t>(header.width);
    auto height = static_cast<std::uint64_t>(header.height);
    if (width * height > pixelLimit)
        throw WatermarkException(WatermarkError::invalidImageOptions);
    const bool runLength = header.compression == runLength8 || header.compression == runLength4;
    // Uncompressed: every row must be in the file before anything is allocated for the
    // pixels, so that a header claiming a huge picture costs nothing. Run-length data can
    // describe the largest picture in a few bytes, so it is only bounded by the limit above.
    if (!runLength)
        file.at(file.u32(10), (width * header.bitsPerPixel + 31) / 32 * 4 * height);
    const Palette palette = readPalette(file, header);

    // malloc'd, because the vips image takes the buffer over and releases it with free();
    // zeroed, because pixels that run-length data never writes are transparent.
    std::size_t size = width * height * 4;
    std::unique_ptr<unsigned char, decltype(&std::free)> out(
        static_cast<unsigned char*>(std::calloc(size, 1)), &std::free);
    if (!out)
        throw std::bad_alloc();
    const bool opaque = runLength ? decodeRunLength(file, header, palette, out.get())
                                  : !decodeRows(file, header, palette, out.get());

    ensureVipsStarted();
    vips::VImage picture = withVips(WatermarkError::unreadable, [&] {
        vips::VImage image =
            vips::VImage::new_from_memory_steal(out.get(), size, static_cast<int>(width),
                                                static_cast<int>(height), 4, VIPS_FORMAT_UCHAR);
        out.release();
        return image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    });
    if (opaque)
        return withVips(WatermarkError::unreadable, [&] {
            return picture.extract_band(0, vips::VImage::option()->set("n", 3));
        });
    return picture;
}

} // namespace quillary
