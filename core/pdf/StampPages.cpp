#include "core/pdf/StampPages.h"

#include "core/errors/Failure.h"
#include "core/painting/DrawWatermark.h"
#include "core/pdf/PDFEncryptionArguments.h"
#include "core/pdf/PdfReader.h"
#include "core/platform/CairoHandles.h"
#include "core/platform/CanvasSpace.h"
#include "core/platform/ReadableFile.h"
#include "pdfstamp/StampOverlayDocument.h"

#include <cairo-pdf.h>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <map>
#include <new>
#include <numbers>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <set>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace quillary {

namespace {

// The whole file in memory. It is read rather than mapped: a mapped file that another
// program shortens while we read it would kill the process with SIGBUS, and the read costs
// little beside parsing the document.
std::string readSourceFile(const std::filesystem::path& path) {
    if (path.empty() || !path.is_absolute())
        throw WatermarkException(WatermarkError::unreadable);
    // O_NONBLOCK so that a FIFO put in the file's place never blocks the open.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0)
        throwSystemError(errno, path.string());
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throwSystemError(errno, path.string());
    if (S_ISDIR(status.st_mode))
        throwSystemError(EISDIR, path.string());
    if (!S_ISREG(status.st_mode))
        throw WatermarkException(WatermarkError::unreadable);
    int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);

    // One byte more than the reported size, so that a file of unchanged size is read to its
    // end without growing the buffer; a file that grows meanwhile is still read whole.
    std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        std::size_t count =
            readFully(file.get(), bytes.data() + filled, bytes.size() - filled, path);
        filled += count;
        if (filled < bytes.size())
            break;
        bytes.resize(bytes.size() * 2);
    }
    bytes.resize(filled);
    return bytes;
}

// Runs `work`, which reads pages of the source document with qpdf; a qpdf failure there
// means the page cannot be read.
template <class Work> decltype(auto) readingPage(Work&& work) {
    return withQpdf(WatermarkError::invalidPage, std::forward<Work>(work));
}

