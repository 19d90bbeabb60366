#include "core/engine/OutputNaming.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace quillary {
namespace {

using test::TemporaryDirectory;
using test::writeFile;

TEST(OutputNaming, WatermarkedNameDropsOnlyTheLastExtension) {
    EXPECT_EQ(watermarkedFileName("photo.png", "png"), "photo_watermarked.png");
    EXPECT_EQ(watermarkedFileName("report.final.pdf", "pdf"), "report.final_watermarked.pdf");
    EXPECT_EQ(watermarkedFileName("scan.TIF", "tif"), "scan_watermarked.tif");
    EXPECT_EQ(watermarkedFileName("photo.heic", "jpg"), "photo_watermarked.jpg");
    EXPECT_EQ(watermarkedFileName("README", "png"), "README_watermarked.png");
}

TEST(OutputNaming, BatchNamesStepPastAnythingAlreadyThere) {
    TemporaryDirectory folder;
    EXPECT_EQ(batchOutputLocation(folder.path(), "photo.png", "png"),
              folder / "photo_watermarked.png");

    writeFile(folder / "photo_watermarked.png", "first");
    EXPECT_EQ(batchOutputLocation(folder.path(), "photo.png", "png"),
              folder / "photo_watermarked 2.png");

    // A folder and a dangling link count as taken too.
    std::filesystem::create_directory(folder / "photo_watermarked 2.png");
    std::filesystem::create_symlink(folder / "nowhere", folder / "photo_watermarked 3.png");
    EXPECT_EQ(batchOutputLocation(folder.path(), "photo.png", "png"),
              folder / "photo_watermarked 4.png");

    // Another source whose name differs only by extension meets the same names.
    EXPECT_EQ(batchOutputLocation(folder.path(), "photo.tiff", "png"),
              folder / "photo_watermarked 4.png");
    EXPECT_EQ(batchOutputLocation(folder.path(), "photo.png", "jpg"),
              folder / "photo_watermarked.jpg");
}

} // namespace
} // namespace quillary
