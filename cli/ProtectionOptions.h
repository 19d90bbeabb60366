#pragma once

#include "core/model/RecipientTable.h"
#include "core/pdf/PDFProtection.h"
#include "core/presets/Preset.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quillary::cli {

/// The protection options of `export` as typed. No option takes a password as its value:
/// a password on the command line would be seen by every user of the machine (in the
/// process list) and kept in the shell's history.
struct ProtectionOptionValues {
    bool protect = false;
    std::optional<std::string> openPassword, openPasswordFile, allow;
};

/// Declares --protect, --open-password none|generated|recipients, --open-password-file FILE
/// and --allow LIST in the group "Protected PDFs".
void addProtectionOptions(CLI::App& command, ProtectionOptionValues& values);

/// Turns the typed values into the protection of the export's PDF copies, starting from
/// `preset`, the protection of the preset given with --preset: a preset that protects its
/// copies does so without --protect, and the options given change its choices. `recipients`
/// are the export's, `recipientsFile` the --recipients value (standard input when "-").
///
/// Throws UsageError naming the option when --open-password, --open-password-file or --allow
/// is given without --protect or a preset that protects; the preset's copies share one open
/// password and neither --open-password-file nor --open-password gives the password or
/// another source; --open-password is not one of its names, or is combined with
/// --open-password-file; the password file cannot be read, is standard input as the
/// recipients are, or its first line is not a usable password (isUsablePassword); --allow
/// is not a list permissionsNamed reads; `--open-password recipients` has no recipients,
/// or a recipient has no password (naming the recipient and its line). Messages never hold a
/// password.
PDFProtection resolveProtection(const ProtectionOptionValues& values,
                                const PresetProtection& preset,
                                const std::vector<Recipient>& recipients,
                                const std::optional<std::string>& recipientsFile);

/// The protection a preset saved with the typed values keeps, starting from `preset` (the
/// protection of the preset it starts from). A preset never holds a password: throws
/// UsageError for --open-password-file, and as resolveProtection does for the other options
/// (recipients' passwords are checked when the preset is used).
PresetProtection resolvePresetProtection(const ProtectionOptionValues& values,
                                         const PresetProtection& preset);

/// The password of a password file's content: its first line, without the line break and a
/// byte-order mark; nothing when that is not a usable password.
std::optional<std::string> passwordInFile(std::string content);

} // namespace quillary::cli
