#pragma once

#include "core/model/WatermarkFields.h"
#include "core/model/WatermarkSettings.h"
#include "core/pdf/PDFBytes.h"
#include "core/pdf/PDFProtection.h"
#include "core/pdf/PDFWatermarkMode.h"
#include "core/sources/SourceDocument.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace quillary {

struct PageMark;

/// Makes a watermarked copy of the PDF at `source.url` (only the path is used; the file is
/// read again, once, and never changed) and returns the bytes of the new file. Nothing is
/// written to disk.
///
/// The source pages are not redrawn: a separate stamp document gets one page per page shape
/// (crop box size and display rotation), as large as the crop box (the box the annotation
/// will cover) and holding only the watermark of `settings`, laid out on the page as it is
/// displayed (its width and height swapped for a quarter turn) and upright in that
/// orientation; a tiled watermark is drawn once per page and repeated. Every source page
/// then gets its own printable, read-only stamp annotation
/// (quillary_add_shared_stamps_to_document, on the document read for the checks),
/// whose /Contents is the text painted on that page; the annotations of pages of one shape
/// share that shape's stamp page as their appearance, so the file grows by little more than
/// an annotation per page. With `mode` page, no annotation is added: each stamp page
/// becomes one form that every page showing it draws last in its own content, in its
/// initial graphics state, as an artifact (quillary_draw_shared_stamps_into_document); the
/// pixels are the same. The caller has checked `settings.isValid()`.
///
/// The text painted on each page is `settings.text` with its fields filled in
/// (fillFields, core/model/WatermarkFields.h) from `fields`, its `page` and `pages` set to
/// the page's number and the page count. Pages share a stamp page only when their
/// filled-in texts are the same too: a text holding `{page}` gives every page its own.
///
/// `progress` (may be empty) is called once after each page with (i + 1) ÷ page count,
/// the last call with exactly 1. `cancel` is looked at every time the file is read while
/// it is parsed (opening it, walking its page tree, gathering its objects to write them),
/// before each page, and with every piece of the copy written.
///
/// Throws, leaving nothing behind:
///  * std::system_error with the system's message when the file cannot be read (missing,
///    a folder, no permission, a read error);
///  * WatermarkException with
///     - unreadable — a relative path, not a regular file, not a PDF the reader can open,
///       or a PDF without pages;
///     - lockedPDF — the document needs a password;
///     - restrictedPDF — its permissions forbid adding or changing annotations (`mode`
///       annotation), or changing the page content otherwise (`mode` page);
///     - signedPDF — the document is signed as a whole: a field of its form (the /AcroForm
///       /Fields tree, kids included) is a signed signature field (as below), or the
///       catalog's /Perms holds a signature dictionary (certification, usage rights);
///     - invalidPage — a page cannot be read, or its crop box is not a rectangle of
///       positive, finite width and height;
///     - signedPDF — an annotation of a page is a signature form field (/FT /Sig, taken
///       from its parent fields when it has none) that holds a value (/V, inherited alike);
///     - unreadable — the overlay finds the source damaged: qpdf can only read, copy or
///       write it by repairing it, or a page's /Annots (annotation mode), /Resources or its
///       /XObject (page mode) is of the wrong type;
///     - renderFailed — the stamp document cannot be drawn, or the overlay fails otherwise;
///    These are found in that order; the page checks run page by page, before drawing
///    that page.
///  * CancellationError when `cancel` is triggered at one of the points above.
/// std::bad_alloc passes unchanged. Exceptions thrown by `progress` pass unchanged.
///
/// With `encryption`, the copy is written encrypted with it (AES-256, revision 6: see
/// PDFEncryption, core/pdf/PDFProtection.h) in the same pass that writes it, so protecting a
/// copy costs no second reading of the file. A source that was encrypted itself keeps every
/// permission it forbids forbidden.
PDFBytes stampPDF(const SourceDocument& source, const WatermarkSettings& settings,
                  const std::function<void(double)>& progress, const std::stop_token& cancel,
                  PDFWatermarkMode mode = PDFWatermarkMode::annotation,
                  const FieldValues& fields = {}, const PDFEncryption* encryption = nullptr);

/// One copy's watermark drawn for the pages of a PdfStamper's source (PdfStamper::draw),
/// apart from its document: the stamp document, which of its pages each source page shows,
/// and the text painted on each source page.
struct StampDrawing {
    std::string bytes;
    std::vector<std::size_t> pageOfSource;
    std::vector<std::string> pageTexts;
};

