#pragma once

#include "core/pdf/PDFProtection.h"
#include "pdfstamp/StampOverlay.h"

namespace quillary {

/// The C form of `encryption` that the overlay routines of pdfstamp take. Points into
/// `encryption`, which must outlive it and stay unchanged.
class EncryptionArguments {
public:
    explicit EncryptionArguments(const PDFEncryption& encryption) {
        arguments_.open_password = encryption.openPassword.c_str();
        arguments_.owner_password = encryption.ownerPassword.c_str();
        const PDFPermissions& allowed = encryption.permissions;
        arguments_.print = allowed.print == PrintPermission::full ? QUILLARY_PRINT_FULL
                           : allowed.print == PrintPermission::lowResolution
                               ? QUILLARY_PRINT_LOW_RESOLUTION
                               : QUILLARY_PRINT_NONE;
        arguments_.allow_copy = allowed.copy;
        arguments_.allow_edit = allowed.edit;
        arguments_.allow_comment = allowed.comment;
        arguments_.allow_forms = allowed.forms;
        arguments_.allow_assemble = allowed.assemble;
        arguments_.allow_accessibility = allowed.accessibility;
    }

    const quillary_encryption& value() const { return arguments_; }

private:
    quillary_encryption arguments_{};
};

} // namespace quillary
