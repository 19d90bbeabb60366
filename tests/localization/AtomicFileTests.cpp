#include "localization/AtomicFile.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <system_error>

namespace quillary {
namespace {

using test::readFile;
using test::TemporaryDirectory;
using test::writeFile;

size_t entryCount(const std::filesystem::path& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                             std::filesystem::directory_iterator()));
}

TEST(AtomicFile, CreatesAndReplacesKeepingTheReplacedFilesMode) {
    TemporaryDirectory folder;
    auto file = folder / "out.json";

    writeFileAtomically(file, "first");
    EXPECT_EQ(readFile(file), "first");

    ::chmod(file.c_str(), 0640);
    writeFileAtomically(file, std::string(100000, 'x'));
    EXPECT_EQ(readFile(file), std::string(100000, 'x'));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(entryCount(folder.path()), 1u) << "no temporary file is left beside it";
}

TEST(AtomicFile, FailureLeavesTheDestinationAndNoTemporaryFile) {
    TemporaryDirectory folder;

    // The destination is a folder: the rename fails after the bytes were written.
    auto occupied = folder / "occupied";
    std::filesystem::create_directory(occupied);
    writeFile(occupied / "inside", "kept");
    EXPECT_THROW(writeFileAtomically(occupied, "new"), std::system_error);
    EXPECT_EQ(readFile(occupied / "inside"), "kept");
    EXPECT_EQ(entryCount(folder.path()), 1u);

    // The folder does not exist: nothing can be created.
    EXPECT_THROW(writeFileAtomically(folder / "missing" / "out", "new"), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(AtomicFile, ReportsTheSystemsMessage) {
    TemporaryDirectory folder;
    try {
        writeFileAtomically(folder / "missing" / "out", "new");
        FAIL() << "expected a system error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(error.what()).find("missing"), std::string::npos) << error.what();
    }
}

} // namespace
} // namespace quillary
