#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/image/Composition.h"
#include "core/image/ImageCodec.h"
#include "core/platform/FileIdentity.h"
#include "tests/core/ImagePipelineTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillary {
namespace {

using test::decoded;
using test::photoLike;
using test::readFile;
using test::saved;
using test::sizeOf;
using test::solid;
using test::TemporaryDirectory;
using test::writeFile;

WatermarkSettings draft() {
    WatermarkSettings settings;
    settings.text = "Draft";
    return settings;
}

TEST(PreparedImage, EveryOutputTypeDecodesAgainAtThePreparedSize) {
    TemporaryDirectory folder;
    SourceDocument source = saved(photoLike(160, 120), folder / "photo.jpg");
    ImageExportOptions options;
    options.quarterTurns = 1;
    for (ImageFormat format : {ImageFormat::heic, ImageFormat::gif, ImageFormat::bmp,
                               ImageFormat::jpeg, ImageFormat::original}) {
        SCOPED_TRACE(rawValue(format));
        PreparedImage prepared = WatermarkEngine::prepareImage(source, draft(), format, options);
        EXPECT_EQ(prepared.size(), (Size{120, 160}));
        EXPECT_EQ(sizeOf(decoded(prepared.data())), prepared.size());

        // The preview's thumbnail is a PNG whatever the type, fitted into the limit.
        std::string thumbnail = prepared.thumbnail(80);
        ASSERT_EQ(thumbnail.substr(1, 3), "PNG");
        EXPECT_EQ(sizeOf(decoded(thumbnail)), (Size{60, 80}));

        // The same picture as pixels, for the window: RGBA, the PNG's samples exactly.
        const RgbaBitmap bitmap = prepared.thumbnailBitmap(80);
        ASSERT_EQ(bitmap.width, 60);
        ASSERT_EQ(bitmap.height, 80);
        ASSERT_EQ(bitmap.pixels.size(), 60u * 80u * 4u);
        const vips::VImage png = decoded(thumbnail);
        for (auto [x, y] : {std::pair{0, 0}, std::pair{59, 79}, std::pair{31, 40}}) {
            const std::vector<double> expected = quillary::test::at(png, x, y);
            for (std::size_t band = 0; band < 4; ++band) {
                const auto sample = static_cast<unsigned char>(
                    bitmap.pixels[(static_cast<std::size_t>(y) * 60 + static_cast<std::size_t>(x)) * 4 + band]);
                EXPECT_EQ(sample, band < expected.size() ? expected[band] : 255.0) << x << "," << y;
            }
        }
    }
}

TEST(PreparedImage, TheSizeIsTheShrunkSizeWhenATargetForcedIt) {
    TemporaryDirectory folder;
    SourceDocument source = saved(photoLike(200, 100), folder / "photo.png");
    ImageExportOptions options;
    options.compression = CompressionMode::relativeSize;
    options.relativeSize = 20;
    PreparedImage prepared =
        WatermarkEngine::prepareImage(source, draft(), ImageFormat::png, options);
    EXPECT_LT(prepared.size().width, 200);
    EXPECT_LE(static_cast<std::int64_t>(prepared.data().size()), source.fileSize / 5);
    EXPECT_EQ(sizeOf(decoded(prepared.data())), prepared.size());
}

TEST(PreparedImage, WritingToTheSourceIsRefusedAndWritesNothing) {
    TemporaryDirectory folder;
    SourceDocument source = saved(photoLike(40, 30), folder / "photo.png");
    const std::string original = readFile(source.url);
    PreparedImage prepared =
        WatermarkEngine::prepareImage(source, draft(), ImageFormat::jpeg, ImageExportOptions{});

    std::filesystem::create_directory(folder / "sub");
    for (const std::filesystem::path& destination :
         {source.url, folder.path() / "sub" / ".." / "photo.png"}) {
        try {
            WatermarkEngine::writePreparedImage(prepared, source, destination);
            ADD_FAILURE() << "no error";
        } catch (const WatermarkException& error) {
            EXPECT_EQ(error.error(), WatermarkError::originalFile);
        }
    }
    EXPECT_TRUE(readFile(source.url) == original);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              2); // the source and the sub-folder, no temporary file

    // Elsewhere the bytes are written as they are, replacing what was there.
    writeFile(folder / "copy.jpg", "old");
    WatermarkEngine::writePreparedImage(prepared, source, folder / "copy.jpg");
    EXPECT_TRUE(readFile(folder / "copy.jpg") == prepared.data());
}

