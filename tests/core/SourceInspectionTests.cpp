/*
 * Checks what `WatermarkEngine::inspect` reports about a file, and which error it throws for one
 * that cannot be used. The fixtures build the bytes in memory: libvips encodes small pictures,
 * some of which are then patched at byte level, and qpdf writes the PDFs. The tests write those
 * bytes to a temporary folder under a chosen name, inspect them and compare the result with a
 * table. The picture fixtures go through `picture` or `pages`, which start libvips before they use
 * it. Cases that need an optional encoder run only if it is present.
 */
#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/image/ImageCodec.h"
#include "core/platform/Vips.h"
#include "tests/core/ImagePipelineTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <array>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <sys/stat.h>
#include <unistd.h>

namespace quillary {
namespace {

using test::bigEndian;
using test::crc32;
using test::pngChunk;
using test::TemporaryDirectory;

// ---- fixtures made at test time --------------------------------------------------------

vips::VImage picture(int width, int height, int bands = 3) {
    ensureVipsStarted();
    return vips::VImage::black(width, height, vips::VImage::option()->set("bands", bands))
        .cast(VIPS_FORMAT_UCHAR);
}

// Takes over the caller's reference: the bytes are copied out and the blob is released, so it must
// not be used afterwards.
std::string blobBytes(VipsBlob* blob) {
    std::size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    std::string bytes(static_cast<const char*>(data), size);
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

std::string jpegWithOrientation(int width, int height, int orientation) {
    // The copy gives an image of its own to change, as metadata must not be set on an image that
    // may be shared.
    vips::VImage image = picture(width, height).copy();
    // The width and height given are those of the stored pixels. The tag alone asks for the turn,
    // so a reader has to apply it to get the displayed size.
    image.set(VIPS_META_ORIENTATION, orientation);
    return blobBytes(image.jpegsave_buffer());
}

// `frames` frames of width × height stacked as pages, the layout that multi-page savers
// write as an animation or as several TIFF pages.
// Each frame differs (rows get brighter downwards), or encoders would merge them into one.
vips::VImage pages(int width, int height, int frames) {
    ensureVipsStarted();
    // Band 1 of `xyz` is the row number. The cast clips at 255, so rows beyond the 25th would look
    // alike; the largest picture made here has 24 rows and ends at 230.
    vips::VImage rows = (vips::VImage::xyz(width, height * frames)[1] * 10).cast(VIPS_FORMAT_UCHAR);
    vips::VImage image = vips::VImage::bandjoin(std::vector<vips::VImage>{rows, rows, rows}).copy();
    // The savers cut the tall picture into frames at this height, so the total height has to be a
    // multiple of it.
    image.set(VIPS_META_PAGE_HEIGHT, height);
    return image;
}

// A small PNG whose IHDR claims `width` × `height` and which, with `frames`, carries an APNG
// animation control chunk.
std::string pngClaiming(std::uint32_t width, std::uint32_t height, std::uint32_t frames = 0) {
    std::string png = blobBytes(picture(2, 2).pngsave_buffer());
    constexpr std::size_t ihdrData = 8 + 8; // signature, then length and type of IHDR
    std::string header = bigEndian(width) + bigEndian(height);
    // Width and height are the first 8 of the 13 data bytes in IHDR. The pixel data still holds 2
    // × 2 pixels, so the file suits reading the header and not decoding.
    png.replace(ihdrData, 8, header);
    // The checksum covers the chunk's type and data, 4 + 13 = 17 bytes, and follows the data. Left
    // as it was, it would no longer match and the header would count as damaged.
    png.replace(ihdrData + 13, 4, bigEndian(crc32(png.substr(ihdrData - 4, 17))));
    // Offset 16 + 17 = 33 is the end of IHDR, so the chunk comes before the image data, where APNG
    // requires it. The second number is the play count, with 0 for endless.
    if (frames > 0)
        png.insert(ihdrData + 17, pngChunk("acTL", bigEndian(frames) + bigEndian(0)));
    return png;
}

// A HEIC still made into a HEIF image sequence the two ways such files say so, keeping the
// still that the HEIF loader shows: its brands rewritten in place (the boxes after it keep
// their offsets) to those of a sequence, or a track of frames (a `moov` box) added.
std::string heifSequence(bool withTrack) {
    std::string heic = encode(picture(16, 16), "image/heic");
    if (withTrack) {
        // A box starts with its size in bytes, which includes the 8 bytes of the size and type
        // fields themselves.
        auto box = [](std::string_view type, const std::string& content) {
            return bigEndian(static_cast<std::uint32_t>(8 + content.size())) + std::string(type) +
                   content;
        };
        // A handler box: version and flags, pre-defined, handler type 'pict', reserved, name.
        std::string handler = std::string(8, '\0') + "pict" + std::string(13, '\0');
        // The boxes are appended at the end, so the offsets that the still's own boxes hold stay
        // right.
        return heic + box("moov", box("trak", box("mdia", box("hdlr", handler))));
    }
    const std::size_t brands = heic.find("ftyp") + 4; // major, minor, compatible brands
    heic.replace(brands, 4, "msf1");
    // Skips the four bytes of the minor version after the major brand and overwrites the first two
    // compatible brands.
    heic.replace(brands + 8, 8, "mif1hevc");
    return heic;
}

struct PdfPageSpec {
    // US Letter in points. An empty string leaves the entry out of the page.
    std::string mediaBox = "[0 0 612 792]";
    std::string extra; // more page dictionary entries, e.g. "/Rotate 90"
};

struct PdfSpec {
    std::vector<PdfPageSpec> pages{PdfPageSpec{}};
    // Page attributes set here apply to pages that do not have their own.
    std::string inherited = {}; // entries of the root page-tree node
    // No value leaves the file unencrypted, whereas an empty string encrypts it with a blank user
    // password.
    std::optional<std::string> userPassword = std::nullopt;
};

std::string makePdf(const PdfSpec& spec) {
    QPDF pdf;
    pdf.emptyPDF();
    for (const auto& page : spec.pages) {
        std::string dictionary = "<< /Type /Page";
        if (!page.mediaBox.empty())
            dictionary += " /MediaBox " + page.mediaBox;
        dictionary += " " + page.extra + " >>";
        // `false` appends the page instead of putting it first, so the pages keep the order of the
        // specification.
        pdf.addPage(pdf.makeIndirectObject(QPDFObjectHandle::parse(dictionary)), false);
    }
    if (!spec.inherited.empty()) {
        auto extra = QPDFObjectHandle::parse("<< " + spec.inherited + " >>");
        // The entries go on the tree's root node and not on the pages, so a reader finds them only
        // by following inheritance.
        auto root = pdf.getRoot().getKey("/Pages");
        for (const auto& key : extra.getKeys())
            root.replaceKey(key, extra.getKey(key));
    }
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // The encryption has to be set before `write`. The owner password differs from the user
    // password, so a file is locked or not by the user password alone.
    if (spec.userPassword)
        writer.setR6EncryptionParameters(spec.userPassword->c_str(), "owner", true, true, true,
                                         false, true, true, qpdf_r3p_full, true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

// ---- expectations -----------------------------------------------------------------------

WatermarkError errorOf(const std::filesystem::path& path) {
    try {
        WatermarkEngine::inspect(path);
    } catch (const WatermarkException& failure) {
        return failure.error();
    }
    // The value returned after the failure is a filler that no case in this file expects.
    ADD_FAILURE() << path << " was accepted";
    return WatermarkError::invalidSettings;
}

struct Accepted {
    std::string name;
    // A function and not the bytes, so a file is made when its turn comes and a fault in making it
    // is traced to the case's name.
    std::function<std::string()> content;
    Size size;
    // No type marks a PDF, and the test derives the expected `isPDF` from it.
    std::optional<std::string> imageType;
    std::int64_t pageCount = 1;
};

TEST(SourceInspection, DescribesAcceptedFiles) {
    // Orientation 3 is a half turn and keeps 40 × 30, while 6 and 8 are quarter turns and give 30
    // × 40. A PNG named .jpg is reported as a PNG, so a picture's type follows its content. An
    // APNG control chunk that announces one frame still counts as a still picture.
    const std::vector<Accepted> cases{
        {"upright.jpg", [] { return jpegWithOrientation(40, 30, 1); }, {40, 30}, "image/jpeg"},
        {"orientation3.jpg", [] { return jpegWithOrientation(40, 30, 3); }, {40, 30}, "image/jpeg"},
        {"orientation6.jpg", [] { return jpegWithOrientation(40, 30, 6); }, {30, 40}, "image/jpeg"},
        {"orientation8.jpeg",
         [] { return jpegWithOrientation(40, 30, 8); },
         {30, 40},
         "image/jpeg"},
        {"png named.jpg",
         [] { return blobBytes(picture(7, 5, 4).pngsave_buffer()); },
         {7, 5},
         "image/png"},
        {"still.gif",
         [] { return blobBytes(picture(9, 4).gifsave_buffer()); },
         {9, 4},
         "image/gif"},
        {"scan.TIF",
         [] { return blobBytes(picture(12, 8).tiffsave_buffer()); },
         {12, 8},
         "image/tiff"},
        {"picture.webp",
         [] { return blobBytes(picture(6, 6).webpsave_buffer()); },
         {6, 6},
         "image/webp"},
        {"one frame of an APNG.png", [] { return pngClaiming(3, 2, 1); }, {3, 2}, "image/png"},
        // Only the header is read: a terapixel claim costs nothing.
        {"gigantic.png",
         [] { return pngClaiming(1'000'000, 1'000'000); },
         {1'000'000, 1'000'000},
         "image/png"},
        {"rotated 90.pdf",
         [] {
             return makePdf({{{"[0 0 612 792]", "/Rotate 90"}}});
         },
         {792, 612},
         std::nullopt},
        {"rotated -90.PDF",
         [] {
             // A negative angle turns the other way: −90 equals 270 and swaps the sides as 90
             // does.
             return makePdf({{{"[0 0 612 792]", "/Rotate -90"}}});
         },
         {792, 612},
         std::nullopt},
        {"rotated 180.Pdf",
         [] {
             return makePdf({{{"[0 0 612 792]", "/Rotate 180"}}});
         },
         {612, 792},
         std::nullopt},
        {"inherited crop and rotation.pdf",
         [] {
             // The page has neither entry itself. The crop box is 400 − 100 = 300 wide and 450 −
             // 50 = 400 high, and the turn by 270 makes that 400 × 300.
             return makePdf({{{"[0 0 612 792]", ""}}, "/CropBox [100 50 400 450] /Rotate 270"});
         },
         {400, 300},
         std::nullopt},
        {"crop box beyond the media box.pdf",
         [] {
             // The crop box is cut to the media box: x runs from 0 to 150 and y from 0 to 100.
             return makePdf({{{"[0 0 200 100]", "/CropBox [-50 -50 150 500]"}}});
         },
         {150, 100},
         std::nullopt},
        {"flipped media box.pdf",
         [] {
             // A PDF rectangle may name any two opposite corners, so the sides are taken as
             // distances and do not come out negative.
             return makePdf({{{"[595 842 0 0]", ""}}});
         },
         {595, 842},
         std::nullopt},
        // Finite corners whose distance overflows: not a usable box, so US Letter.
        {"overflowing media box.pdf",
         [] {
             // Each corner is 1e308, which a double can hold, but their distance of 2e308 is
             // beyond its largest value of about 1.8e308 and becomes infinite.
             const std::string huge = "1" + std::string(308, '0') + ".0";
             return makePdf({{{"[-" + huge + " 0 " + huge + " 100]", ""}}});
         },
         {612, 792},
         std::nullopt},
        {"twelve pages.pdf",
         [] {
             // The first page differs in size from the eleven after it, so the size reported must
             // be that of page one.
             PdfSpec spec{{PdfPageSpec{"[0 0 300 400]", ""}}, "", std::nullopt};
             for (int page = 1; page < 12; ++page)
                 spec.pages.push_back({"[0 0 2000 3000]", ""});
             return makePdf(spec);
         },
         {300, 400},
         std::nullopt,
         12},
        {"empty user password.pdf",
         [] {
             // The file is encrypted, but a blank user password opens it without asking, so it is
             // accepted.
             return makePdf({{PdfPageSpec{}}, "", ""});
         },
         {612, 792},
         std::nullopt},
    };
    TemporaryDirectory folder;
    for (const auto& accepted : cases) {
        SCOPED_TRACE(accepted.name);
        std::string bytes = accepted.content();
        test::writeFile(folder / accepted.name, bytes);
        SourceDocument document = WatermarkEngine::inspect(folder / accepted.name);
        EXPECT_EQ(document.url, folder / accepted.name);
        EXPECT_EQ(document.name(), accepted.name);
        EXPECT_EQ(document.isPDF, !accepted.imageType.has_value());
        EXPECT_EQ(document.pageCount, accepted.pageCount);
        EXPECT_EQ(document.size, accepted.size);
        EXPECT_EQ(document.imageType, accepted.imageType);
        EXPECT_EQ(document.fileSize, static_cast<std::int64_t>(bytes.size()));
    }
}

TEST(SourceInspection, RefusesFilesThatCannotBeProcessed) {
    std::string jpeg = jpegWithOrientation(40, 30, 1);
    // A PDF under a picture's name and a picture under a PDF's name are both refused, although a
    // picture with another picture's extension is accepted. Several TIFF pages are treated like an
    // animation. `makePdf({})` has one default page, while the last case has an empty page list.
    std::vector<std::tuple<std::string, std::string, WatermarkError>> cases{
        {"animated.gif", blobBytes(pages(8, 8, 3).gifsave_buffer()), WatermarkError::animatedImage},
        {"three pages.tiff", blobBytes(pages(8, 8, 3).tiffsave_buffer()),
         WatermarkError::animatedImage},
        {"animated.png", pngClaiming(4, 4, 5), WatermarkError::animatedImage},
        {"animated.webp", blobBytes(pages(8, 8, 2).webpsave_buffer()),
         WatermarkError::animatedImage},
        {"locked.pdf", makePdf({{PdfPageSpec{}}, "", "secret"}), WatermarkError::lockedPDF},
        {"jpeg named.pdf", jpeg, WatermarkError::unreadable},
        {"pdf named.png", makePdf({}), WatermarkError::unreadable},
        {"drawing.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)",
         WatermarkError::unreadable},
        {"empty.jpg", "", WatermarkError::unreadable},
        {"empty.pdf", "", WatermarkError::unreadable},
        {"truncated header.jpg", jpeg.substr(0, 40), WatermarkError::unreadable},
        {"truncated.pdf", makePdf({}).substr(0, 60), WatermarkError::unreadable},
        {"text.png", "just some words, no picture", WatermarkError::unreadable},
        {"corrupt.gif", "GIF89a\x01", WatermarkError::unreadable},
        {"no pages.pdf", makePdf({{}, "", std::nullopt}), WatermarkError::unreadable},
    };
    // HEIC encoding depends on how libvips was built, so these two cases are added only if it is
    // available.
    if (canWrite("image/heic")) {
        cases.emplace_back("sequence brands.heic", heifSequence(false),
                           WatermarkError::animatedImage);
        cases.emplace_back("track of frames.heic", heifSequence(true),
                           WatermarkError::animatedImage);
    }
    TemporaryDirectory folder;
    for (const auto& [name, bytes, error] : cases) {
        SCOPED_TRACE(name);
        test::writeFile(folder / name, bytes);
        // The streamed text is evaluated only when the comparison fails, so the second inspection
        // runs just to name the error that was returned.
        EXPECT_EQ(errorOf(folder / name), error) << caseName(errorOf(folder / name));
    }
}

TEST(SourceInspection, RefusesPathsThatAreNotReadableFiles) {
    TemporaryDirectory folder;
    std::filesystem::create_directory(folder / "folder.png");
    std::filesystem::create_directory(folder / "folder.pdf");
    // Opening a pipe for reading blocks until something opens it for writing, so an inspection
    // that simply opened the path would hang here.
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0); // must not wait for a writer
    for (const std::filesystem::path& path : std::vector<std::filesystem::path>{
             folder / "folder.png", folder / "folder.pdf", folder / "pipe.png",
             folder / "missing.jpg", "", "relative/photo.jpg", "https://example.com/a.png",
             "file:///tmp/a.png"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(errorOf(path), WatermarkError::unreadable);
    }
}

TEST(SourceInspection, RefusesAFileWithoutReadPermission) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser reads every file";
    TemporaryDirectory folder;
    test::writeFile(folder / "private.jpg", jpegWithOrientation(4, 4, 1));
    // Deleting a file needs write permission on its folder and not on the file, so it can still be
    // removed afterwards.
    std::filesystem::permissions(folder / "private.jpg", std::filesystem::perms::none);
    EXPECT_EQ(errorOf(folder / "private.jpg"), WatermarkError::unreadable);
}

TEST(SourceInspection, RecognisesWhatOurEncodersWrite) {
    TemporaryDirectory folder;
    for (const auto& [type, name] : std::vector<std::pair<std::string, std::string>>{
             {"image/bmp", "a.bmp"}, {"image/heic", "a.heic"}, {"image/jp2", "a.jp2"}}) {
        // A format without an encoder is skipped silently, so the test can pass with fewer formats
        // checked.
        if (!canWrite(type))
            continue;
        SCOPED_TRACE(type);
        test::writeFile(folder / name, encode(picture(21, 13, 4), type));
        SourceDocument document = WatermarkEngine::inspect(folder / name);
        EXPECT_EQ(document.imageType, type);
        // Two different odd sides would reveal swapped dimensions or a size rounded to even
        // numbers.
        EXPECT_EQ(document.size, (Size{21, 13}));
    }
}

} // namespace
} // namespace quillary
