#include "pdfstamp/StampOverlay.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Print (4) + ReadOnly (64): printed with the page, and not movable or editable in viewers
// that honour the flag.
constexpr long long stampFlags = 68;

// Reads `bytes` into `pdf` without copying them: qpdf keeps pointing at the caller's buffer,
// which outlives every use within one call. Warnings are recorded but never printed.
void readFromMemory(QPDF& pdf, const char* description, const uint8_t* bytes, size_t length) {
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile(description, reinterpret_cast<const char*>(bytes), length, nullptr);
}

// The descriptions qpdf gives the two files; its exceptions name the file at fault by them.
constexpr const char* documentName = "document";
constexpr const char* drawingName = "drawing";

// Thrown when the source file is at fault rather than the routine or the drawing.
struct DamagedDocument {};

// The work of quillary_add_stamps and quillary_add_shared_stamps; every failure is an
// exception. Source page i shows drawing page stampPages[i], or drawing page i when
// `stampPages` is null. Both documents live until the source has been written, because qpdf
// copies the stamp pages' stream data lazily, at write time.
std::shared_ptr<Buffer> addStamps(const uint8_t* document, size_t documentLength,
                                  const uint8_t* drawing, size_t drawingLength,
                                  const size_t* stampPages, size_t pageCount, const uint8_t* text,
                                  size_t textLength) {
    QPDF source;
    QPDF stamps;
    readFromMemory(source, documentName, document, documentLength);
    readFromMemory(stamps, drawingName, drawing, drawingLength);

    std::vector<QPDFPageObjectHelper> sourcePages = QPDFPageDocumentHelper(source).getAllPages();
    std::vector<QPDFPageObjectHelper> drawingPages = QPDFPageDocumentHelper(stamps).getAllPages();
    if (sourcePages.empty())
        throw DamagedDocument();
    if (stampPages == nullptr) {
        if (sourcePages.size() != drawingPages.size())
            throw std::invalid_argument("the drawing has another page count");
    } else {
        if (pageCount != sourcePages.size())
            throw std::invalid_argument("the page table has another page count");
        for (size_t i = 0; i < pageCount; ++i)
            if (stampPages[i] >= drawingPages.size())
                throw std::invalid_argument("the page table names no page of the drawing");
    }

    // One text object serves every annotation; it is never modified afterwards.
    const std::string utf8 = textLength == 0
                                 ? std::string()
                                 : std::string(reinterpret_cast<const char*>(text), textLength);
    QPDFObjectHandle contents = QPDFObjectHandle::newUnicodeString(utf8);

    // Each drawing page is copied in once, as one form XObject, however many annotations use
    // it: a viewer draws an appearance into each annotation's /Rect, so annotations of the
    // same size may share one.
    std::vector<QPDFObjectHandle> forms(drawingPages.size());
    for (size_t i = 0; i < sourcePages.size(); ++i) {
        const size_t drawingPage = stampPages == nullptr ? i : stampPages[i];
        QPDFObjectHandle& form = forms[drawingPage];
        // Without transformation handling the form carries no /Matrix: its /BBox is the stamp
        // page's (0, 0, w, h), which a viewer maps onto /Rect by a plain translation.
        if (!form.isInitialized())
            form = source.copyForeignObject(drawingPages[drawingPage].getFormXObjectForPage(false));
        QPDFObjectHandle page = sourcePages[i].getObjectHandle();

        QPDFObjectHandle annotation = source.makeIndirectObject(QPDFObjectHandle::newDictionary({
            {"/Type", QPDFObjectHandle::newName("/Annot")},
            {"/Subtype", QPDFObjectHandle::newName("/Stamp")},
            {"/F", QPDFObjectHandle::newInteger(stampFlags)},
            {"/T", QPDFObjectHandle::newString("Quillary")},
            {"/Contents", contents},
            // Neither copied when shared or inherited nor when it falls back to the media box:
            // the annotation only reads it.
            {"/Rect", sourcePages[i].getCropBox(false, false)},
            {"/P", page},
            {"/AP", QPDFObjectHandle::newDictionary({{"/N", form}})},
        }));

        // A fresh direct array, so that an /Annots array shared with other pages, or stored
        // as its own object, keeps its old entries only.
        QPDFObjectHandle existing = page.getKey("/Annots");
        QPDFObjectHandle annotations;
        if (existing.isNull())
            annotations = QPDFObjectHandle::newArray();
        else if (existing.isArray())
            annotations = existing.shallowCopy();
        else
            throw DamagedDocument();
        annotations.appendItem(annotation);
        page.replaceKey("/Annots", annotations);
    }

    QPDFWriter writer(source);
    writer.setOutputMemory();
    writer.write();
    // A source that qpdf could only read by repairing it, or that gave trouble while being
    // copied or written, is refused even though a file was produced: the copy might not
    // hold what the user's file holds.
    if (source.anyWarnings())
        throw DamagedDocument();
    std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
    if (!written || written->getSize() == 0)
        throw std::runtime_error("nothing was written");
    return written;
}

