#include "core/engine/OutputNaming.h"
#include "core/errors/Failure.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <stop_token>
#include <system_error>

namespace quillary {
namespace {

using test::readFile;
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

// Names are cut to the limit between characters: never inside a UTF-8 sequence, never
// leaving a space or dot at the cut; bytes that are not UTF-8 are characters of their own.
TEST(OutputNaming, FittedNamesAreCutBetweenCharacters) {
    const std::string tail = "_watermarked.jpg"; // 16 bytes
    struct Case {
        std::string stem;
        std::size_t limit;
        std::string expected;
    };
    const std::string twoByte = "\xC3\xA9"; // é
    const std::vector<Case> cases{
        {"photo", 255, "photo_watermarked.jpg"},                    // fits: unchanged
        {std::string(239, 'a'), 255, std::string(239, 'a') + tail}, // exactly the limit
        {std::string(240, 'a'), 255, std::string(239, 'a') + tail},
        {"abc" + twoByte, 16 + 4, "abc" + tail}, // é would be cut in half
        {"abc" + twoByte, 16 + 5, "abc" + twoByte + tail},
        {"ab \xF0\x9F\x98\x80", 16 + 5, "ab" + tail},  // emoji dropped, then the space
        {"report. v2", 16 + 8, "report" + tail},       // "report. " → "report"
        {"caf\xE9\xE9\xE9", 16 + 4, "caf\xE9" + tail}, // Latin-1 bytes, one at a time
        {"\xE9\x80", 16 + 1, "\xE9" + tail},           // an invalid pair is two characters
        {"abc", 10, tail},                             // tail alone too long: kept whole
    };
    for (const Case& test : cases)
        EXPECT_EQ(fitFileName(test.stem, tail, test.limit), test.expected)
            << test.stem << " in " << test.limit;
}

// A source name of any length the system allows gives names the folder accepts, for the
// first copy and the numbered ones, and the files can be written there.
TEST(OutputNaming, LongSourceNamesGiveNamesThatFit) {
    for (std::size_t length : {230u, 243u, 251u, 255u}) {
        TemporaryDirectory folder;
        const std::size_t limit = fileNameLimit(folder.path());
        ASSERT_EQ(limit, 255u);
        const std::string source = std::string(length - 4, 's') + ".jpg";
        for (int copy = 1; copy <= 3; ++copy) {
            std::filesystem::path location = batchOutputLocation(folder.path(), source, "jpg");
            EXPECT_LE(location.filename().string().size(), limit) << length;
            EXPECT_TRUE(location.filename().string().ends_with(
                copy == 1 ? "_watermarked.jpg" : "_watermarked " + std::to_string(copy) + ".jpg"))
                << location;
            writeFile(location, "copy");
            EXPECT_EQ(readFile(location), "copy");
        }
    }
    EXPECT_EQ(watermarkedFileName(std::string(251, 's') + ".pdf", "pdf").size(), 255u);
}

// The system's failures while looking are reported, never taken for "something is there".
TEST(OutputNaming, ReportsWhatTheSystemSaysWhileLooking) {
    TemporaryDirectory folder;
    std::filesystem::create_directory_symlink(folder / "loop", folder / "loop");
    try {
        batchOutputLocation(folder / "loop", "photo.jpg", "jpg");
        FAIL() << "a folder that cannot be reached has no free name";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::too_many_symbolic_link_levels);
        EXPECT_NE(std::string(error.what()).find("photo_watermarked.jpg"), std::string::npos)
            << error.what();
    }

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(batchOutputLocation(folder.path(), "photo.jpg", "jpg", stop.get_token()),
                 CancellationError);
}

// The numbering ends: when every numbered name is taken the search fails.
TEST(OutputNaming, NumberingEnds) {
    TemporaryDirectory folder;
    writeFile(folder / "p_watermarked.png", "");
    for (long number = 2; number <= maximumOutputNumber; ++number)
        writeFile(folder / ("p_watermarked " + std::to_string(number) + ".png"), "");
    try {
        batchOutputLocation(folder.path(), "p.png", "png");
        FAIL() << "every name was taken";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_exists);
    }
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
