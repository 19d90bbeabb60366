#pragma once

#include "core/presets/Preset.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillary {

/// One preset file as found: the preset, or why it cannot be used.
struct PresetEntry {
    std::filesystem::path file;
    /// The preset's name; for a damaged file its "name" member when that is a valid name,
    /// else the file's name without ".json".
    std::string name;
    std::optional<Preset> preset;       ///< absent when the file is damaged
    std::optional<PresetDamage> damage; ///< present exactly when the file is damaged

    bool isDamaged() const { return !preset.has_value(); }
};

/// The largest preset file that is read, in bytes: room for the Base64 of a logo at
/// logoByteLimit and a megabyte more. A larger file is damaged without being read.
std::uintmax_t presetFileLimit();

/// Reads the preset file `file` (presetFromJson on its content). Never throws but
/// std::bad_alloc: a file that cannot be read, is larger than presetFileLimit(), or does not
/// read as a preset gives a damaged entry with the reason (the system's message for a read
/// failure). Safe on any thread.
PresetEntry readPresetFile(const std::filesystem::path& file);

/// The folder of presets: one JSON file per preset, shared by the window and the command
/// line. Every call looks at the folder anew, so a preset saved by another process is seen
/// at once. Names are compared up to canonical equivalence.
class PresetFolder {
public:
    /// Presets kept in `folder`, which is created on the first save.
    explicit PresetFolder(std::filesystem::path folder);

    /// The user's presets: `$XDG_CONFIG_HOME/quillary/presets/` (the folder of
    /// PreferencesStore::standard()'s file), the environment read at this call.
    static PresetFolder standard();

    const std::filesystem::path& folder() const { return folder_; }

    /// Every file of the folder whose name ends in ".json" (hidden ones and folders left
    /// out), read with readPresetFile, sorted by name in the Unicode collation order, then by
    /// file. Empty when the folder does not exist. Throws std::filesystem::filesystem_error
    /// when it exists but cannot be listed.
    std::vector<PresetEntry> list() const;

    /// The entry named `name` (damaged or not); nothing when none is. Throws as list().
    std::optional<PresetEntry> find(std::string_view name) const;

    /// Writes `preset` atomically, replacing the file of the preset of that name when there
    /// is one (and removing any further files holding that name), or into a new file named
    /// after it. Returns the file written. Throws PresetDamage when the preset cannot be
    /// written in the file form (presetToJson), std::system_error (filesystem_error
    /// included) with the system's message when the folder or file cannot be written; the
    /// folder is then as it was.
    std::filesystem::path save(const Preset& preset) const;

    /// Removes every file that holds a preset named `name`. Returns false when there is
    /// none. Throws std::filesystem::filesystem_error when a file cannot be removed.
    bool remove(std::string_view name) const;

private:
    std::filesystem::path folder_;
};

} // namespace quillary