// The value of `key` in the form field `field`, or in the nearest of its parent fields that
// has one (form fields inherit /FT and /V); null when none has it. A /Parent chain that
// loops back is followed once round.
QPDFObjectHandle inheritedFieldValue(QPDFObjectHandle field, const std::string& key) {
    std::set<QPDFObjGen> visited;
    for (bool first = true; field.isDictionary(); first = false) {
        // The field itself needs no record: only a parent can lead back to it.
        if (!first && field.isIndirect() && !visited.insert(field.getObjGen()).second)
            break;
        QPDFObjectHandle value = field.getKey(key);
        if (!value.isNull())
            return value;
        field = field.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
}

// True when `field` is a signature field that has been signed: its field type is the name
// /Sig and it has a value. An empty signature field is only a place to sign, and changing
// the file does not break anything yet.
bool isSignedField(QPDFObjectHandle field) {
    QPDFObjectHandle type = inheritedFieldValue(field, "/FT");
    if (!type.isName() || type.getName() != "/Sig")
        return false;
    return !inheritedFieldValue(field, "/V").isNull();
}

// True when one of the page's annotations is a signed signature field. A field shows on a
// page only through a widget annotation, so the links, notes and others that fill a long
// manual's pages are passed over without looking for field values up their /Parent chains.
bool holdsSignature(QPDFPageObjectHelper& page) {
    QPDFObjectHandle annotations = page.getObjectHandle().getKey("/Annots");
    if (!annotations.isArray())
        return false;
    const int count = annotations.getArrayNItems();
    for (int index = 0; index < count; ++index) {
        QPDFObjectHandle annotation = annotations.getArrayItem(index);
        if (!annotation.isDictionary())
            continue;
        QPDFObjectHandle subtype = annotation.getKey("/Subtype");
        if (subtype.isName() && subtype.getName() != "/Widget")
            continue;
        if (isSignedField(annotation))
            return true;
    }
    return false;
}

// True when a field anywhere in the document's form (the /AcroForm /Fields tree, kids
// included) is a signed signature field. An invisible signature has no widget on any page,
// so only the form holds it. A /Kids chain that loops back is followed once round.
bool formHoldsSignature(QPDFObjectHandle catalog) {
    QPDFObjectHandle form = catalog.getKey("/AcroForm");
    if (!form.isDictionary())
        return false;
    QPDFObjectHandle fields = form.getKey("/Fields");
    if (!fields.isArray())
        return false;
    std::vector<QPDFObjectHandle> pending = fields.getArrayAsVector();
    std::set<QPDFObjGen> visited;
    while (!pending.empty()) {
        QPDFObjectHandle field = pending.back();
        pending.pop_back();
        if (!field.isDictionary())
            continue;
        if (field.isIndirect() && !visited.insert(field.getObjGen()).second)
            continue;
        if (isSignedField(field))
            return true;
        QPDFObjectHandle kids = field.getKey("/Kids");
        if (kids.isArray()) {
            for (QPDFObjectHandle& kid : kids.getArrayAsVector())
                pending.push_back(kid);
        }
    }
    return false;
}

// True when the catalog's /Perms holds a signature dictionary: a certification (/DocMDP) or
// usage-rights (/UR3) signature, which any change to the file breaks. Such a dictionary is
// typed /Sig, or at least carries the signature bytes in /Contents.
bool permissionsHoldSignature(QPDFObjectHandle catalog) {
    QPDFObjectHandle permissions = catalog.getKey("/Perms");
    if (!permissions.isDictionary())
        return false;
    for (auto entry : permissions.ditems()) {
        QPDFObjectHandle value = entry.second;
        if (!value.isDictionary())
            continue;
        QPDFObjectHandle type = value.getKey("/Type");
        if ((type.isName() && type.getName() == "/Sig") || value.getKey("/Contents").isString())
            return true;
    }
    return false;
}

struct StampPageLayout {
    double width = 0; // of the stamp page: the crop box, unrotated
    double height = 0;
    int rotation = 0; // clockwise display rotation, 0…359
};

// The display rotation in whole degrees from 0 to 359 (−90 is 270, 450 is 90). A value
// that is not a whole number counts as 0.
int normalisedRotation(QPDFObjectHandle value) {
    double degrees = 0;
    if (!value.getValueAsNumber(degrees) || !std::isfinite(degrees) ||
        degrees != std::trunc(degrees))
        return 0;
    double remainder = std::fmod(degrees, 360.0); // keeps the dividend's sign
    if (remainder < 0)
        remainder += 360;
    return static_cast<int>(remainder);
}

// The stamp page for `page`. Its size is taken from exactly the box the overlay gives the
// annotation as /Rect (the crop box as stored, inherited or falling back to the media box),
// because a viewer maps the appearance's box onto /Rect: any other box would stretch the
// watermark. A box written with its corners swapped has the same size.
StampPageLayout layoutOf(QPDFPageObjectHelper& page) {
    QPDFObjectHandle box = page.getCropBox(false, false);
    if (!box.isRectangle())
        throw WatermarkException(WatermarkError::invalidPage);
    QPDFObjectHandle::Rectangle corners = box.getArrayAsRectangle();
    StampPageLayout layout;
    layout.width = std::fabs(corners.urx - corners.llx);
    layout.height = std::fabs(corners.ury - corners.lly);
    if (!std::isfinite(layout.width) || !(layout.width > 0) || !std::isfinite(layout.height) ||
        !(layout.height > 0))
        throw WatermarkException(WatermarkError::invalidPage);
    layout.rotation = normalisedRotation(page.getAttribute("/Rotate", false));
    return layout;
}

// Sets up the y-up drawing space of a stamp page turned so that the watermark is upright
// on the page as displayed, and returns the size of the displayed page.
std::pair<double, double> turnForDisplay(cairo_t* context, const StampPageLayout& page) {
    useUpwardYAxis(context, page.height);
    const double w = page.width;
    const double h = page.height;
    switch (page.rotation) {
    case 90:
        cairo_translate(context, w, 0);
        cairo_rotate(context, std::numbers::pi / 2);
        return {h, w};
    case 180:
        cairo_translate(context, w, h);
        cairo_rotate(context, std::numbers::pi);
        return {w, h};
    case 270:
        cairo_translate(context, 0, h);
        cairo_rotate(context, -std::numbers::pi / 2);
        return {h, w};
    default:
        return {w, h};
    }
}

// Cairo's output callback: appends to a std::string. It must not throw into Cairo's C code,
// so running out of memory becomes a write error, which the surface's status reports.
cairo_status_t appendToString(void* closure, const unsigned char* data,
                              unsigned int length) noexcept {
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

void requireDrawn(cairo_status_t status) {
    if (status != CAIRO_STATUS_SUCCESS)
        throw WatermarkException(WatermarkError::renderFailed);
}

} // namespace

struct PdfStamper::PageShapes {
    std::vector<StampPageLayout> layouts;
};

// The source read once, with what the first copy learnt about its pages.
struct PdfStamper::Document {
    PdfDocument reader;
    std::vector<QPDFPageObjectHelper> pages;
    // Filled while the first copy is drawn, page by page, after that page's checks.
    std::vector<StampPageLayout> layouts;
    // Each page's /Annots as read (null when it had none), put back after every copy.
    std::vector<QPDFObjectHandle> annotations;
    // The numbers of the objects the last copy added (its annotations and appearances),
    // emptied before the next copy: nothing refers to them any more, and a text holding
    // {page} would otherwise keep every copy's appearances in memory.
    std::size_t firstAdded = 0;
    std::size_t lastAdded = 0;
    // True once a copy has been drawn into the pages' content (page mode).
    bool drawnInto = false;
    // True once a copy was stopped: qpdf may have been stopped halfway through parsing.
    bool stopped = false;
};

namespace {

// Draws the stamp document: one page per page shape (size and display rotation) and
// filled-in text of `pageTexts`, in the order they first appear, `layoutOf(i)` giving the
// shape of source page i just before it is drawn (the first copy checks each page there).
// Pages of one shape and text show the very same watermark, so they share one stamp page,
// which the overlay turns into one appearance that all their annotations use: a long
// document is drawn, stored and parsed once per shape rather than once per page, unless
// the text holds the page number.
template <class LayoutOf>
StampDrawing
drawStampDocument(std::size_t count, const LayoutOf& layoutOf, const WatermarkSettings& settings,
                  std::vector<std::string> pageTexts, const std::function<void(double)>& progress,
                  const std::stop_token& cancel, const PageMark* pageMark) {
    StampDrawing stamp;
    // Every page gets its own size before it is drawn; the size given here is never used.
    CairoSurface surface(cairo_pdf_surface_create_for_stream(appendToString, &stamp.bytes, 1, 1));
    requireDrawn(cairo_surface_status(surface.get()));
    CairoContext context(cairo_create(surface.get()));
    requireDrawn(cairo_status(context.get()));

    std::map<std::tuple<double, double, int, std::string_view>, std::size_t> pageOfShape;
    stamp.pageOfSource.reserve(count);
    WatermarkSettings filled = settings;
    for (std::size_t index = 0; index < count; ++index) {
        throwIfCancelled(cancel);
        const StampPageLayout& layout = layoutOf(index);

        const std::size_t drawnPages = pageOfShape.size();
        auto [shape, isNew] =
            pageOfShape.try_emplace(std::make_tuple(layout.width, layout.height, layout.rotation,
                                                    std::string_view(pageTexts[index])),
                                    drawnPages);
        if (isNew) {
            filled.text = pageTexts[index];
            cairo_pdf_surface_set_size(surface.get(), layout.width, layout.height);
            cairo_save(context.get());
            auto [width, height] = turnForDisplay(context.get(), layout);
            drawWatermark(context.get(), filled, true, width, height, pageMark);
            cairo_restore(context.get());
            cairo_show_page(context.get());
            requireDrawn(cairo_status(context.get()));
        }
        stamp.pageOfSource.push_back(shape->second);

        if (progress)
            progress(static_cast<double>(index + 1) / static_cast<double>(count));
    }
    context.reset();
    cairo_surface_finish(surface.get());
    requireDrawn(cairo_surface_status(surface.get()));
    stamp.pageTexts = std::move(pageTexts);
    return stamp;
}

// The text painted on each of `count` pages: `settings.text` with `fields` filled in, the
// page's number and the count among them. A logo has no text: every page of a shape shares
// one stamp.
std::vector<std::string> pageTextsOf(const WatermarkSettings& settings, const FieldValues& fields,
                                     std::int64_t count) {
    std::vector<std::string> pageTexts;
    pageTexts.reserve(static_cast<std::size_t>(count));
    FieldValues pageFields = fields;
    pageFields.pages = count;
    for (std::int64_t page = 1; page <= count; ++page) {
        pageFields.page = page;
        pageTexts.push_back(settings.logo ? std::string() : fillFields(settings.text, pageFields));
    }
    return pageTexts;
}

// Puts every page's /Annots back as it was read, taking the annotations of a copy away again,
// and empties the objects that copy added.
void restoreAnnotations(PdfStamper::Document& document) {
    withQpdf(WatermarkError::renderFailed, [&] {
        for (std::size_t index = 0; index < document.annotations.size(); ++index) {
            QPDFObjectHandle page = document.pages[index].getObjectHandle();
            if (document.annotations[index].isNull())
                page.removeKey("/Annots");
            else
                page.replaceKey("/Annots", document.annotations[index]);
        }
        QPDF& pdf = document.reader.qpdf();
        for (std::size_t number = document.firstAdded; number != 0 && number <= document.lastAdded;
             ++number)
            pdf.replaceObject(QPDFObjGen(static_cast<int>(number), 0), QPDFObjectHandle::newNull());
        document.firstAdded = document.lastAdded = 0;
    });
}

} // namespace

namespace {

// Reads the source and runs the checks of the whole document for `mode`.
std::unique_ptr<PdfStamper::Document>
openDocument(const SourceDocument& source, PDFWatermarkMode mode, const std::stop_token& cancel) {
    // The document watches `cancel` at every read of the file: qpdf's walk of the page tree
    // below and the writer's first pass parse a long document's objects as they go.
    auto document = std::make_unique<PdfStamper::Document>(PdfStamper::Document{
        PdfDocument::openBytes(readSourceFile(source.url), cancel), {}, {}, {}});
    PdfDocument& reader = document->reader;
    // A locked document's pages cannot be listed, so the lock is looked at first; a locked
    // document without pages is refused as locked either way.
    if (reader.isLocked())
        throw WatermarkException(WatermarkError::lockedPDF);
    if (reader.pageCount() < 1)
        throw WatermarkException(WatermarkError::unreadable);
    // Each way of adding the watermark needs its own permission, and only that one.
    if (mode == PDFWatermarkMode::annotation ? !reader.allowsComments()
                                             : !reader.allowsContentChanges())
        throw WatermarkException(WatermarkError::restrictedPDF);
    // Signatures of the whole document; those of a page's annotations are found page by page.
    withQpdf(WatermarkError::unreadable, [&] {
        QPDFObjectHandle catalog = reader.qpdf().getRoot();
        if (formHoldsSignature(catalog) || permissionsHoldSignature(catalog))
            throw WatermarkException(WatermarkError::signedPDF);
    });

    // The one walk of the page tree: qpdf's, which also mends what it can (SourceDamage.h).
    document->pages =
        readingPage([&] { return QPDFPageDocumentHelper(reader.qpdf()).getAllPages(); });
    // The page count above may be the one the page tree declares; the walk is what counts.
    if (document->pages.empty())
        throw WatermarkException(WatermarkError::unreadable);
    return document;
}

// Gives the document in memory the copy's identifier: the writer keeps the trailer's first
// /ID element (and makes the second from the content), and the information dictionary's
// strings. Copies made one after the other from one reading overwrite each other's.
void identifyCopy(QPDF& pdf, const std::string& documentId) {
    QPDFObjectHandle trailer = pdf.getTrailer();
    if (!pdf.isEncrypted())
        trailer.replaceKey("/ID",
                           QPDFObjectHandle::newArray({QPDFObjectHandle::newString(documentId),
                                                       QPDFObjectHandle::newString(documentId)}));
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary()) {
        info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : documentId) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0x0F]);
    }
    info.replaceKey("/QuillaryCopy", QPDFObjectHandle::newString(hex));
}

} // namespace

