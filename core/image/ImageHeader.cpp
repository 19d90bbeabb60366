#include "core/image/ImageHeader.h"

#include "core/errors/Failure.h"
#include "core/platform/ReadableFile.h"
#include "core/platform/Vips.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <span>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace quillary {
namespace {

// Reads up to `buffer.size()` bytes at `offset` without moving the file position (libvips
// reads the same descriptor). Returns how many bytes were read.
std::size_t readAt(int fd, std::span<unsigned char> buffer, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        ssize_t count = ::pread(fd, buffer.data() + done, buffer.size() - done,
                                static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    return done;
}

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

std::uint32_t littleEndian32(const unsigned char* bytes) {
    return std::uint32_t{bytes[3]} << 24 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[0]};
}

std::uint16_t littleEndian16(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[1] << 8 | bytes[0]);
}

// The PNG loader reads only the default picture and ignores an animation (APNG). Its frame
// count is in the acTL chunk, which must come before the first IDAT chunk.
int pngFrameCount(int fd) {
    constexpr std::uint64_t signatureSize = 8;
    constexpr int chunkLimit = 4096; // ancillary chunks before IDAT are few in practice
    std::uint64_t offset = signatureSize;
    for (int chunk = 0; chunk < chunkLimit; ++chunk) {
        std::array<unsigned char, 12> head{}; // length, type, first 4 bytes of data
        if (readAt(fd, head, offset) < 8)
            return 1;
        std::uint32_t length = bigEndian32(head.data());
        std::string_view type(reinterpret_cast<const char*>(head.data() + 4), 4);
        if (type == "IDAT" || type == "IEND")
            return 1;
        if (type == "acTL" && length >= 8) {
            std::uint32_t frames = bigEndian32(head.data() + 8);
            return frames > 1 ? static_cast<int>(std::min<std::uint32_t>(frames, 1u << 30)) : 1;
        }
        offset += 12 + std::uint64_t{length}; // length, type, data, CRC
    }
    return 1;
}

// A HEIF image sequence (an animation: a track of frames in a `moov` box, announced by a
// sequence brand) usually holds a still picture too, and that still is all the HEIF loader
// shows. The file is an animation all the same. Looks at the top-level boxes only.
bool isHeifSequence(int fd) {
    // ISO/IEC 23008-12 brands of image sequences (HEVC ones and the structural brand) and
    // of AVIF sequences.
    constexpr std::array<std::string_view, 6> sequenceBrands{"msf1", "hevc", "hevx",
                                                             "hevm", "hevs", "avis"};
    auto isSequenceBrand = [&](const unsigned char* brand) {
        std::string_view name(reinterpret_cast<const char*>(brand), 4);
        return std::find(sequenceBrands.begin(), sequenceBrands.end(), name) !=
               sequenceBrands.end();
    };
    constexpr int boxLimit = 64;              // a HEIF file has a handful of top-level boxes
    constexpr std::uint64_t ftypLimit = 1024; // far more brands than any file lists
    std::uint64_t offset = 0;
    for (int box = 0; box < boxLimit; ++box) {
        std::array<unsigned char, 16> head{}; // size, type, 64-bit size when size is 1
        const std::size_t got = readAt(fd, head, offset);
        if (got < 8)
            return false;
        std::uint64_t size = bigEndian32(head.data());
        std::uint64_t headSize = 8;
        if (size == 1) {
            if (got < 16)
                return false;
            size =
                std::uint64_t{bigEndian32(head.data() + 8)} << 32 | bigEndian32(head.data() + 12);
            headSize = 16;
        }
        std::string_view type(reinterpret_cast<const char*>(head.data() + 4), 4);
        if (type == "moov")
            return true;
        if (type == "ftyp" && size >= headSize + 8 && size <= ftypLimit) {
            // The major brand, a minor version, then the compatible brands.
            std::vector<unsigned char> brands(static_cast<std::size_t>(size - headSize));
            if (readAt(fd, brands, offset + headSize) < brands.size())
                return false;
            if (isSequenceBrand(brands.data()))
                return true;
            for (std::size_t at = 8; at + 4 <= brands.size(); at += 4) {
                if (isSequenceBrand(brands.data() + at))
                    return true;
            }
        }
        if (size < headSize) // 0: the last box, running to the end of the file
            return false;
        offset += size;
    }
    return false;
}

