/*
 * Checks how a chosen output format and a source document together decide the content type, the
 * file extension and whether a quality setting applies. The sources are plain descriptions with
 * made-up paths, so no image is read or written. Table-driven tests pair a format with a source
 * and compare the answers, including the errors for an original that cannot be written. The last
 * test covers the replacement of formats under lossless compression, which the export options
 * decide.
 */
#include "core/errors/Failure.h"
#include "core/image/ImageExportOptions.h"
#include "core/image/ImageFormat.h"

#include <gtest/gtest.h>

namespace quillary {
namespace {

// Only the path and type vary, since the results under test depend on nothing else here. A nullopt
// type stands for a source whose type is not known.
SourceDocument image(std::string path, std::optional<std::string> type) {
    return {path, false, 1, {40, 30}, std::move(type), 1000};
}

// A PDF source carries no image type, so its results must come from the flag in the second field.
SourceDocument pdf(std::string path) {
    return {path, true, 3, {612, 792}, std::nullopt, 1000};
}

TEST(ImageFormat, AvailableStartsWithOriginalAndKeepsTheOrder) {
    auto formats = availableImageFormats();
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(formats.front(), ImageFormat::original);
    // The order is checked with the < operator, and the size comparison below makes sure that no
    // format was left out.
    EXPECT_TRUE(std::is_sorted(formats.begin(), formats.end()));
    // Every Debian installation of the stack writes all of them.
    EXPECT_EQ(formats.size(), allImageFormats.size());
    // The raw value includes the suffix in full-width brackets; the short name alone is not
    // accepted.
    EXPECT_EQ(imageFormatFromRawValue("GIF（静态）"), ImageFormat::gif);
    EXPECT_EQ(imageFormatFromRawValue("GIF"), std::nullopt);
}

// The first two fields are the input, the other three the expected answers.
struct FormatCase {
    ImageFormat format;
    SourceDocument source;
    std::string type;
    std::string extension;
    bool quality;
};

TEST(ImageFormat, ResolvesTypeExtensionAndQualityForEachSource) {
    // Original keeps the source's spelling in lower case if it suits the type: photo.JPEG stays
    // "jpeg", while choosing JPEG explicitly gives "jpg". The type outranks the path, so a .jpg
    // holding PNG data becomes "png", and a path without an extension takes the usual one for its
    // type. A PDF source stays a PDF whatever format is chosen.
    const std::vector<FormatCase> cases{
        {ImageFormat::original, image("/p/a.png", "image/png"), "image/png", "png", false},
        {ImageFormat::original, image("/p/a.PNG", "image/png"), "image/png", "png", false},
        {ImageFormat::original, image("/p/a.jpeg", "image/jpeg"), "image/jpeg", "jpeg", true},
        {ImageFormat::original, image("/p/photo.JPEG", "image/jpeg"), "image/jpeg", "jpeg", true},
        {ImageFormat::jpeg, image("/p/a.jpeg", "image/jpeg"), "image/jpeg", "jpg", true},
        {ImageFormat::original, image("/p/a.jpg", "image/jpeg"), "image/jpeg", "jpg", true},
        {ImageFormat::jpeg, image("/p/a.jpg", "image/jpeg"), "image/jpeg", "jpg", true},
        {ImageFormat::original, image("/p/a.jpg", "image/png"), "image/png", "png", false},
        {ImageFormat::tiff, image("/p/scan.TIF", "image/tiff"), "image/tiff", "tiff", false},
        {ImageFormat::original, image("/p/scan.TIF", "image/tiff"), "image/tiff", "tif", false},
        {ImageFormat::original, image("/p/a.heic", "image/heic"), "image/heic", "heic", true},
        {ImageFormat::original, image("/p/a.heif", "image/heif"), "image/heif", "heif", true},
        {ImageFormat::original, image("/p/a", "image/jp2"), "image/jp2", "jp2", true},
        {ImageFormat::original, image("/p/a.webp", "image/webp"), "image/webp", "webp", false},
        {ImageFormat::original, image("/p/a.gif", "image/gif"), "image/gif", "gif", false},
        {ImageFormat::heic, image("/p/a.png", "image/png"), "image/heic", "heic", true},
        {ImageFormat::bmp, image("/p/a.png", "image/png"), "image/bmp", "bmp", false},
        {ImageFormat::gif, image("/p/a.png", "image/png"), "image/gif", "gif", false},
        {ImageFormat::png, pdf("/p/doc.pdf"), "application/pdf", "pdf", false},
        {ImageFormat::original, pdf("/p/doc.PDF"), "application/pdf", "pdf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.url.string() + " as " + std::string(rawValue(c.format)));
        EXPECT_EQ(contentType(c.format, c.source), c.type);
        EXPECT_EQ(fileExtension(c.format, c.source), c.extension);
        EXPECT_EQ(supportsQuality(c.format, c.source), c.quality);
    }
}

TEST(ImageFormat, OriginalWithoutAWritableTypeIsUnsupported) {
    for (const auto& source :
         {image("/p/a.png", std::nullopt), image("/p/a.xyz", std::string("image/x-unknown"))}) {
        SCOPED_TRACE(source.url);
        // The quality question is answered with false and does not throw, unlike the two lookups
        // below.
        EXPECT_FALSE(supportsQuality(ImageFormat::original, source));
        // The unary plus turns each lambda into a plain function pointer. Without it the two would
        // have different types and could not share one list.
        for (auto operation :
             {+[](const SourceDocument& s) { contentType(ImageFormat::original, s); },
              +[](const SourceDocument& s) { fileExtension(ImageFormat::original, s); }}) {
            try {
                operation(source);
                ADD_FAILURE() << "resolved";
            } catch (const WatermarkException& failure) {
                EXPECT_EQ(failure.error(), WatermarkError::unsupportedOutput);
            }
        }
    }
}

TEST(ImageFormat, LosslessKeepsOnlyPngAndTiff) {
    ImageExportOptions lossless;
    lossless.compression = CompressionMode::lossless;
    // Original is kept only if its source is PNG or TIFF; otherwise it becomes PNG. That includes
    // a source without a type, for which resolving the original format would throw. PDF sources
    // are exempt, so JPEG stays JPEG there.
    const std::vector<std::tuple<ImageFormat, SourceDocument, ImageFormat>> cases{
        {ImageFormat::jpeg, image("/a.png", "image/png"), ImageFormat::png},
        {ImageFormat::heic, image("/a.png", "image/png"), ImageFormat::png},
        {ImageFormat::bmp, image("/a.png", "image/png"), ImageFormat::png},
        {ImageFormat::gif, image("/a.png", "image/png"), ImageFormat::png},
        {ImageFormat::png, image("/a.jpg", "image/jpeg"), ImageFormat::png},
        {ImageFormat::tiff, image("/a.jpg", "image/jpeg"), ImageFormat::tiff},
        {ImageFormat::original, image("/a.png", "image/png"), ImageFormat::original},
        {ImageFormat::original, image("/a.tif", "image/tiff"), ImageFormat::original},
        {ImageFormat::original, image("/a.jpg", "image/jpeg"), ImageFormat::png},
        {ImageFormat::original, image("/a", std::nullopt), ImageFormat::png},
        {ImageFormat::jpeg, pdf("/a.pdf"), ImageFormat::jpeg},
    };
    for (const auto& [format, source, expected] : cases) {
        SCOPED_TRACE(std::string(rawValue(format)) + " " + source.url.string());
        EXPECT_EQ(lossless.outputFormat(format, source), expected);
        // Each other mode must return the chosen format untouched, even for a source whose type
        // cannot be written. Lossless is skipped because it was checked just above.
        for (CompressionMode mode : allCompressionModes) {
            ImageExportOptions other;
            other.compression = mode;
            if (mode != CompressionMode::lossless) {
                EXPECT_EQ(other.outputFormat(format, source), format);
            }
        }
    }
}

} // namespace
} // namespace quillary
