#ifndef QUILLARY_PDFSTAMP_STAMP_OVERLAY_H
#define QUILLARY_PDFSTAMP_STAMP_OVERLAY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Puts one stamp page on top of every page of a PDF file, as an annotation.
 *
 * `document` is the source PDF file and `drawing` a PDF file with exactly one page per
 * source page, in the same order, each page's media box starting at (0, 0) and as large as
 * the matching source page's crop box. For every source page i the routine adds a new
 * indirect annotation dictionary
 *
 *     /Type /Annot  /Subtype /Stamp  /F 68 (Print + ReadOnly)  /T (Quillary)
 *     /Contents  the text as a PDF text string (PDFDocEncoding when every character fits,
 *                otherwise UTF-16BE with a byte order mark)
 *     /Rect      source page i's effective crop box (falling back to its media box)
 *     /P         source page i
 *     /AP        << /N  drawing page i as a form XObject (no /Matrix), copied in >>
 *
 * and appends it, as the last entry, to a new direct /Annots array of the page that holds
 * the page's earlier annotations in their order. An /Annots array shared with other pages
 * or stored as an indirect object is left as it was. The pages' content streams and
 * resources are not touched. Running the routine on its own result adds a second stamp.
 *
 * `text` holds `textLength` bytes of UTF-8 and need not end with a zero byte; a length of
 * 0 gives an empty /Contents.
 *
 * Returns the complete new PDF file in a block allocated with malloc(), which the caller
 * owns and releases with free(), and sets *outputLength to its length. The input buffers
 * are only read and stay the caller's.
 *
 * Fails by returning NULL with *outputLength set to 0 (when `outputLength` is not NULL)
 * when either file cannot be parsed, the source has no pages, the page counts differ, a
 * source page's /Annots is neither absent nor an array, the source file can only be read
 * by repairing it (any warning recorded while reading, copying into or writing the source,
 * except those of repairs that lose nothing, such as a rebuilt cross-reference table: see
 * pdfstamp/SourceDamage.h),
 * or memory runs out. It never throws, prints nothing and keeps no state between calls;
 * calls on different buffers may run on different threads at the same time.
 */
uint8_t* quillary_add_stamps(const uint8_t* document, size_t documentLength, const uint8_t* drawing,
                             size_t drawingLength, const uint8_t* text, size_t textLength,
                             size_t* outputLength);

/* Why quillary_add_stamps_with_reason returned what it did. */
enum quillary_stamps_reason {
    /* The stamps were added. */
    QUILLARY_STAMPS_DONE = 0,
    /* The source file is at fault: qpdf could only read, copy or write it by repairing damage
       (any warning on the source but those of repairs that lose nothing, SourceDamage.h), it
       reported the source's objects as damaged, the source has no pages, or a page's /Annots
       is neither absent nor an array. */
    QUILLARY_STAMPS_DAMAGED_DOCUMENT = 1,
    /* Anything else: the drawing cannot be read or has another page count, no memory, an
       argument is NULL. */
    QUILLARY_STAMPS_FAILED = 2,
    /* The caller asked the routine to stop (the entry points that take a stop token). */
    QUILLARY_STAMPS_CANCELLED = 3,
};

/*
 * quillary_add_stamps, which also sets *reason (when `reason` is not NULL) to say whether it
 * succeeded or why it failed, so that a caller can tell a damaged source from its own
 * failure.
 */
uint8_t* quillary_add_stamps_with_reason(const uint8_t* document, size_t documentLength,
                                         const uint8_t* drawing, size_t drawingLength,
                                         const uint8_t* text, size_t textLength,
                                         size_t* outputLength, enum quillary_stamps_reason* reason);

/*
 * quillary_add_stamps_with_reason for a drawing that holds each distinct stamp page once:
 * source page i gets drawing page stampPages[i] as its appearance. `pageCount` is the number
 * of entries of `stampPages` and must equal the source's page count; every entry must name a
 * page of the drawing (counted from 0). Drawing pages may be used by any number of source
 * pages, or by none.
 *
 * Each drawing page that is used becomes one form XObject, copied in once: the annotations
 * of all the source pages that show it share it as their /AP /N, so a long document of
 * pages of one size grows by an annotation per page rather than by an annotation and a form.
 * Every source page still gets its own annotation, with its own /Rect and /P, exactly as
 * quillary_add_stamps describes.
 *
 * Fails as quillary_add_stamps_with_reason does, and with QUILLARY_STAMPS_FAILED when
 * `stampPages` is NULL, `pageCount` differs from the source's page count or an entry names
 * no page of the drawing.
 */
