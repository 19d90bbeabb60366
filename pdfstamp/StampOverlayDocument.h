#ifndef QUILLARY_PDFSTAMP_STAMP_OVERLAY_DOCUMENT_H
#define QUILLARY_PDFSTAMP_STAMP_OVERLAY_DOCUMENT_H

#include "pdfstamp/StampOverlay.h"

#include <stddef.h>
#include <stdint.h>
#include <stop_token>

class QPDF;

/*
 * Every entry point below that takes `encryption` writes the copy encrypted with it when it
 * is not NULL (see struct quillary_encryption), and as the source is otherwise.
 */

/*
 * quillary_add_shared_stamps for a source that the caller has already read with the qpdf
 * library, so that a long document is parsed once rather than once for the caller's checks
 * and once more for the stamps.
 *
 * `source` must have been read from a complete file (processFile or processMemoryFile, with
 * any password it needs) under a name other than "drawing", and it is changed: every page
 * gets its annotation in memory, even when the call then fails. Whatever the caller has
 * read of it already counts: warnings it recorded since it was read (repairs while the
 * caller looked at its pages, say) make the call fail with QUILLARY_STAMPS_DAMAGED_DOCUMENT,
 * exactly as they would have if the routine had read the file itself. Only the stamps are
 * added; the file is written with qpdf's default settings, as quillary_add_shared_stamps
 * writes it. The caller keeps owning `source` and must keep whatever it was read from
 * alive for the call.
 *
 * Returns and fails as quillary_add_shared_stamps does; a qpdf exception that names the
 * source's file counts as QUILLARY_STAMPS_DAMAGED_DOCUMENT. Between pages and while the file
 * is written it looks at `stop`: once a stop is requested it fails with
 * QUILLARY_STAMPS_CANCELLED, as it does when a source read through makeStoppableSource
 * (StoppableSource.h) stops qpdf while it parses. Never throws.
 */
uint8_t* quillary_add_shared_stamps_to_document(
    QPDF& source, const uint8_t* drawing, size_t drawingLength, const size_t* stampPages,
    size_t pageCount, const uint8_t* text, size_t textLength, size_t* outputLength,
    enum quillary_stamps_reason* reason, const std::stop_token& stop = {},
    const quillary_encryption* encryption = nullptr) noexcept;

/*
 * quillary_add_shared_stamps_to_document where every page has a text of its own: the
 * annotation of source page i has texts[i] (textLengths[i] bytes of UTF-8) as /Contents.
 * Both arrays hold `pageCount` entries, as `stampPages` does. Fails with
 * QUILLARY_STAMPS_FAILED when an array is NULL or an entry is NULL with a length above 0;
 * otherwise returns, fails and looks at `stop` as quillary_add_shared_stamps_to_document
 * does.
 */
uint8_t* quillary_add_shared_stamps_with_texts_to_document(
    QPDF& source, const uint8_t* drawing, size_t drawingLength, const size_t* stampPages,
    const uint8_t* const* texts, const size_t* textLengths, size_t pageCount, size_t* outputLength,
    enum quillary_stamps_reason* reason, const std::stop_token& stop = {},
    const quillary_encryption* encryption = nullptr) noexcept;

/*
 * quillary_draw_shared_stamps for a source that the caller has already read with the qpdf
 * library, on the same terms as quillary_add_shared_stamps_to_document: `source` is
 * changed (every page gets the watermark in its content in memory, even when the call then
 * fails), and warnings recorded since it was read count. Never throws.
 */
uint8_t* quillary_draw_shared_stamps_into_document(
    QPDF& source, const uint8_t* drawing, size_t drawingLength, const size_t* stampPages,
    size_t pageCount, size_t* outputLength, enum quillary_stamps_reason* reason,
    const std::stop_token& stop = {}, const quillary_encryption* encryption = nullptr) noexcept;

/*
 * quillary_encrypt, looking at `stop` while the file is written (QUILLARY_STAMPS_CANCELLED
 * once a stop is requested).
 */
uint8_t* quillary_encrypt_with_stop(const uint8_t* document, size_t documentLength,
                                    const quillary_encryption* encryption, size_t* outputLength,
                                    enum quillary_stamps_reason* reason,
                                    const std::stop_token& stop) noexcept;

#endif
