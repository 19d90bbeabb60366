// Files whose headers claim gigantic pictures or pages. Each is refused with a message or
// exported, and the tool's peak memory, measured by the system for the child process,
// stays under 1 GB: never a run that the kernel has to kill.

#include "tests/cli/CommandLine.h"
#include "tests/core/PDFTestDocuments.h"
#include "tests/support/TemporaryDirectory.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vips/vips8>
#include <zlib.h>

namespace quillary::test {
namespace {

std::string bigEndian16(std::uint32_t value) {
    return {static_cast<char>(value >> 8 & 0xff), static_cast<char>(value & 0xff)};
}

std::string bigEndian32(std::uint32_t value) {
    return bigEndian16(value >> 16) + bigEndian16(value & 0xffff);
}

std::string littleEndian16(std::uint32_t value) {
    return {static_cast<char>(value & 0xff), static_cast<char>(value >> 8 & 0xff)};
}

std::string pngChunk(const std::string& type, const std::string& data) {
    std::string body = type + data;
    auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    return bigEndian32(static_cast<std::uint32_t>(data.size())) + body + bigEndian32(crc);
}

// A 50000 × 50000 RGB PNG whose compressed data holds a few rows of zeros: a few hundred
// bytes that would decode to 7.5 GB.
std::string hugePng() {
    std::string rows(3 * (1 + 3 * 50000), '\0');
    std::string compressed(compressBound(static_cast<uLong>(rows.size())), '\0');
    uLongf length = static_cast<uLongf>(compressed.size());
    compress(reinterpret_cast<Bytef*>(compressed.data()), &length,
             reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()));
    compressed.resize(length);
    return "\x89PNG\r\n\x1a\n" +
           pngChunk("IHDR", bigEndian32(50000) + bigEndian32(50000) + std::string("\x08\x02\0\0\0", 5)) +
           pngChunk("IDAT", compressed) + pngChunk("IEND", "");
}

// A GIF whose logical screen is 65535 × 65535, holding one 1 × 1 frame.
std::string hugeGif() {
    std::string gif = "GIF89a" + littleEndian16(65535) + littleEndian16(65535);
    gif += std::string("\x80\x00\x00", 3);                 // a global table of two colours
    gif += std::string("\x00\x00\x00\xff\xff\xff", 6);
    gif += "," + littleEndian16(0) + littleEndian16(0) + littleEndian16(1) + littleEndian16(1);
    gif += std::string("\x00\x02\x02\x44\x01\x00;", 7); // no local table; LZW data; end
    return gif;
}

std::string box(const std::string& type, const std::string& payload) {
    return bigEndian32(static_cast<std::uint32_t>(8 + payload.size())) + type + payload;
}

std::string fullBox(const std::string& type, int version, const std::string& payload,
                    int flags = 0) {
    return box(type, std::string(1, static_cast<char>(version)) + std::string(2, '\0') +
                         static_cast<char>(flags) + payload);
}

// The payload of the first box of `type` found in `file` (searched as bytes).
std::string boxPayload(const std::string& file, const std::string& type) {
    std::size_t at = file.find(type);
    if (at == std::string::npos || at < 4)
        return {};
    auto byte = [&](std::size_t index) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(file[index]));
    };
    std::uint32_t size = byte(at - 4) << 24 | byte(at - 3) << 16 | byte(at - 2) << 8 | byte(at - 1);
    return file.substr(at + 4, size - 8);
}

