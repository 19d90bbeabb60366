#pragma once

#include "core/pdf/PDFBytes.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace quillary {

/// How far a protected copy may be printed.
enum class PrintPermission {
    none,
    /// Printing at a low resolution only (a degraded rendering of each page).
    lowResolution,
    full,
};

/// What a protected copy allows someone who opened it with the open password (or without
/// one, when it has none) to do. Viewers honour these; the owner password lifts them. The
/// defaults are those of a new protection: printing and extraction for accessibility on,
/// everything else off.
struct PDFPermissions {
    PrintPermission print = PrintPermission::full;
    /// Copying text and graphics.
    bool copy = false;
    /// Changing the content (other than comments, forms and the page order).
    bool edit = false;
    /// Adding and changing comments (annotations), which also lets forms be filled in.
    bool comment = false;
    /// Filling in form fields.
    bool forms = false;
    /// Inserting, removing and turning pages, bookmarks and thumbnails.
    bool assemble = false;
    /// Extracting text and graphics for assistive technology such as screen readers. The
    /// AES-256 security handler of PDF 2.0 always allows it (readers ignore the flag, and
    /// the copy is written with it set), so that a protected copy never shuts out a screen
    /// reader: false here is kept for lists such as `--allow` but changes nothing in a copy.
    bool accessibility = true;

    bool operator==(const PDFPermissions&) const = default;
};

/// The names of the permissions for lists such as the command line's `--allow`:
/// "print", "print-low", "copy", "edit", "comment", "forms", "assemble", "accessibility",
/// and "none" for none at all.
///
/// `list` is comma-separated (spaces around names are ignored); "none" may only stand alone.
/// "print-low" allows low-resolution printing unless "print" is listed too. Nothing when a
/// name is unknown, "none" is combined with another name, or the list is empty.
std::optional<PDFPermissions> permissionsNamed(std::string_view list);

/// The list permissionsNamed reads back as `permissions`: "print,accessibility" for the
/// defaults, "none" when nothing is allowed.
std::string permissionNames(const PDFPermissions& permissions);

/// Where the open (user) password of each protected copy comes from.
enum class OpenPasswordSource {
    /// No open password: anyone opens the copy, but the permissions apply.
    none,
    /// One password, the same for every copy (PDFProtection::sharedPassword).
    shared,
    /// Each recipient's own password (Recipient::password, core/model/RecipientTable.h).
    recipients,
    /// A new password generated for every copy (generatePassword, core/support/
    /// Passwords.h), handed back to the caller once.
    generated,
};

/// Whether and how the PDF copies of an export are protected. Pictures are never
/// protected. Passwords live in memory only: this value is never saved.
struct PDFProtection {
    bool enabled = false;
    OpenPasswordSource openPassword = OpenPasswordSource::none;
    /// The open password for OpenPasswordSource::shared; ignored otherwise.
    std::string sharedPassword;
    PDFPermissions permissions;

    bool operator==(const PDFProtection&) const = default;
};

/// The encryption of one protected copy: its two passwords and its permissions. The copy
/// is encrypted with AES-256 (the PDF 2.0 security handler, revision 6), its metadata
/// included.
struct PDFEncryption {
    /// Needed to open the copy; empty for a copy anyone may open.
    std::string openPassword;
    /// Lifts the permissions; never empty, never the open password.
    std::string ownerPassword;
    PDFPermissions permissions;
};

/// The encryption of one copy under `protection`: the open password by its source (a new
/// one when generated; `recipientPassword` for recipients), a new random owner password
/// (generatePassword), and the permissions. Throws WatermarkException(unusablePassword)
/// when the open password it needs is missing or not usable (isUsablePassword), and
/// std::system_error when the random source cannot be read. The caller has checked
/// `protection.enabled`.
PDFEncryption copyEncryption(const PDFProtection& protection, std::string_view recipientPassword);

/// `pdf` read and written again with `encryption`, for a PDF made without it (the result
/// of the lossless optimisation): the objects and their streams as they are (nothing is
/// decompressed or recompressed), object streams kept. A source that is already
/// encrypted (readable without a password) takes the new encryption, with permissions
/// no wider than its own.
///
/// Throws WatermarkException(renderFailed) when `pdf` cannot be read or written,
/// CancellationError when `cancel` is triggered while it is written; std::bad_alloc.
PDFBytes protectPDF(const PDFBytes& pdf, const PDFEncryption& encryption,
                    const std::stop_token& cancel = {});

/// The lossless optimisation of a copy that is to be protected: optimizePDF
/// (core/pdf/PDFOptimizer.h) with the program at `tool` on the copy as it is, then
/// protectPDF in this process. The program never sees a password: not in its arguments,
/// its environment or its files. Throws what both throw.
PDFBytes optimizeProtectedPDF(PDFBytes pdf, const PDFEncryption& encryption,
                              const std::stop_token& cancel, const std::filesystem::path& tool,
                              const std::filesystem::path& temporaryRoot = {});

/// optimizeProtectedPDF with the installed program (pdfOptimizerPath).
PDFBytes optimizeProtectedPDF(PDFBytes pdf, const PDFEncryption& encryption,
                              const std::stop_token& cancel);

} // namespace quillary
