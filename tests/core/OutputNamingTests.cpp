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

struct RecipientNameCase {
    const char* recipient;
    const char* fileName;
};

class RecipientNames : public testing::TestWithParam<RecipientNameCase> {};

TEST_P(RecipientNames, ReplaceWhatNoFileNameMayHold) {
    TemporaryDirectory folder;
    EXPECT_EQ(recipientOutputLocation(folder.path(), "contract.pdf", GetParam().recipient, "pdf"),
              folder / GetParam().fileName);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecipientNames,
    testing::Values(RecipientNameCase{"Alice Martin", "contract_watermarked_Alice Martin.pdf"},
                    RecipientNameCase{"legal/hr", "contract_watermarked_legal_hr.pdf"},
                    RecipientNameCase{"../../etc", "contract_watermarked__._.._etc.pdf"},
                    RecipientNameCase{".hidden", "contract_watermarked__hidden.pdf"},
                    RecipientNameCase{"tab\there\x7f", "contract_watermarked_tab_here_.pdf"},
                    RecipientNameCase{"a\tb\nc\x01"
                                      "d",
                                      "contract_watermarked_a_b_c_d.pdf"},
                    RecipientNameCase{"李雷 <li@example.cn>",
                                      "contract_watermarked_李雷 <li@example.cn>.pdf"}));

TEST(OutputNaming, RecipientNamesReplaceControlCharactersAndNul) {
    EXPECT_EQ(recipientFileNamePart("a\tb\nc\x01"
                                    "d\x7f"
                                    "e"),
              "a_b_c_d_e");
    EXPECT_EQ(recipientFileNamePart(std::string("nul\0byte", 8)), "nul_byte");
    EXPECT_EQ(recipientFileNamePart("..two dots"), "_.two dots");
    EXPECT_EQ(recipientFileNamePart("a.b/c"), "a.b_c");
}

TEST(OutputNaming, LongRecipientNamesAreCutOnACharacterToFitWithTheirNumber) {
    TemporaryDirectory folder;
    // 150 three-byte characters: 450 bytes, far over the 255 most file systems allow.
    std::string recipient;
    for (int index = 0; index < 150; ++index)
        recipient += "名";
    std::filesystem::path first = recipientOutputLocation(folder.path(), "c.pdf", recipient, "pdf");
    const std::string name = first.filename().string();
    EXPECT_LE(name.size(), 255u);
    EXPECT_GT(name.size(), 250u);
    EXPECT_TRUE(name.starts_with("c_watermarked_名名"));
    EXPECT_TRUE(name.ends_with("名.pdf")) << "cut between characters, never inside one";

    // Taken: the numbered name still fits, and is found.
    test::writeFile(first, "taken");
    std::filesystem::path second =
        recipientOutputLocation(folder.path(), "c.pdf", recipient, "pdf");
    EXPECT_LE(second.filename().string().size(), 255u);
    EXPECT_TRUE(second.filename().string().ends_with("名 2.pdf")) << second;
    test::writeFile(second, "taken too");

    // A 300-byte source name: the recipient is cut away first, then the source's name.
    const std::string longSource = std::string(300, 'x') + ".pdf";
    std::filesystem::path cut = recipientOutputLocation(folder.path(), longSource, "Bob", "pdf");
    EXPECT_EQ(cut.filename().string(), std::string(251, 'x') + ".pdf");
    test::writeFile(cut, "taken");
    EXPECT_EQ(recipientOutputLocation(folder.path(), longSource, "Bob", "pdf").filename().string(),
              std::string(249, 'x') + " 2.pdf");
}

} // namespace
} // namespace quillary