// BMP has no libvips loader that reads from a descriptor, and the general-purpose one
// (ImageMagick) accepts far more than pictures. The header is simple enough to read here.
std::optional<ImageHeader> bmpHeader(int fd) {
    std::array<unsigned char, 30> bytes{};
    if (readAt(fd, bytes, 0) < bytes.size() || bytes[0] != 'B' || bytes[1] != 'M')
        return std::nullopt;
    std::uint32_t infoSize = littleEndian32(bytes.data() + 14);
    long long width = 0;
    long long height = 0;
    unsigned planes = 0;
    unsigned bitsPerPixel = 0;
    if (infoSize == 12) { // OS/2 core header: 16-bit unsigned sizes
        width = littleEndian16(bytes.data() + 18);
        height = littleEndian16(bytes.data() + 20);
        planes = littleEndian16(bytes.data() + 22);
        bitsPerPixel = littleEndian16(bytes.data() + 24);
    } else if (infoSize >= 40 && infoSize <= 124) {
        std::array<unsigned char, 40> info{};
        if (readAt(fd, info, 14) < info.size())
            return std::nullopt;
        width = static_cast<std::int32_t>(littleEndian32(info.data() + 4));
        height = static_cast<std::int32_t>(littleEndian32(info.data() + 8));
        planes = littleEndian16(info.data() + 12);
        bitsPerPixel = littleEndian16(info.data() + 14);
        std::uint32_t compression = littleEndian32(info.data() + 16);
        // Uncompressed, run-length and bit-field pictures; embedded JPEG or PNG is not a BMP
        // picture in its own right.
        if (compression != 0 && compression != 1 && compression != 2 && compression != 3 &&
            compression != 6)
            return std::nullopt;
        // Run-length coding comes in one depth each: 8 bits (1) and 4 bits (2).
        if ((compression == 1 && bitsPerPixel != 8) || (compression == 2 && bitsPerPixel != 4))
            return std::nullopt;
        if (height < 0) // stored top-down
            height = -height;
    } else {
        return std::nullopt;
    }
    constexpr std::array<unsigned, 6> depths{1, 4, 8, 16, 24, 32};
    if (planes != 1 || std::find(depths.begin(), depths.end(), bitsPerPixel) == depths.end() ||
        width <= 0 || height <= 0)
        return std::nullopt;
    return ImageHeader{"image/bmp", 1, static_cast<int>(width), static_cast<int>(height), {}};
}

// libvips loaders (by class name, as libvips reports them) of still and animated pictures, with the
// MIME type of their container. Loaders of documents and scientific formats (PDF, SVG, FITS, CSV,
// matrices …) are left out on purpose: such files are not pictures to watermark, and a PDF must
// take the PDF path.
std::optional<std::string_view> mimeTypeOfLoader(std::string_view loader) {
    constexpr std::array<std::pair<std::string_view, std::string_view>, 8> loaders{{
        {"VipsForeignLoadJpegSource", "image/jpeg"},
        {"VipsForeignLoadPngSource", "image/png"},
        {"VipsForeignLoadNsgifSource", "image/gif"},
        {"VipsForeignLoadTiffSource", "image/tiff"},
        {"VipsForeignLoadWebpSource", "image/webp"},
        {"VipsForeignLoadHeifSource", "image/heif"},
        {"VipsForeignLoadJp2kSource", "image/jp2"},
        {"VipsForeignLoadJxlSource", "image/jxl"},
    }};
    for (const auto& [name, type] : loaders) {
        if (name == loader)
            return type;
    }
    return std::nullopt;
}

// HEIF is a container for several codings; its MIME type follows the coding of the
// primary picture.
std::string heifMimeType(const vips::VImage& image) {
    if (image.get_typeof("heif-compression") != 0) {
        std::string_view compression = image.get_string("heif-compression");
        if (compression == "hevc")
            return "image/heic";
        if (compression == "av1")
            return "image/avif";
    }
    return "image/heif";
}

std::optional<int> intField(const vips::VImage& image, const char* name) {
    if (image.get_typeof(name) != G_TYPE_INT)
        return std::nullopt;
    return image.get_int(name);
}

} // namespace

ImageHeader readImageHeader(const std::filesystem::path& path) {
    FileDescriptor file = openRegularFile(path);
    return withVips(WatermarkError::unreadable, [&] {
        vips::VSource source = vips::VSource::new_from_descriptor(file.get());
        const char* loader = vips_foreign_find_load_source(source.get_source());
        if (loader == nullptr) {
            vips_error_clear();
            if (auto bmp = bmpHeader(file.get()))
                return *bmp;
            throw WatermarkException(WatermarkError::unreadable);
        }
        auto type = mimeTypeOfLoader(loader);
        if (!type)
            throw WatermarkException(WatermarkError::unreadable);

        // Building a loader reads the header only; pixels would be decoded on first use,
        // which never comes here.
        vips::VImage image;
        vips::VImage::call(loader, vips::VImage::option()
                                       ->set("source", source)
                                       ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                       ->set("out", &image));

        ImageHeader header;
        header.mimeType = *type == "image/heif" ? heifMimeType(image) : std::string(*type);
        header.width = image.width();
        header.height = image.height();
        header.orientation = intField(image, VIPS_META_ORIENTATION);
        header.frameCount = std::max(intField(image, VIPS_META_N_PAGES).value_or(1), 1);
        if (header.mimeType == "image/png")
            header.frameCount = std::max(header.frameCount, pngFrameCount(file.get()));
        // The length of a sequence's track is not needed: it is more than one still.
        if (*type == "image/heif" && isHeifSequence(file.get()))
            header.frameCount = std::max(header.frameCount, 2);
        return header;
    });
}

} // namespace quillary
