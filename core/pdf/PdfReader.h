#pragma once

#include "core/errors/Failure.h"
#include "pdfstamp/StoppableSource.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <stop_token>
#include <string>

class QPDF;

namespace quillary {

/// A rectangle in PDF points, y up, with a non-negative width and height.
struct PdfRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const PdfRect&) const = default;
};

/// What the core needs to know of one page.
struct PdfPageGeometry {
    /// The visible area: the page's crop box (inherited from the page tree when the page has
    /// none), clipped to its media box; the media box itself when there is no crop box or the
    /// two do not overlap. A page without a usable media box counts as US Letter (612 × 792).
    PdfRect cropBox;
    /// The clockwise display rotation (inherited /Rotate), normalised to 0, 90, 180 or 270;
    /// a value that is not a multiple of 90 counts as 0.
    int rotation = 0;

    /// True when the page is shown turned by a quarter turn (90 or 270), so that its
    /// displayed width is the crop box's height.
    bool isQuarterTurned() const { return rotation == 90 || rotation == 270; }

    bool operator==(const PdfPageGeometry&) const = default;
};

/// A PDF opened for reading with the qpdf library. The file or bytes are only read.
///
/// The reading seam of the core: every qpdf exception raised while opening or reading is
/// turned into a WatermarkException here (unreadable, lockedPDF or invalidPage, as each
/// operation says); std::bad_alloc passes unchanged. Move-only; owns the qpdf document.
class PdfDocument {
public:
    /// Opens the PDF at the absolute path `path`. A document that needs a password opens in
    /// the locked state (isLocked()), and so does one encrypted with a security handler other
    /// than the standard password handler (for example one encrypted for certificates); one
    /// encrypted with an empty user password opens unlocked. Throws WatermarkException(unreadable)
    /// when the path is not a readable regular file or qpdf cannot read it as a PDF (damaged files
    /// are repaired when qpdf can; its warnings are not printed).
    static PdfDocument open(const std::filesystem::path& path);

    /// The same for a PDF held in memory; the document keeps its own copy of `bytes`. The
    /// document then watches `stop` (see watch()); throws CancellationError when it is
    /// asked to stop while the file is opened.
    static PdfDocument openBytes(std::string bytes, const std::stop_token& stop = {});

    /// For a document opened with openBytes: from now on, every time qpdf reads from the
    /// bytes (parsing objects on their first use, in this class's operations or through
    /// qpdf()), `stop` is looked at, and a request to stop ends the call in progress with
    /// CancellationError (through withQpdf, or pdfstamp::ReadingStopped from qpdf itself).
    /// Replaces the token watched before. A long document's first walk of its page tree and
    /// the writer's first pass over its objects are then stopped within milliseconds. After
    /// such a stop, use the document no further: qpdf keeps what it had found so far (a
    /// partial list of pages).
    void watch(const std::stop_token& stop);

    PdfDocument(PdfDocument&&) noexcept;
    PdfDocument& operator=(PdfDocument&&) noexcept;
    ~PdfDocument();

    /// True when the document is encrypted and no password we have opens it.
    bool isLocked() const;

    /// True when the document may be given annotations (comments) by an application that
    /// honours its permissions. Throws WatermarkException(lockedPDF) when locked.
    bool allowsComments() const;

    /// Refuses a damaged document: throws WatermarkException(unreadable) when qpdf had to
    /// make repairs that may lose something (anything but a rebuilt cross-reference table, a
    /// trailer's wrong /Size, a `stream` keyword ended by a carriage return alone and pages
    /// held directly in the tree: pdfstamp/SourceDamage.h) while opening
    /// the document or walking its page tree. The whole tree is walked, every page and the
    /// dictionaries of its content streams read, when the document has at most
    /// wholeTreeCheckLimit pages or its cross-reference table had to be rebuilt; a longer
    /// document with a sound table is checked along the path to its first page only (see
    /// pageCount), because reading every page of a long manual takes seconds. Damage that
    /// only reading the streams' data reveals is not looked for. Throws
    /// WatermarkException(lockedPDF) when locked. Takes the warnings qpdf has recorded so
    /// far: call it on a document that is only inspected, not on one that will be stamped.
    void requireUndamaged() const;

    /// The number of pages up to which requireUndamaged walks the whole page tree.
    static constexpr int wholeTreeCheckLimit = 1000;

    /// True when the document's pages may be changed otherwise than by annotations, form
    /// filling and page assembly (the permission to modify the contents), by an application
    /// that honours its permissions. Throws WatermarkException(lockedPDF) when locked.
    bool allowsContentChanges() const;

    /// The number of pages in the page tree. When the top of the tree is plainly sound this
    /// is the count the tree's root declares (/Count), as viewers read it, so that a long
    /// document is not parsed whole to count its pages: it is used when it is an integer of
    /// at least 1, at least the number of the root's kids, at most the number of objects in
    /// the file, and the first page can be reached through indirect, well-typed nodes.
    /// Otherwise the pages qpdf finds walking (and repairing) the whole tree are counted.
    /// The two agree for every file whose page tree is sound. Throws
    /// WatermarkException(lockedPDF) when locked and WatermarkException(unreadable) when the
    /// page tree cannot be read.
    int pageCount() const;

    /// The crop box and rotation of page `index` (from 0). The first page is found without
    /// walking the whole tree when the path to it is plainly sound. Throws
    /// WatermarkException(lockedPDF) when locked and WatermarkException(invalidPage) when
    /// there is no such page or it cannot be read.
    PdfPageGeometry pageGeometry(int index) const;

    /// The underlying qpdf document, for code that reads further (form fields, page
    /// objects). Valid as long as this object; throws WatermarkException(lockedPDF) when
    /// locked. qpdf exceptions thrown through it are the caller's to convert.
    QPDF& qpdf() const;

private:
    struct Impl;
    explicit PdfDocument(std::unique_ptr<Impl> impl);
    static std::unique_ptr<Impl> load(std::string bytes, const std::function<void(Impl&)>& process);
    std::unique_ptr<Impl> impl_;
};

/// True when the PDF in `bytes` is encrypted, whether or not a password is needed to open
/// it; false when it is not encrypted or cannot be read as a PDF at all. Reads the bytes in
/// place, without copying them; never throws but std::bad_alloc.
bool isEncryptedPDF(std::span<const std::uint8_t> bytes);

/// Runs `work` (which calls qpdf) and turns any qpdf failure into WatermarkException(`error`):
/// the one place where qpdf's exceptions become the core's.
/// qpdf reports damage with QPDFExc and std::runtime_error, and misuse of objects with
/// std::logic_error; all of them mean that the document cannot be read as asked.
/// WatermarkException, CancellationError and std::bad_alloc pass unchanged; a document
/// watching a stop token that was asked to stop (PdfDocument::watch) throws
/// CancellationError.
template <class Work> decltype(auto) withQpdf(WatermarkError error, Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (const pdfstamp::ReadingStopped&) {
        throw CancellationError();
    } catch (const WatermarkException&) {
        throw;
    } catch (const CancellationError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        throw WatermarkException(error);
    }
}

} // namespace quillary
