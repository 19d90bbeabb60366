#pragma once

// Pictures made at test time for the image pipeline tests, and ways to read results back.

#include "core/engine/WatermarkEngine.h"
#include "core/image/BmpDecoder.h"
#include "core/image/ImageCodec.h"
#include "core/platform/Vips.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace quillary::test {

/// A solid picture of `width` × `height` in `colour` (one value per band).
inline vips::VImage solid(int width, int height, std::vector<double> colour) {
    ensureVipsStarted();
    return vips::VImage::black(width, height)
        .new_from_image(colour)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", colour.size() <= 2
                                                                ? VIPS_INTERPRETATION_B_W
                                                                : VIPS_INTERPRETATION_sRGB));
}

/// `picture` with the rectangle (left, top, width, height) painted in `colour`.
inline vips::VImage withBlock(const vips::VImage& picture, int left, int top, int width, int height,
                              std::vector<double> colour) {
    vips::VImage copy = picture.copy_memory();
    copy.draw_rect(colour, left, top, width, height, vips::VImage::option()->set("fill", true));
    return copy;
}

/// Photo-like smooth noise, hard to compress but not random.
inline vips::VImage photoLike(int width, int height) {
    ensureVipsStarted();
    std::vector<vips::VImage> bands;
    for (int seed = 1; seed <= 3; ++seed)
        bands.push_back(vips::VImage::perlin(width, height,
                                             vips::VImage::option()
                                                 ->set("cell_size", 8 * seed)
                                                 ->set("uchar", true)
                                                 ->set("seed", seed)));
    return vips::VImage::bandjoin(bands).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

/// Writes `picture` to `path` (type from the suffix, with vips save options in brackets
/// allowed) and returns it inspected.
inline SourceDocument saved(const vips::VImage& picture, const std::filesystem::path& path,
                            const std::string& options = "") {
    if (path.extension() == ".bmp") {
        // libvips writes BMP only through its ImageMagick module, which the engine never loads.
        const std::string bytes = encode(picture, "image/bmp");
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return WatermarkEngine::inspect(path);
    }
    picture.write_to_file((path.string() + options).c_str());
    return WatermarkEngine::inspect(path);
}

/// The picture in encoded `bytes` (BMP through our own reader), in memory.
inline vips::VImage decoded(const std::string& bytes) {
    if (bytes.substr(0, 2) == "BM")
        return decodeBmp(bytes).copy_memory();
    return vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "").copy_memory();
}

/// The CRC-32 of PNG chunks and of zlib.
inline std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline std::string bigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

/// A PNG chunk of `type` holding `data`, with its length and checksum.
inline std::string pngChunk(std::string_view type, std::string_view data) {
    std::string body = std::string(type) + std::string(data);
    return bigEndian(static_cast<std::uint32_t>(data.size())) + body + bigEndian(crc32(body));
}

inline Size sizeOf(const vips::VImage& picture) {
    return {static_cast<double>(picture.width()), static_cast<double>(picture.height())};
}

inline std::vector<double> at(const vips::VImage& picture, int x, int y) {
    return picture.getpoint(x, y);
}

/// A valid watermark that paints nothing visible, for tests about the picture itself.
inline WatermarkSettings invisibleWatermark() {
    WatermarkSettings settings;
    settings.text = "Draft";
    settings.opacity = 0;
    return settings;
}

} // namespace quillary::test
