#ifndef QUILLARY_PDFSTAMP_ENCRYPTION_H
#define QUILLARY_PDFSTAMP_ENCRYPTION_H

// Protected copies: the AES-256 encryption a copy is written with. Internal to pdfstamp.

#include "pdfstamp/StampOverlay.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

namespace quillary::pdfstamp {

// True when both passwords can be handed to qpdf: not null, at most 127 bytes, the owner
// password not empty.
bool isUsableEncryption(const quillary_encryption& encryption) noexcept;

// Makes `writer` encrypt what it writes of `source` with `encryption` (revision 6, AES-256,
// metadata encrypted). When `source` is itself encrypted, a permission it forbids stays
// forbidden. The caller has checked isUsableEncryption.
void encryptWhenWriting(QPDFWriter& writer, QPDF& source, const quillary_encryption& encryption);

} // namespace quillary::pdfstamp

#endif