// A HEIC whose primary picture is a grid of 125 × 98 tiles of 128 × 128 pixels (the same
// coded tile each time) claiming an output of 16000 × 12500 pixels: 200 megapixels from
// 25 KB. (Each side stays within the 16384 pixels that libheif itself accepts.)
std::string hugeHeic() {
    vips::VImage tile = vips::VImage::black(128, 128, vips::VImage::option()->set("bands", 3));
    VipsBlob* blob = tile.heifsave_buffer(vips::VImage::option()->set("compression", "hevc"));
    std::size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    std::string small(static_cast<const char*>(data), size);
    vips_area_unref(VIPS_AREA(blob));
    const std::string hvcC = boxPayload(small, "hvcC");
    const std::string coded = boxPayload(small, "mdat");

    constexpr std::uint32_t width = 16000, height = 12500;
    constexpr int columns = (width + 127) / 128, rows = (height + 127) / 128;
    const std::string grid = std::string("\0\0", 2) + static_cast<char>(rows - 1) +
                             static_cast<char>(columns - 1) + bigEndian16(width) +
                             bigEndian16(height);
    std::string references = bigEndian16(1) + bigEndian16(columns * rows);
    for (int index = 0; index < columns * rows; ++index)
        references += bigEndian16(2);
    auto ispe = [](std::uint32_t boxWidth, std::uint32_t boxHeight) {
        return fullBox("ispe", 0, bigEndian32(boxWidth) + bigEndian32(boxHeight));
    };
    auto meta = [&](std::uint32_t dataOffset) {
        auto location = [](int item, std::uint32_t offset, std::size_t length) {
            return bigEndian16(static_cast<std::uint32_t>(item)) + bigEndian16(0) + bigEndian16(1) +
                   bigEndian32(offset) + bigEndian32(static_cast<std::uint32_t>(length));
        };
        // Item 1 is the grid (the primary picture), item 2 the hidden tile.
        return fullBox(
            "meta", 0,
            fullBox("hdlr", 0, bigEndian32(0) + "pict" + std::string(13, '\0')) +
                fullBox("pitm", 0, bigEndian16(1)) +
                fullBox("iinf", 0,
                        bigEndian16(2) +
                            fullBox("infe", 2, bigEndian16(1) + bigEndian16(0) + "grid" + '\0') +
                            fullBox("infe", 2, bigEndian16(2) + bigEndian16(0) + "hvc1" + '\0',
                                    1)) +
                fullBox("iref", 0, box("dimg", references)) +
                box("iprp",
                    box("ipco", box("hvcC", hvcC) + ispe(128, 128) + ispe(width, height)) +
                        fullBox("ipma", 0,
                                bigEndian32(2) + bigEndian16(1) + "\x01\x83" + bigEndian16(2) +
                                    "\x02\x81\x02")) +
                fullBox("iloc", 0,
                        std::string("\x44\x00", 2) + bigEndian16(2) +
                            location(1, dataOffset, grid.size()) +
                            location(2, dataOffset + static_cast<std::uint32_t>(grid.size()),
                                     coded.size())));
    };
    const std::string ftyp = box("ftyp", std::string("heic") + bigEndian32(0) + "mif1heic");
    // The data starts after the file type, the metadata and the data box's header.
    const auto offset = static_cast<std::uint32_t>(ftyp.size() + meta(0).size() + 8);
    return ftyp + meta(offset) + box("mdat", grid + coded);
}

// One page whose media box is 14400 × 14400 inches (1,036,800 points a side).
std::string hugePdf() {
    const std::string content = "0 0 1 rg 0 0 1000 1000 re f";
    return pdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1036800 1036800] /Contents 4 0 R >>",
         "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
             "\nendstream"});
}

struct Bomb {
    std::string name;
    std::string file;
    std::string copy;
    bool exported; // by a plain export; every other outcome is a refusal
};

// The system's count of the tool's peak memory includes AddressSanitizer's shadow memory
// and quarantine, which say nothing about the tool itself: the bound is checked in the
// plain build, and the sanitizer pass checks the rest.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool measuresMemory = false;
#else
constexpr bool measuresMemory = true;
#endif

TEST(DecompressionBomb, IsRefusedOrExportedWithinBoundedMemory) {
    constexpr long peakLimitKilobytes = 1024 * 1024; // 1 GB
    TemporaryDirectory folder;
    const std::vector<Bomb> bombs{
        // More pixels than any export takes.
        {"huge.png", hugePng(), "huge copy.png", false},
        {"huge.heic", hugeHeic(), "huge copy.png", false},
        // The GIF loader shows the one frame (1 × 1), not the empty logical screen.
        {"huge.gif", hugeGif(), "huge copy.png", true},
        // The page is drawn as vectors, whatever its size.
        {"huge.pdf", hugePdf(), "huge copy.pdf", true},
    };
    for (const Bomb& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        writeFile(folder / bomb.name, bomb.file);
        const std::string source = (folder / bomb.name).string();
        const std::string copy = (folder / bomb.copy).string();
        const std::string smaller = (folder / ("smaller " + bomb.copy)).string();
        const std::vector<std::vector<std::string>> runs{
            {"inspect", source},
            {"export", source, "-o", copy},
            // Asked for a small copy, the tool may decode the picture shrunk or in full.
            {"export", source, "-o", smaller, "--resize", "1000x1000"},
        };
        for (const std::vector<std::string>& arguments : runs) {
            SCOPED_TRACE(arguments.back());
            CommandResult result = runCli(arguments);
            EXPECT_LT(result.status, 128) << "ended by a signal: " << result.errors;
            if (result.status != 0) {
                EXPECT_EQ(result.status, 1);
                // inspect reports a refusal in its JSON line, export on standard error.
                EXPECT_FALSE(result.errors.empty() &&
                             result.output.find("\"error\"") == std::string::npos)
                    << "a refusal says why";
            }
            if (measuresMemory) {
                EXPECT_LT(result.peakKilobytes, peakLimitKilobytes);
            }
        }
        EXPECT_EQ(std::filesystem::exists(copy), bomb.exported);
    }
}

} // namespace
} // namespace quillary::test