PdfStamper::PdfStamper(const SourceDocument& source, const std::stop_token& cancel,
                       PDFWatermarkMode mode)
    : source_(source), mode_(mode), document_(openDocument(source, mode, cancel)),
      pageCount_(static_cast<std::int64_t>(document_->pages.size())) {}

PdfStamper::~PdfStamper() = default;
PdfStamper::PdfStamper(PdfStamper&&) noexcept = default;
PdfStamper& PdfStamper::operator=(PdfStamper&&) noexcept = default;

PDFBytes PdfStamper::stamp(const WatermarkSettings& settings, const FieldValues& fields,
                           const std::function<void(double)>& progress,
                           const std::stop_token& cancel, const std::string& documentId,
                           const PDFEncryption* encryption, const PageMark* pageMark) {
    // Drawing into the page content changed the pages' content and resources of the last
    // copy for good: the next one starts from the file again.
    // A copy that was stopped may have stopped qpdf halfway through parsing an object
    // stream: the next one reads the file again too.
    if (document_->drawnInto || document_->stopped)
        document_ = openDocument(source_, mode_, cancel);
    Document& document = *document_;
    document.reader.watch(cancel);
    try {
        return stampDocument(document, settings, fields, progress, cancel, documentId,
                             encryption, pageMark);
    } catch (const CancellationError&) {
        document.stopped = true;
        throw;
    }
}

