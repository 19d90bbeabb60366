/*
 * Parses and prints permission lists, draws up the passwords of one protected copy and encrypts
 * finished PDFs. A parsed permission set reaches copyEncryption inside a PDFProtection, and the
 * PDFEncryption made there is what protectPDF hands to the overlay routines in their C form.
 * Optimisation has to come before encryption, because optimizePDF hands an encrypted file back
 * untouched. Failures and cancellation leave as exceptions, while a bad permission list gives an
 * empty optional.
 */
#include "core/pdf/PDFProtection.h"

#include "core/errors/Failure.h"
#include "core/pdf/PDFEncryptionArguments.h"
#include "core/pdf/PDFOptimizer.h"
#include "core/support/Passwords.h"
#include "pdfstamp/StampOverlayDocument.h"

#include <array>
#include <utility>

namespace quillary {
namespace {

// The names of permissionsNamed in the order permissionNames lists them.
struct PermissionName {
    std::string_view name;
    bool PDFPermissions::*flag;
};
// Parsing and printing share this table, so a flag added here is both accepted and written. The
// print names are handled apart because they set an enum, not a bool.
constexpr std::array<PermissionName, 6> flagNames{{
    {"copy", &PDFPermissions::copy},
    {"edit", &PDFPermissions::edit},
    {"comment", &PDFPermissions::comment},
    {"forms", &PDFPermissions::forms},
    {"assemble", &PDFPermissions::assemble},
    {"accessibility", &PDFPermissions::accessibility},
}};

std::string_view trimmedName(std::string_view name) {
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    // For " copy " first is 1 and the last non-space is 4, so 4 + 1 - 1 = 4 characters are kept.
    return name.substr(first, name.find_last_not_of(' ') + 1 - first);
}

} // namespace

std::optional<PDFPermissions> permissionsNamed(std::string_view list) {
    PDFPermissions permissions;
    // A default PDFPermissions allows printing and accessibility; both are cleared so that the
    // result holds just what the list names.
    permissions.print = PrintPermission::none;
    permissions.accessibility = false;
    bool none = false;
    std::size_t names = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string_view name = trimmedName(list.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        ++names;
        if (name == "none") {
            none = true;
        } else if (name == "print") {
            permissions.print = PrintPermission::full;
        } else if (name == "print-low") {
            // Full printing is never lowered, so "print,print-low" and "print-low,print" give the
            // same result.
            if (permissions.print == PrintPermission::none)
                permissions.print = PrintPermission::lowResolution;
        } else {
            bool known = false;
            for (const PermissionName& flag : flagNames) {
                if (name == flag.name) {
                    permissions.*flag.flag = true;
                    known = true;
                }
            }
            // An empty name matches nothing either, so "", "copy," and "copy,,edit" are all
            // rejected here.
            if (!known)
                return std::nullopt;
        }
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    // Repeats count as names, so "none,none" is refused, while "copy,copy" passes as "copy".
    if (none && names > 1)
        return std::nullopt;
    return permissions;
}

std::string permissionNames(const PDFPermissions& permissions) {
    std::string list;
    auto add = [&](std::string_view name) {
        if (!list.empty())
            list += ',';
        list += name;
    };
    if (permissions.print == PrintPermission::full)
        add("print");
    else if (permissions.print == PrintPermission::lowResolution)
        add("print-low");
    for (const PermissionName& flag : flagNames)
        if (permissions.*flag.flag)
            add(flag.name);
    return list.empty() ? "none" : list;
}

PDFEncryption copyEncryption(const PDFProtection& protection, std::string_view recipientPassword) {
    PDFEncryption encryption;
    encryption.permissions = protection.permissions;
    switch (protection.openPassword) {
    case OpenPasswordSource::none:
        break;
    case OpenPasswordSource::shared:
        encryption.openPassword = protection.sharedPassword;
        break;
    case OpenPasswordSource::recipients:
        encryption.openPassword = recipientPassword;
        break;
    case OpenPasswordSource::generated:
        encryption.openPassword = generatePassword();
        break;
    }
    // Catches a shared or recipient password that is missing or unusable. Without an open password
    // the string stays empty on purpose, so the check is skipped.
    if (protection.openPassword != OpenPasswordSource::none &&
        !isUsablePassword(encryption.openPassword))
        throw WatermarkException(WatermarkError::unusablePassword);
    // Two passwords drawn from 108 bits each do not meet in practice; the check costs nothing.
    do {
        encryption.ownerPassword = generatePassword();
    } while (encryption.ownerPassword == encryption.openPassword);
    return encryption;
}

PDFBytes protectPDF(const PDFBytes& pdf, const PDFEncryption& encryption,
                    const std::stop_token& cancel) {
    const EncryptionArguments arguments(encryption);
    std::size_t length = 0;
    quillary_stamps_reason reason = QUILLARY_STAMPS_FAILED;
    std::uint8_t* block = quillary_encrypt_with_stop(pdf.data(), pdf.size(), &arguments.value(),
                                                     &length, &reason, cancel);
    // Ownership is taken before the checks, so the block is freed when either of them throws.
    PDFBytes result = PDFBytes::adopt(block, length);
    // Tested before the null check, so that a cancelled run which returned no block is not
    // reported as a render failure.
    if (reason == QUILLARY_STAMPS_CANCELLED)
        throw CancellationError();
    if (block == nullptr || length == 0)
        throw WatermarkException(WatermarkError::renderFailed);
    return result;
}

PDFBytes optimizeProtectedPDF(PDFBytes pdf, const PDFEncryption& encryption,
                              const std::stop_token& cancel, const std::filesystem::path& tool,
                              const std::filesystem::path& temporaryRoot) {
    // The program gets the copy before it is encrypted, in its private work directory, and
    // nothing of the encryption: the passwords stay in this process.
    PDFBytes optimized = optimizePDF(std::move(pdf), cancel, tool, temporaryRoot);
    // optimizePDF returns an already encrypted input before its own cancellation checks, so a stop
    // requested by then is caught here, before encryption starts.
    throwIfCancelled(cancel);
    return protectPDF(optimized, encryption, cancel);
}

PDFBytes optimizeProtectedPDF(PDFBytes pdf, const PDFEncryption& encryption,
                              const std::stop_token& cancel) {
    return optimizeProtectedPDF(std::move(pdf), encryption, cancel, pdfOptimizerPath());
}

} // namespace quillary
