/*
 * Declares the PDF protection options and turns what was typed, together with a preset's stored
 * choices, into the settings that an export or a saved preset uses. Both resolve functions go
 * through typedProtection, which merges the options over the preset and refuses bad combinations
 * by throwing. resolveProtection then settles what only an export needs: it reads the password
 * file and checks that the recipients have passwords. resolvePresetProtection refuses a password
 * file before anything is merged.
 */
#include "cli/ProtectionOptions.h"

#include "cli/ExportOptions.h"
#include "core/support/Passwords.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace quillary::cli {
namespace {

// Callers rely on this not returning: several dereference an optional right after the check that
// leads here.
[[noreturn]] void refuse(const std::string& option, const std::string& why) {
    throw UsageError(option + ": " + why);
}

// `shared` has no name here, so typing it is refused as unknown; that source comes from a password
// file or from a preset.
const std::pair<const char*, OpenPasswordSource> openPasswordNames[] = {
    {"none", OpenPasswordSource::none},
    {"generated", OpenPasswordSource::generated},
    {"recipients", OpenPasswordSource::recipients}};

// Returns the content uncut, line breaks and byte-order mark included; passwordInFile picks the
// password out of it.
std::string readPasswordFile(const std::string& file) {
    std::ostringstream content;
    if (file == "-") {
        content << std::cin.rdbuf();
        if (std::cin.bad())
            refuse("--open-password-file", "standard input cannot be read");
    } else {
        std::ifstream stream(file, std::ios::binary);
        if (!stream)
            refuse("--open-password-file", file + ": " + std::generic_category().message(errno));
        content << stream.rdbuf();
        if (stream.bad())
            refuse("--open-password-file", file + ": cannot be read");
    }
    return content.str();
}

} // namespace

void addProtectionOptions(CLI::App& command, ProtectionOptionValues& values) {
    const char* group = "Protected PDFs";
    command
        .add_flag("--protect", values.protect,
                  "Encrypt the PDF copies (AES-256); pictures are written as usual")
        ->group(group);
    command
        .add_option("--open-password", values.openPassword,
                    "The password needed to open a copy: none (default), generated for each "
                    "copy, or each recipient's from the password column of --recipients")
        ->type_name("none|generated|recipients")
        ->group(group);
    command
        .add_option("--open-password-file", values.openPasswordFile,
                    "One open password for every copy, the first line of FILE (- for standard "
                    "input)")
        ->type_name("FILE")
        ->group(group);
    command
        .add_option("--allow", values.allow,
                    "What a copy allows, comma-separated: print, print-low, copy, edit, comment, "
                    "forms, assemble, accessibility, or none (default: print,accessibility)")
        ->type_name("LIST")
        ->group(group);
}

std::optional<std::string> passwordInFile(std::string content) {
    // A mark left in place would become the first three bytes of the password.
    if (content.starts_with("\xEF\xBB\xBF"))
        content.erase(0, 3);
    // Without a line feed, find gives npos and substr takes the whole content, so a file that
    // lacks a final line break works too.
    std::string password = content.substr(0, content.find('\n'));
    // Handles Windows line ends: "abc\r\nnotes" is cut to "abc\r" above and becomes "abc" here.
    // One carriage return is removed, not a run of them.
    if (password.ends_with('\r'))
        password.pop_back();
    if (!isUsablePassword(password))
        return std::nullopt;
    return password;
}