TEST(PreparedImage, CancellationBeforeDecodingOrWritingLeavesNoOutput) {
    TemporaryDirectory folder;
    SourceDocument source = saved(photoLike(40, 30), folder / "photo.png");
    PreparedImage prepared =
        WatermarkEngine::prepareImage(source, draft(), ImageFormat::png, ImageExportOptions{});
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(WatermarkEngine::prepareImage(source, draft(), ImageFormat::png,
                                               ImageExportOptions{}, stop.get_token()),
                 CancellationError);
    EXPECT_THROW(
        renderImage(source, draft(), ImageFormat::png, ImageExportOptions{}, stop.get_token()),
        CancellationError);
    EXPECT_THROW(
        WatermarkEngine::writePreparedImage(prepared, source, folder / "out.png", stop.get_token()),
        CancellationError);
    EXPECT_THROW(prepared.thumbnail(100, stop.get_token()), CancellationError);
    EXPECT_FALSE(std::filesystem::exists(folder / "out.png"));
}

TEST(PreparedImage, DamagedOrGiganticSourcesFailClearly) {
    TemporaryDirectory folder;
    ensureVipsStarted();
    const std::string jpeg = encode(photoLike(300, 200), "image/jpeg");
    writeFile(folder / "truncated.jpg", jpeg.substr(0, jpeg.size() / 2));

    std::string png = encode(photoLike(64, 64), "image/png");
    png[png.find("IDAT") + 40] ^= 0x55;
    writeFile(folder / "crc.png", png);
    writeFile(folder / "empty.png", "");

    // A PNG whose header claims 50000 × 50000 pixels but holds almost no data.
    std::string huge = encode(solid(2, 2, {1, 2, 3}), "image/png");
    const std::size_t ihdr = 16;
    const std::string side{'\0', '\0', '\xC3', '\x50'}; // 50000, big-endian
    huge.replace(ihdr, 4, side).replace(ihdr + 4, 4, side);
    writeFile(folder / "huge.png", huge);

    ImageExportOptions fitted;
    fitted.resize = true;
    struct Case {
        const char* name;
        ImageExportOptions options;
        WatermarkError error;
    };
    for (const Case& c : {Case{"truncated.jpg", {}, WatermarkError::unreadable},
                          Case{"crc.png", {}, WatermarkError::unreadable},
                          Case{"empty.png", {}, WatermarkError::unreadable},
                          Case{"huge.png", {}, WatermarkError::invalidImageOptions},
                          Case{"huge.png", fitted, WatermarkError::unreadable}}) {
        SCOPED_TRACE(c.name);
        // Made by hand: inspection already refuses some of these.
        SourceDocument source{folder / c.name, false, 1, {300, 200}, "image/png", 100};
        if (std::string(c.name) == "huge.png")
            source.size = {50000, 50000};
        try {
            WatermarkEngine::prepareImage(source, draft(), ImageFormat::png, c.options);
            ADD_FAILURE() << "no error";
        } catch (const WatermarkException& error) {
            EXPECT_EQ(error.error(), c.error);
        }
    }
}

TEST(CheckNotOriginal, EverySpellingOfTheSourceIsCaught) {
    TemporaryDirectory folder;
    const std::filesystem::path source = folder / "a" / "photo.png";
    writeFile(source, "picture");
    writeFile(folder / "a" / "other.png", "another");
    std::filesystem::create_directories(folder / "b" / "c");
    std::filesystem::create_directory_symlink(folder / "a", folder / "linked");
    std::filesystem::create_symlink(source, folder / "b" / "link.png");
    std::filesystem::create_hard_link(source, folder / "b" / "hard.png");

    struct Case {
        std::filesystem::path destination;
        bool original;
    };
    for (const Case& c : {
             Case{source, true},
             Case{folder / "a" / "." / "photo.png", true},
             Case{folder / "b" / ".." / "a" / "photo.png", true},
             Case{folder / "b" / "c" / ".." / ".." / "a" / "photo.png", true},
             Case{folder / "linked" / "photo.png", true},
             Case{folder / "b" / "link.png", true},
             Case{folder / "b" / "hard.png", true},
             Case{folder / "a" / "other.png", false},
             Case{folder / "a" / "photo.png.jpg", false},
             Case{folder / "linked" / "new.png", false},
         }) {
        SCOPED_TRACE(c.destination);
        if (c.original) {
            try {
                checkNotOriginal(source, c.destination);
                ADD_FAILURE() << "not caught";
            } catch (const WatermarkException& error) {
                EXPECT_EQ(error.error(), WatermarkError::originalFile);
            }
        } else {
            EXPECT_NO_THROW(checkNotOriginal(source, c.destination));
        }
    }
}

} // namespace
} // namespace quillary
