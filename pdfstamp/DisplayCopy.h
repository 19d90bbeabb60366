#ifndef QUILLARY_PDFSTAMP_DISPLAY_COPY_H
#define QUILLARY_PDFSTAMP_DISPLAY_COPY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Writes a copy of a PDF file whose pages any renderer can find: the pages that qpdf lists
 * (the pages that quillary_add_stamps stamps, in the same order) under one new page tree
 * node, each page an indirect object with its inherited attributes (media box, resources,
 * rotation …) copied onto it. Page trees that hold pages or tree nodes as direct objects,
 * which the PDF format forbids but qpdf reads, come out plain. Everything else of the
 * document is kept, except its encryption: the copy is written decrypted.
 *
 * The copy is meant for showing pages only, never for saving: it is not encrypted even when
 * `document` is, and damage that qpdf worked round is not reported.
 *
 * Returns the copy in a block allocated with malloc(), which the caller owns and releases
 * with free(), and sets *outputLength to its length. `document` is only read and stays the
 * caller's. Returns NULL with *outputLength set to 0 (when `outputLength` is not NULL) when
 * qpdf cannot read the file, it needs a password, it has no pages, or memory runs out. It
 * never throws, prints nothing and keeps no state between calls.
 */
uint8_t* quillary_display_copy(const uint8_t* document, size_t documentLength,
                               size_t* outputLength);

#ifdef __cplusplus
}
#endif

#endif