// The C entry points' common part: checks the arguments, runs addStamps and turns its
// outcome into a malloc() block and a reason.
uint8_t* addStampsOrNull(const uint8_t* document, size_t documentLength, const uint8_t* drawing,
                         size_t drawingLength, const size_t* stampPages, size_t pageCount,
                         const uint8_t* text, size_t textLength, size_t* outputLength,
                         quillary_stamps_reason* reason) {
    quillary_stamps_reason ignored;
    quillary_stamps_reason& outcome = reason != nullptr ? *reason : ignored;
    outcome = QUILLARY_STAMPS_FAILED;
    if (outputLength == nullptr)
        return nullptr;
    *outputLength = 0;
    if (document == nullptr || drawing == nullptr || (text == nullptr && textLength > 0))
        return nullptr;
    try {
        std::shared_ptr<Buffer> written =
            addStamps(document, documentLength, drawing, drawingLength, stampPages, pageCount, text,
                      textLength);
        auto* block = static_cast<uint8_t*>(std::malloc(written->getSize()));
        if (block == nullptr)
            return nullptr;
        std::memcpy(block, written->getBuffer(), written->getSize());
        *outputLength = written->getSize();
        outcome = QUILLARY_STAMPS_DONE;
        return block;
    } catch (const DamagedDocument&) {
        outcome = QUILLARY_STAMPS_DAMAGED_DOCUMENT;
    } catch (const QPDFExc& failure) {
        // qpdf names the file whose objects it could not read, parse or copy.
        if (failure.getFilename() == documentName)
            outcome = QUILLARY_STAMPS_DAMAGED_DOCUMENT;
    } catch (...) {
        // qpdf reports misuse, write errors and more as exceptions of several types, and
        // allocation can fail anywhere; none of them may cross the C boundary.
    }
    return nullptr;
}

} // namespace

extern "C" uint8_t* quillary_add_stamps_with_reason(const uint8_t* document, size_t documentLength,
                                                    const uint8_t* drawing, size_t drawingLength,
                                                    const uint8_t* text, size_t textLength,
                                                    size_t* outputLength,
                                                    quillary_stamps_reason* reason) {
    return addStampsOrNull(document, documentLength, drawing, drawingLength, nullptr, 0, text,
                           textLength, outputLength, reason);
}

extern "C" uint8_t* quillary_add_shared_stamps(const uint8_t* document, size_t documentLength,
                                               const uint8_t* drawing, size_t drawingLength,
                                               const size_t* stampPages, size_t pageCount,
                                               const uint8_t* text, size_t textLength,
                                               size_t* outputLength,
                                               quillary_stamps_reason* reason) {
    if (stampPages == nullptr) {
        if (reason != nullptr)
            *reason = QUILLARY_STAMPS_FAILED;
        if (outputLength != nullptr)
            *outputLength = 0;
        return nullptr;
    }
    return addStampsOrNull(document, documentLength, drawing, drawingLength, stampPages, pageCount,
                           text, textLength, outputLength, reason);
}

extern "C" uint8_t* quillary_add_stamps(const uint8_t* document, size_t documentLength,
                                        const uint8_t* drawing, size_t drawingLength,
                                        const uint8_t* text, size_t textLength,
                                        size_t* outputLength) {
    return quillary_add_stamps_with_reason(document, documentLength, drawing, drawingLength, text,
                                           textLength, outputLength, nullptr);
}
