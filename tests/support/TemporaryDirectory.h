#pragma once

#include <filesystem>
#include <string_view>

namespace quillary::test {

/// A new empty folder under the system's temporary folder, removed with its content when
/// the object goes.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

/// Writes `content` to `file`, creating its folders.
void writeFile(const std::filesystem::path& file, std::string_view content);

/// The whole content of `file`; empty when it cannot be read.
std::string readFile(const std::filesystem::path& file);

} // namespace quillary::test