PDFBytes PdfStamper::stamp(const StampDrawing& drawing, const std::stop_token& cancel,
                           const std::string& documentId, const PDFEncryption* encryption) {
    if (!shapes_ || drawing.pageOfSource.size() != document_->pages.size() ||
        drawing.pageTexts.size() != drawing.pageOfSource.size())
        throw WatermarkException(WatermarkError::renderFailed);
    if (document_->drawnInto || document_->stopped)
        document_ = openDocument(source_, mode_, cancel);
    Document& document = *document_;
    document.reader.watch(cancel);
    try {
        return addDrawing(document, drawing, cancel, documentId, encryption);
    } catch (const CancellationError&) {
        document.stopped = true;
        throw;
    }
}

StampDrawing PdfStamper::draw(const PageShapes& shapes, const WatermarkSettings& settings,
                              const FieldValues& fields,
                              const std::function<void(double)>& progress,
                              const std::stop_token& cancel, const PageMark* pageMark) {
    const std::vector<StampPageLayout>& layouts = shapes.layouts;
    return drawStampDocument(
        layouts.size(), [&](std::size_t index) -> const StampPageLayout& { return layouts[index]; },
        settings, pageTextsOf(settings, fields, static_cast<std::int64_t>(layouts.size())),
        progress, cancel, pageMark);
}

