/*
 * Writes a PDF again as a password-protected copy and sets up that encryption for any writer of
 * this library. The entry point checks the passwords before any work, then runOverlay reads the
 * source and writeDocument writes it, calling encryptWhenWriting here before the first byte goes
 * out. There the requested permissions are narrowed by those of an encrypted source.
 */
#include "pdfstamp/Encryption.h"

#include "pdfstamp/OverlayRun.h"
#include "pdfstamp/StampOverlayDocument.h"

#include <cstring>

namespace quillary::pdfstamp {
namespace {

// The longest password the revision 6 security handler reads.
constexpr size_t longestPassword = 127;

bool isUsablePassword(const char* password, bool mayBeEmpty) noexcept {
    if (password == nullptr)
        return false;
    // Counting stops at 128 bytes, so a result of 128 means too long: 127 bytes pass, a longer
    // password is refused rather than cut.
    const size_t length = ::strnlen(password, longestPassword + 1);
    return length <= longestPassword && (mayBeEmpty || length > 0);
}

// Lowers the requested print level to what the source permits but never raises it: under a
// low-resolution source, full becomes low, while low and none stay.
qpdf_r3_print_e printOf(const quillary_encryption& encryption, QPDF& source) {
    quillary_print_permission print = encryption.print;
    if (source.isEncrypted()) {
        if (!source.allowPrintLowRes())
            print = QUILLARY_PRINT_NONE;
        else if (!source.allowPrintHighRes() && print == QUILLARY_PRINT_FULL)
            print = QUILLARY_PRINT_LOW_RESOLUTION;
    }
    switch (print) {
    case QUILLARY_PRINT_FULL:
        return qpdf_r3p_full;
    case QUILLARY_PRINT_LOW_RESOLUTION:
        return qpdf_r3p_low;
    case QUILLARY_PRINT_NONE:
        break;
    }
    // A value outside the enumeration also ends here and gets the strictest level.
    return qpdf_r3p_none;
}

} // namespace

bool isUsableEncryption(const quillary_encryption& encryption) noexcept {
    return isUsablePassword(encryption.open_password, true) &&
           isUsablePassword(encryption.owner_password, false);
}

void encryptWhenWriting(QPDFWriter& writer, QPDF& source, const quillary_encryption& encryption) {
    // For a source without encryption every allow…() answers true.
    const bool encrypted = source.isEncrypted();
    // Any nonzero request counts as yes, and the source's own permission is asked only when it is
    // encrypted.
    auto allowed = [&](int wanted, bool (QPDF::*sourceAllows)()) {
        return wanted != 0 && (!encrypted || (source.*sourceAllows)());
    };
    writer.setR6EncryptionParameters(
        encryption.open_password, encryption.owner_password,
        allowed(encryption.allow_accessibility, &QPDF::allowAccessibility),
        allowed(encryption.allow_copy, &QPDF::allowExtractAll),
        allowed(encryption.allow_assemble, &QPDF::allowModifyAssembly),
        allowed(encryption.allow_comment, &QPDF::allowModifyAnnotation),
        allowed(encryption.allow_forms, &QPDF::allowModifyForm),
        allowed(encryption.allow_edit, &QPDF::allowModifyOther), printOf(encryption, source),
        /*encrypt_metadata_aes=*/true);
}

} // namespace quillary::pdfstamp

using namespace quillary::pdfstamp;

uint8_t* quillary_encrypt_with_stop(const uint8_t* document, size_t documentLength,
                                    const quillary_encryption* encryption, size_t* outputLength,
                                    quillary_stamps_reason* reason,
                                    const std::stop_token& stop) noexcept {
    if (document == nullptr || encryption == nullptr || !isUsableEncryption(*encryption))
        return refuseArguments(outputLength, reason);
    // OverlayWork keeps just a pointer to this callable, so it must be a named local that outlives
    // the runOverlay call.
    auto work = [&](QPDF& source) { return writeDocument(source, stop, encryption); };
    return runOverlay(nullptr, document, documentLength, outputLength, reason, work);
}

extern "C" uint8_t* quillary_encrypt(const uint8_t* document, size_t documentLength,
                                     const quillary_encryption* encryption, size_t* outputLength,
                                     quillary_stamps_reason* reason) {
    // The empty token has no stop state, so this run cannot be cancelled.
    return quillary_encrypt_with_stop(document, documentLength, encryption, outputLength, reason,
                                      {});
}
