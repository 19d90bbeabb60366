// quillary-cli run as a user runs it: exit statuses, standard output and error.

#include "tests/cli/CommandLine.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vips/vips8>

namespace quillary::test {
namespace {

std::vector<nlohmann::json> jsonLines(const std::string& output) {
    std::vector<nlohmann::json> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

void writePng(const std::filesystem::path& file, int width, int height) {
    vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3))
        .write_to_file(file.c_str());
}

TEST(CommandLine, InspectDescribesEachFileOnItsOwnLine) {
    TemporaryDirectory folder;
    writePng(folder / "wide.png", 40, 30);
    writeFile(folder / "notes.txt", "not a picture");

    CommandResult result =
        runCli({"inspect", (folder / "wide.png").string(), (folder / "notes.txt").string()});
    EXPECT_EQ(result.status, 1) << "one file failed";
    std::vector<nlohmann::json> lines = jsonLines(result.output);
    ASSERT_EQ(lines.size(), 2u) << result.output;
    EXPECT_EQ(lines[0]["isPDF"], false);
    EXPECT_EQ(lines[0]["pageCount"], 1);
    EXPECT_EQ(lines[0]["width"], 40);
    EXPECT_EQ(lines[0]["height"], 30);
    EXPECT_EQ(lines[0]["imageType"], "image/png");
    EXPECT_GT(lines[0]["fileSize"].get<int>(), 0);
    EXPECT_EQ(lines[1]["file"], (folder / "notes.txt").string());
    EXPECT_FALSE(lines[1]["error"].get<std::string>().empty());

    EXPECT_EQ(runCli({"inspect", (folder / "wide.png").string()}).status, 0);
}

TEST(CommandLine, UsageErrorsExitWithTwo) {
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{}, {"inspect"}, {"nonsense"}}) {
        CommandResult result = runCli(arguments);
        EXPECT_EQ(result.status, 2) << testing::PrintToString(arguments);
        EXPECT_FALSE(result.errors.empty());
    }
}

} // namespace
} // namespace quillary::test
