/*
 * Gives tests a scratch folder of their own, and reads and writes whole files in binary mode so
 * that bytes pass through unchanged.
 */
#include "tests/support/TemporaryDirectory.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace quillary::test {

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillary-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in the buffer itself, so `pattern` must be mutable and holds
    // the real name only after this call.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary directory");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code error;
    // Restore write permission first, so that tests that take it away still clean up.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, error)) {
        // The iterator opens a subfolder when it advances past its entry, so access granted here
        // comes in time for the descent.
        if (entry.is_directory(error))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
    }
    // The walk yields only what lies below path_, so the root needs its own call.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(path_, error);
}

void writeFile(const std::filesystem::path& file, std::string_view content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!stream)
        throw std::runtime_error("cannot write " + file.string());
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream content;
    // An empty or unopened file inserts nothing and only sets failbit on `content`, leaving an
    // empty string.
    content << stream.rdbuf();
    return content.str();
}

} // namespace quillary::test
