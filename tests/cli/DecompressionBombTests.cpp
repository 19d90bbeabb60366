// Files whose headers claim gigantic pictures or pages. Each is refused with a message or
// exported, and the tool's peak memory, measured by the system for the child process,
// stays under 1 GB: never a run that the kernel has to kill.

#include "tests/cli/CommandLine.h"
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

std::string fullBox(const std::string& type, int version, const std::string& payload) {
    return box(type, std::string(1, static_cast<char>(version)) + std::string(3, '\0') + payload);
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

// A HEIC whose primary picture is a grid of 157 × 79 tiles of 128 × 128 pixels (the same
// coded tile each time) claiming an output of 20000 × 10000 pixels: 200 megapixels from a
// few kilobytes.
std::string hugeHeic() {
    vips::VImage tile = vips::VImage::black(128, 128, vips::VImage::option()->set("bands", 3));
    VipsBlob* blob = tile.heifsave_buffer(vips::VImage::option()->set("compression", "hevc"));
    std::size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    std::string small(static_cast<const char*>(data), size);
    vips_area_unref(VIPS_AREA(blob));
    const std::string hvcC = boxPayload(small, "hvcC");
    const std::string coded = boxPayload(small, "mdat");

    constexpr int columns = 157, rows = 79;
    const std::string grid = std::string("\0\0", 2) + static_cast<char>(rows - 1) +
                             static_cast<char>(columns - 1) + bigEndian16(20000) +
                             bigEndian16(10000);
    std::string references = bigEndian16(1) + bigEndian16(columns * rows);
    for (int index = 0; index < columns * rows; ++index)
        references += bigEndian16(2);
    auto ispe = [](std::uint32_t width, std::uint32_t height) {
        return fullBox("ispe", 0, bigEndian32(width) + bigEndian32(height));
    };
    auto meta = [&](std::uint32_t dataOffset) {
        auto location = [](int item, std::uint32_t offset, std::size_t length) {
            return bigEndian16(static_cast<std::uint32_t>(item)) + bigEndian16(0) + bigEndian16(1) +
                   bigEndian32(offset) + bigEndian32(static_cast<std::uint32_t>(length));
        };
        return fullBox(
            "meta", 0,
            fullBox("hdlr", 0, bigEndian32(0) + "pict" + std::string(13, '\0')) +
                fullBox("pitm", 0, bigEndian16(1)) +
                fullBox("iinf", 0,
                        bigEndian16(2) +
                            fullBox("infe", 2, bigEndian16(1) + bigEndian16(0) + "grid" + '\0') +
                            fullBox("infe", 2, bigEndian16(2) + bigEndian16(0) + "hvc1" + '\0')) +
                fullBox("iref", 0, box("dimg", references)) +
                box("iprp", box("ipco", box("hvcC", hvcC) + ispe(128, 128) + ispe(20000, 10000)) +
                                fullBox("ipma", 0,
                                        bigEndian32(2) + bigEndian16(1) + "\x01\x83" +
                                            bigEndian16(2) + "\x02\x81\x02")) +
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
    const std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1036800 1036800] /Contents 4 0 R >>",
        "<< /Length 25 >>\nstream\n0 0 1 rg 0 0 1000 1000 re f\nendstream"};
    std::string pdf = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    const std::size_t table = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        std::string number = std::to_string(offset);
        pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    return pdf;
}

struct Bomb {
    std::string name;
    std::string file;
    std::string copy;
};

TEST(DecompressionBomb, IsRefusedOrExportedWithinBoundedMemory) {
    constexpr long peakLimitKilobytes = 1024 * 1024; // 1 GB
    TemporaryDirectory folder;
    const std::vector<Bomb> bombs{
        {"huge.png", hugePng(), "huge copy.png"},
        {"huge.gif", hugeGif(), "huge copy.png"},
        {"huge.heic", hugeHeic(), "huge copy.png"},
        {"huge.pdf", hugePdf(), "huge copy.pdf"},
    };
    for (const Bomb& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        writeFile(folder / bomb.name, bomb.file);
        for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
                 {"inspect", (folder / bomb.name).string()},
                 {"export", (folder / bomb.name).string(), "-o", (folder / bomb.copy).string()},
             }) {
            CommandResult result = runCli(arguments);
            SCOPED_TRACE(arguments[0]);
            EXPECT_LT(result.status, 128) << "ended by a signal: " << result.errors;
            if (result.status != 0) {
                EXPECT_EQ(result.status, 1);
                EXPECT_FALSE(result.errors.empty()) << "a refusal says why";
            }
            EXPECT_LT(result.peakKilobytes, peakLimitKilobytes);
            std::printf("%s %s: status %d, peak %ld KB, %s", bomb.name.c_str(),
                        arguments[0].c_str(), result.status, result.peakKilobytes,
                        result.errors.empty() ? "\n" : result.errors.c_str());
        }
    }
    // The pictures claim more pixels than any export takes; the page is drawn as vectors.
    EXPECT_FALSE(std::filesystem::exists(folder / "huge copy.png"));
}

} // namespace
} // namespace quillary::test