/// stampPDF for several copies of one source, say one per recipient: the file is read,
/// parsed and checked once, and every stamp() makes one more copy from it, so a long
/// document costs its parsing once rather than once per copy. With `mode` page, drawing
/// into the pages' content changes their content and resources, which cannot be taken
/// back cheaply: every copy after the first reads and checks the file again, as stampPDF
/// does.
///
/// Not safe to use from several threads at once (but for draw(), which does not use it);
/// copies of one source are written one after the other. Owns the parsed document (and the file's
/// bytes) until it is destroyed.
class PdfStamper {
public:
    /// Reads `source.url` and runs the checks of the whole document for `mode`. Throws, in
    /// stampPDF's order, everything stampPDF throws before its page checks;
    /// CancellationError when `cancel` is requested while the page tree is read.
    explicit PdfStamper(const SourceDocument& source, const std::stop_token& cancel = {},
                        PDFWatermarkMode mode = PDFWatermarkMode::annotation);
    ~PdfStamper();
    PdfStamper(PdfStamper&&) noexcept;
    PdfStamper& operator=(PdfStamper&&) noexcept;

    /// The number of pages of the source.
    std::int64_t pageCount() const { return pageCount_; }

    /// One watermarked copy, exactly as stampPDF(source, settings, progress, cancel, mode,
    /// fields) makes it: the first call checks the pages on the way, as stampPDF does; later
    /// calls meet the same failures without reading the pages again (in annotation mode). A
    /// failure leaves the stamper usable for the next copy, but for a page check that failed
    /// (which fails every copy). `encryption` as for stampPDF.
    ///
    /// With a `documentId` (16 bytes), the copy is told apart from every other copy of the
    /// source without any visible difference: it becomes the first element of the trailer's
    /// /ID (which PDF writers keep when they rewrite a file; left as it was in an encrypted
    /// source, whose keys depend on it), and its hexadecimal form the /QuillaryCopy entry
    /// of the document information dictionary.
    ///
    /// With a `pageMark`, the watermark's glyphs are drawn moved by the mark's keyed
    /// fraction of a point (drawWatermark, core/painting/DrawWatermark.h), so that a page of
    /// the copy still tells which copy it is after the file is re-distilled or the page is
    /// rendered to a picture. Without one the copy is exactly as stampPDF makes it.
    PDFBytes stamp(const WatermarkSettings& settings, const FieldValues& fields,
                   const std::function<void(double)>& progress, const std::stop_token& cancel,
                   const std::string& documentId = {},
                   const PDFEncryption* encryption = nullptr,
                   const PageMark* pageMark = nullptr);

    /// The shapes of the source's pages, known once a copy has checked every page (in
    /// either mode); null before. They never change: the pointer may be kept and used on
    /// any thread.
    struct PageShapes;
    std::shared_ptr<const PageShapes> pageShapes() const { return shapes_; }

    /// Draws one copy's watermark as stamp() draws it, for pages of `shapes` (this
    /// stamper's pageShapes()), touching neither the stamper nor its document: it may run
    /// on any thread while the stamper makes another copy, so that copies of one source
    /// made on several threads share the stamper only for the part that needs the document.
    /// `progress` hears each page as stamp() reports it. Throws
    /// WatermarkException(renderFailed) when the drawing cannot be made, CancellationError.
    static StampDrawing draw(const PageShapes& shapes, const WatermarkSettings& settings,
                             const FieldValues& fields, const std::function<void(double)>& progress,
                             const std::stop_token& cancel, const PageMark* pageMark = nullptr);

    /// One copy as stamp() makes it, its watermark drawn by draw() from this stamper's
    /// pageShapes(). Throws what stamp() throws but for the page checks (those passed
    /// already), and WatermarkException(renderFailed) for a drawing of other pages.
    PDFBytes stamp(const StampDrawing& drawing, const std::stop_token& cancel,
                   const std::string& documentId = {}, const PDFEncryption* encryption = nullptr);

    struct Document;

private:
    // stamp() on the document read for it.
    PDFBytes stampDocument(Document& document, const WatermarkSettings& settings,
                           const FieldValues& fields, const std::function<void(double)>& progress,
                           const std::stop_token& cancel, const std::string& documentId,
                           const PDFEncryption* encryption, const PageMark* pageMark);
    // The drawing added to the document read for the copy, and the copy written.
    PDFBytes addDrawing(Document& document, const StampDrawing& drawing,
                        const std::stop_token& cancel, const std::string& documentId,
                        const PDFEncryption* encryption);

    SourceDocument source_;
    PDFWatermarkMode mode_;
    std::unique_ptr<Document> document_;
    std::int64_t pageCount_ = 0;
    std::shared_ptr<const PageShapes> shapes_;
};

} // namespace quillary
