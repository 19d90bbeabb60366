#include "localization/AtomicFile.h"
#include "tests/support/TemporaryDirectory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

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

// The temporary file's name does not grow with the destination's, so a destination of the
// longest name the folder allows is written like any other.
TEST(AtomicFile, WritesTheLongestNameTheFolderAllows) {
    TemporaryDirectory folder;
    const long limit = ::pathconf(folder.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 20);
    auto file = folder / std::string(static_cast<size_t>(limit), 'n');
    writeFileAtomically(file, "whole");
    EXPECT_EQ(readFile(file), "whole");
    EXPECT_EQ(entryCount(folder.path()), 1u);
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

// What a writer killed before its rename leaves behind is removed by the next write into
// the folder; a temporary file that a live writer holds, and files of other namings, stay.
TEST(AtomicFile, RemovesTemporaryFilesThatKilledWritersLeft) {
    TemporaryDirectory folder;
    const std::vector<std::pair<std::string, bool>> cases{
        {".quillary-123456.tmp", true},
        {".photo_watermarked.jpg.quillary-123456.tmp", true}, // the earlier naming
        {".other.pdf.quillary-9.tmp", true},
        {".photo.jpg.tmp-123456", false},      // not this naming
        {".x.quillary-12a.tmp", false},        // not digits
        {"photo.quillary-123.tmp", false},     // not hidden
        {".quillary-.tmp", false},             // no digits
        {".notes.quillary-77.tmp.bak", false}, // another suffix
    };
    for (const auto& [name, removed] : cases)
        writeFile(folder / name, "partial");
    // A temporary file that a live writer holds: open and locked.
    auto held = folder / ".quillary-42.tmp";
    writeFile(held, "being written");
    int descriptor = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::flock(descriptor, LOCK_EX), 0);

    writeFileAtomically(folder / "result.json", "{}");

    for (const auto& [name, removed] : cases)
        EXPECT_EQ(std::filesystem::exists(folder / name), !removed) << name;
    EXPECT_TRUE(std::filesystem::exists(held)) << "a live writer's file is kept";
    EXPECT_EQ(readFile(folder / "result.json"), "{}");
    ::close(descriptor);

    writeFileAtomically(folder / "result.json", "[]");
    EXPECT_FALSE(std::filesystem::exists(held)) << "once its writer is gone";
}

} // namespace
} // namespace quillary