namespace {

// The choices of --protect, --open-password and --allow over `preset`; the password file is
// left to the caller.
PresetProtection typedProtection(const ProtectionOptionValues& values,
                                 const PresetProtection& preset) {
    // A preset's choices apply only while it protects; --protect over one that does not
    // starts from the defaults, as without a preset.
    PresetProtection protection = preset.enabled ? preset : PresetProtection();
    // Options that would have no effect are refused rather than ignored, and the first one given,
    // in the order listed here, is the one named. With none given, the disabled defaults are
    // returned.
    if (!values.protect && !preset.enabled) {
        for (const auto& [option, given] :
             {std::pair{"--open-password", values.openPassword.has_value()},
              std::pair{"--open-password-file", values.openPasswordFile.has_value()},
              std::pair{"--allow", values.allow.has_value()}})
            if (given)
                refuse(option, "needs --protect");
        return protection;
    }
    protection.enabled = true;

    if (values.openPassword) {
        bool known = false;
        for (const auto& [name, source] : openPasswordNames) {
            if (*values.openPassword == name) {
                protection.openPassword = source;
                known = true;
            }
        }
        if (!known)
            refuse("--open-password", "must be none, generated or recipients");
        // Reached only with a known name, so a misspelt name is reported before the combination
        // is.
        if (values.openPasswordFile)
            refuse("--open-password-file",
                   "gives one password for every copy; it cannot be combined with "
                   "--open-password");
    }
    if (values.allow) {
        std::optional<PDFPermissions> permissions = permissionsNamed(*values.allow);
        if (!permissions)
            refuse("--allow", "must be a comma-separated list of print, print-low, copy, edit, "
                              "comment, forms, assemble, accessibility, or none");
        // The list replaces the preset's permissions as a whole; nothing is merged with them.
        protection.permissions = *permissions;
    }
    return protection;
}

} // namespace

PresetProtection resolvePresetProtection(const ProtectionOptionValues& values,
                                         const PresetProtection& preset) {
    if (values.openPasswordFile)
        refuse("--open-password-file",
               "a preset never keeps a password; save it with --open-password none, generated "
               "or recipients, or give the password file each time the preset is used");
    return typedProtection(values, preset);
}

PDFProtection resolveProtection(const ProtectionOptionValues& values,
                                const PresetProtection& preset,
                                const std::vector<Recipient>& recipients,
                                const std::optional<std::string>& recipientsFile) {
    // Checks on the typed values come first, so a bad combination is refused before the password
    // file or standard input is read.
    const PresetProtection typed = typedProtection(values, preset);
    PDFProtection protection;
    if (!typed.enabled)
        return protection;
    protection.enabled = true;
    protection.openPassword = typed.openPassword;
    protection.permissions = typed.permissions;

    if (values.openPasswordFile) {
        const std::string& file = *values.openPasswordFile;
        // Standard input can be read to its end only once, so it cannot supply both the recipients
        // and the password. An absent `recipientsFile` compares unequal to "-", so exports without
        // one pass.
        if (file == "-" && recipientsFile == "-")
            refuse("--open-password-file",
                   "standard input already holds the recipients; give the password in a file");
        std::optional<std::string> password = passwordInFile(readPasswordFile(file));
        if (!password)
            refuse("--open-password-file",
                   (file == "-" ? std::string("standard input") : file) +
                       ": the first line must be a password of 1 to 127 bytes of UTF-8 without "
                       "control characters");
        // Overrides the preset's source: a preset with `recipients` used with a password file ends
        // up as `shared`, and the recipient check below is then skipped.
        protection.openPassword = OpenPasswordSource::shared;
        protection.sharedPassword = std::move(*password);
    } else if (protection.openPassword == OpenPasswordSource::shared) {
        // Only a preset can bring `shared` this far, and a typed --open-password has already
        // replaced it, so this is reached when neither password option was given.
        refuse("--preset", "its copies share one open password, which a preset never keeps; "
                           "give it with --open-password-file FILE");
    }
    if (protection.openPassword == OpenPasswordSource::recipients) {
        if (recipients.empty())
            refuse("--open-password", "recipients needs --recipients FILE with a password column");
        for (const Recipient& recipient : recipients) {
            if (recipient.password.empty()) {
                const std::string where = recipient.line > 0
                                              ? " (line " + std::to_string(recipient.line) +
                                                    " of " + recipientsFile.value_or("") + ")"
                                              : "";
                refuse("--open-password",
                       "recipients: the recipient \"" + recipient.name + "\"" + where +
                           " has no password; give every recipient one in the password column");
            }
        }
    }
    return protection;
}

} // namespace quillary::cli
