#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillary {

/// The user's preferences: one small JSON object in a file, shared by the core, the
/// application and the command-line tool.
///
/// Every read opens the file anew, so a value written by another part of the program (or
/// another process) is seen at once. A missing, unreadable or damaged file, or a value of
/// another JSON type than asked for, reads as absent; reading never throws. Writes replace
/// the whole file atomically and keep every other member.
class PreferencesStore {
public:
    /// A store kept in `file`. The folder is created on the first write.
    explicit PreferencesStore(std::filesystem::path file);

    /// The user's store: `$XDG_CONFIG_HOME/quillary/preferences.json`, or
    /// `~/.config/quillary/preferences.json` when XDG_CONFIG_HOME is unset or not absolute.
    /// The environment is read at every call.
    static PreferencesStore standard();

    const std::filesystem::path& file() const { return file_; }

    std::optional<std::string> string(std::string_view key) const;
    std::optional<std::vector<std::string>> stringList(std::string_view key) const;

    /// Each setter returns false, leaving the file as it was, when the folder or the file
    /// cannot be written. A damaged file is replaced by one that holds only the new member.
    bool setString(std::string_view key, std::string_view value) const;
    bool setStringList(std::string_view key, const std::vector<std::string>& value) const;
    bool remove(std::string_view key) const;

private:
    std::filesystem::path file_;
};

} // namespace quillary