PDFBytes PdfStamper::stampDocument(Document& document, const WatermarkSettings& settings,
                                   const FieldValues& fields,
                                   const std::function<void(double)>& progress,
                                   const std::stop_token& cancel, const std::string& documentId,
                                   const PDFEncryption* encryption, const PageMark* pageMark) {
    // The first copy checks each page and measures its shape just before drawing it.
    auto checkedLayout = [&](std::size_t index) -> const StampPageLayout& {
        if (index == document.layouts.size()) {
            QPDFPageObjectHelper& page = document.pages[index];
            document.layouts.push_back(readingPage([&] {
                if (holdsSignature(page))
                    throw WatermarkException(WatermarkError::signedPDF);
                return layoutOf(page);
            }));
        }
        return document.layouts[index];
    };
    StampDrawing stamp =
        drawStampDocument(document.pages.size(), checkedLayout, settings,
                          pageTextsOf(settings, fields, pageCount_), progress, cancel, pageMark);
    if (!shapes_)
        shapes_ = std::make_shared<const PageShapes>(PageShapes{document.layouts});
    throwIfCancelled(cancel);
    return addDrawing(document, stamp, cancel, documentId, encryption);
}

PDFBytes PdfStamper::addDrawing(Document& document, const StampDrawing& stamp,
                                const std::stop_token& cancel, const std::string& documentId,
                                const PDFEncryption* encryption) {
    if (mode_ == PDFWatermarkMode::page) {
        // Nothing to put back: the document is read afresh for every copy.
    } else if (document.annotations.empty()) {
        withQpdf(WatermarkError::invalidPage, [&] {
            for (QPDFPageObjectHelper& page : document.pages)
                document.annotations.push_back(page.getObjectHandle().getKey("/Annots"));
        });
    } else {
        restoreAnnotations(document);
    }

    std::vector<const std::uint8_t*> texts;
    std::vector<std::size_t> lengths;
    texts.reserve(stamp.pageTexts.size());
    lengths.reserve(stamp.pageTexts.size());
    for (const std::string& text : stamp.pageTexts) {
        texts.push_back(reinterpret_cast<const std::uint8_t*>(text.data()));
        lengths.push_back(text.size());
    }
    // The overlay works on the reader's document, which has the source parsed already: a
    // long document is read once, and the pages and fields looked at above are not read
    // again, however many copies are made of it.
    std::size_t length = 0;
    quillary_stamps_reason reason = QUILLARY_STAMPS_FAILED;
    const auto* drawing = reinterpret_cast<const std::uint8_t*>(stamp.bytes.data());
    QPDF& pdf = document.reader.qpdf();
    if (!documentId.empty())
        withQpdf(WatermarkError::renderFailed, [&] { identifyCopy(pdf, documentId); });
    std::optional<EncryptionArguments> encryptionArguments;
    if (encryption != nullptr)
        encryptionArguments.emplace(*encryption);
    const quillary_encryption* encrypted =
        encryptionArguments ? &encryptionArguments->value() : nullptr;
    const std::size_t objectsBefore =
        withQpdf(WatermarkError::renderFailed, [&] { return pdf.getObjectCount(); });
    std::uint8_t* block =
        mode_ == PDFWatermarkMode::annotation
            ? quillary_add_shared_stamps_with_texts_to_document(
                  pdf, drawing, stamp.bytes.size(), stamp.pageOfSource.data(), texts.data(),
                  lengths.data(), stamp.pageOfSource.size(), &length, &reason, cancel, encrypted)
            : quillary_draw_shared_stamps_into_document(
                  pdf, drawing, stamp.bytes.size(), stamp.pageOfSource.data(),
                  stamp.pageOfSource.size(), &length, &reason, cancel, encrypted);
    document.drawnInto = mode_ == PDFWatermarkMode::page;
    PDFBytes result = PDFBytes::adopt(block, length); // frees a block of length 0 too
    document.firstAdded = objectsBefore + 1;
    document.lastAdded = withQpdf(WatermarkError::renderFailed,
                                  [&] { return document.reader.qpdf().getObjectCount(); });
    if (reason == QUILLARY_STAMPS_CANCELLED)
        throw CancellationError();
    // A source that qpdf can only read by repairing it is the user's file at fault, not the
    // drawing or the place being written to.
    if (reason == QUILLARY_STAMPS_DAMAGED_DOCUMENT)
        throw WatermarkException(WatermarkError::unreadable);
    if (block == nullptr || length < 1)
        throw WatermarkException(WatermarkError::renderFailed);
    return result;
}

PDFBytes stampPDF(const SourceDocument& source, const WatermarkSettings& settings,
                  const std::function<void(double)>& progress, const std::stop_token& cancel,
                  PDFWatermarkMode mode, const FieldValues& fields,
                  const PDFEncryption* encryption) {
    PdfStamper stamper(source, cancel, mode);
    return stamper.stamp(settings, fields, progress, cancel, {}, encryption);
}

} // namespace quillary