uint8_t* quillary_add_shared_stamps(const uint8_t* document, size_t documentLength,
                                    const uint8_t* drawing, size_t drawingLength,
                                    const size_t* stampPages, size_t pageCount, const uint8_t* text,
                                    size_t textLength, size_t* outputLength,
                                    enum quillary_stamps_reason* reason);

/*
 * Draws the stamp pages into the pages' own content instead of laying them over the pages
 * as annotations, so that the watermark stays when annotations are deleted or flattened.
 * `stampPages` and `pageCount` are as for quillary_add_shared_stamps.
 *
 * Each drawing page that is used becomes one form XObject (no /Matrix, its /BBox the
 * drawing page's (0, 0, w, h)), copied in once. Every source page then gets:
 *   - the form in its /Resources /XObject under a name that starts no name any page of the
 *     source uses there (/QuillaryWatermark<n>, with underscores added before <n> as long as
 *     a page's name starts with the prefix). The resource dictionary is the page's own,
 *     inherited or shared one, changed in place: pages that share it all carry the new
 *     names, which only the new content uses. A page without resources gets its own;
 *   - a new direct /Contents array: a stream of q operators, the page's earlier content
 *     streams in their order, and a stream of as many Q operators as close them and the
 *     saves the content left open, followed by the form drawn inside
 *     /Artifact <</Type /Pagination /Subtype /Watermark>> BDC … EMC, translated to the lower-
 *     left corner of the page's crop box (the box quillary_add_stamps gives as /Rect). The
 *     content is scanned for its q and Q operators (after decoding, strings, names, comments
 *     and inline image data excepted); restores it makes without saving first are met by
 *     extra q operators, so the form is always drawn in the page's initial graphics state.
 *     Content that cannot be decoded counts as balanced. Streams with the same bytes are
 *     shared between pages, and neither the earlier content streams nor a shared /Contents
 *     array are changed.
 * No annotation is added; the page's annotations, the document's outlines and form are
 * kept. A source written by an encrypting program stays encrypted with the same settings,
 * as with quillary_add_stamps.
 *
 * Returns and fails as quillary_add_shared_stamps does (QUILLARY_STAMPS_DAMAGED_DOCUMENT
 * also when a page's /Resources or its /XObject entry is neither absent nor a dictionary,
 * or its crop box is not a rectangle), and with QUILLARY_STAMPS_FAILED when `stampPages` is
 * NULL.
 */
uint8_t* quillary_draw_shared_stamps(const uint8_t* document, size_t documentLength,
                                     const uint8_t* drawing, size_t drawingLength,
                                     const size_t* stampPages, size_t pageCount,
                                     size_t* outputLength, enum quillary_stamps_reason* reason);

/* How far a protected copy may be printed. */
enum quillary_print_permission {
    QUILLARY_PRINT_NONE = 0,
    QUILLARY_PRINT_LOW_RESOLUTION = 1,
    QUILLARY_PRINT_FULL = 2,
};

/*
 * The encryption of a protected copy: AES-256 with the PDF 2.0 security handler (revision
 * 6), strings, streams and metadata encrypted. Both passwords are NUL-terminated UTF-8 of
 * at most 127 bytes; `open_password` may be empty (anyone opens the copy, the permissions
 * apply), `owner_password` may not. The flags are 0 (forbidden) or 1 (allowed):
 *   allow_copy           copying text and graphics (P bit 5)
 *   allow_edit           changing the content otherwise (P bit 4)
 *   allow_comment        adding comments, filling forms (P bit 6)
 *   allow_forms          filling forms (P bit 9)
 *   allow_assemble       assembling pages (P bit 11)
 *   allow_accessibility  extraction for accessibility (P bit 10)
 * A source that is itself encrypted (and readable without a password) gets the new
 * encryption in place of its own, with every permission it forbids kept forbidden.
 */
struct quillary_encryption {
    const char* open_password;
    const char* owner_password;
    enum quillary_print_permission print;
    int allow_copy;
    int allow_edit;
    int allow_comment;
    int allow_forms;
    int allow_assemble;
    int allow_accessibility;
};

/*
 * Reads the PDF file `document` and writes it again encrypted with `encryption`: objects and
 * streams as they are (nothing decompressed or recompressed), object streams kept. Returns
 * and fails as quillary_add_stamps_with_reason does (QUILLARY_STAMPS_FAILED also when
 * `encryption` is NULL or a password is NULL, too long or the owner password empty). The
 * passwords are neither kept nor printed.
 */
uint8_t* quillary_encrypt(const uint8_t* document, size_t documentLength,
                          const struct quillary_encryption* encryption, size_t* outputLength,
                          enum quillary_stamps_reason* reason);

#ifdef __cplusplus
}
#endif

#endif
