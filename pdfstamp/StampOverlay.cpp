#include "pdfstamp/StampOverlay.h"

#include "pdfstamp/OverlayRun.h"
#include "pdfstamp/StampOverlayDocument.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <stop_token>
#include <string>
#include <vector>

namespace {

using namespace quillary::pdfstamp;

// Print (4) + ReadOnly (64): printed with the page, and not movable or editable in viewers
// that honour the flag.
constexpr long long stampFlags = 68;

// A page's own /Contents text: `length` bytes of UTF-8.
QPDFObjectHandle pageContents(const uint8_t* text, size_t length) {
    return QPDFObjectHandle::newUnicodeString(
        length == 0 ? std::string() : std::string(reinterpret_cast<const char*>(text), length));
}

// Gives every source page its stamp annotation and writes the source. Source page i shows
// drawing page stampPages[i], or drawing page i when `stampPages` is null. Both documents
// live until the source has been written, because qpdf copies the stamp pages' stream data
// lazily, at write time.
// With `pageTexts`, source page i's /Contents is pageTexts[i] (pageTextLengths[i] bytes)
// rather than `text`.
WrittenFile addStamps(QPDF& source, const uint8_t* drawing, size_t drawingLength,
                      const size_t* stampPages, size_t pageCount, const uint8_t* text,
                      size_t textLength, const std::stop_token& stop,
                      const uint8_t* const* pageTexts = nullptr,
                      const size_t* pageTextLengths = nullptr,
                      const quillary_encryption* encryption = nullptr) {
    QPDF stamps;
    readFromMemory(stamps, drawingName, drawing, drawingLength);
    PagePairs pairs = pairPages(source, stamps, stampPages, pageCount);

    // One text object serves every annotation; it is never modified afterwards.
    const std::string utf8 = textLength == 0
                                 ? std::string()
                                 : std::string(reinterpret_cast<const char*>(text), textLength);
    QPDFObjectHandle contents = QPDFObjectHandle::newUnicodeString(utf8);

    // Each drawing page is copied in once, as one form XObject, however many annotations use
    // it: a viewer draws an appearance into each annotation's /Rect, so annotations of the
    // same size may share one.
    std::vector<QPDFObjectHandle> forms(pairs.drawingPages.size());
    for (size_t i = 0; i < pairs.sourcePages.size(); ++i) {
        stopIfRequested(stop);
        const size_t drawingPage = pairs.drawingPageOf[i];
        QPDFObjectHandle& form = forms[drawingPage];
        // Without transformation handling the form carries no /Matrix: its /BBox is the stamp
        // page's (0, 0, w, h), which a viewer maps onto /Rect by a plain translation.
        if (!form.isInitialized())
            form = source.copyForeignObject(
                pairs.drawingPages[drawingPage].getFormXObjectForPage(false));
        QPDFPageObjectHelper& sourcePage = pairs.sourcePages[i];
        QPDFObjectHandle page = sourcePage.getObjectHandle();

        QPDFObjectHandle annotation = source.makeIndirectObject(QPDFObjectHandle::newDictionary({
            {"/Type", QPDFObjectHandle::newName("/Annot")},
            {"/Subtype", QPDFObjectHandle::newName("/Stamp")},
            {"/F", QPDFObjectHandle::newInteger(stampFlags)},
            {"/T", QPDFObjectHandle::newString("Quillary")},
            {"/Contents",
             pageTexts == nullptr ? contents : pageContents(pageTexts[i], pageTextLengths[i])},
            // Neither copied when shared or inherited nor when it falls back to the media box:
            // the annotation only reads it.
            {"/Rect", sourcePage.getCropBox(false, false)},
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
    // The page lists hold a handle on every page; they are not needed while writing.
    pairs = PagePairs();
    return writeDocument(source, stop, encryption);
}

// The entry points' common part: checks the arguments and runs addStamps on the source,
// read here unless the caller has (`opened`).
uint8_t* addStampsOrNull(QPDF* opened, const uint8_t* document, size_t documentLength,
                         const uint8_t* drawing, size_t drawingLength, const size_t* stampPages,
                         size_t pageCount, const uint8_t* text, size_t textLength,
                         size_t* outputLength, quillary_stamps_reason* reason,
                         const std::stop_token& stop = {},
                         const uint8_t* const* pageTexts = nullptr,
                         const size_t* pageTextLengths = nullptr,
                         const quillary_encryption* encryption = nullptr) noexcept {
    if (drawing == nullptr || (text == nullptr && textLength > 0) ||
        ((pageTexts == nullptr) != (pageTextLengths == nullptr)))
        return refuseArguments(outputLength, reason);
    if (pageTexts != nullptr) {
        for (size_t i = 0; i < pageCount; ++i)
            if (pageTexts[i] == nullptr && pageTextLengths[i] > 0)
                return refuseArguments(outputLength, reason);
    }
    auto work = [&](QPDF& source) {
        return addStamps(source, drawing, drawingLength, stampPages, pageCount, text, textLength,
                         stop, pageTexts, pageTextLengths, encryption);
    };
    return runOverlay(opened, document, documentLength, outputLength, reason, work);
}

} // namespace

extern "C" uint8_t* quillary_add_stamps_with_reason(const uint8_t* document, size_t documentLength,
                                                    const uint8_t* drawing, size_t drawingLength,
                                                    const uint8_t* text, size_t textLength,
                                                    size_t* outputLength,
                                                    quillary_stamps_reason* reason) {
    return addStampsOrNull(nullptr, document, documentLength, drawing, drawingLength, nullptr, 0,
                           text, textLength, outputLength, reason);
}

extern "C" uint8_t* quillary_add_shared_stamps(const uint8_t* document, size_t documentLength,
                                               const uint8_t* drawing, size_t drawingLength,
                                               const size_t* stampPages, size_t pageCount,
                                               const uint8_t* text, size_t textLength,
                                               size_t* outputLength,
                                               quillary_stamps_reason* reason) {
    if (stampPages == nullptr)
        return refuseArguments(outputLength, reason);
    return addStampsOrNull(nullptr, document, documentLength, drawing, drawingLength, stampPages,
                           pageCount, text, textLength, outputLength, reason);
}

extern "C" uint8_t* quillary_add_stamps(const uint8_t* document, size_t documentLength,
                                        const uint8_t* drawing, size_t drawingLength,
                                        const uint8_t* text, size_t textLength,
                                        size_t* outputLength) {
    return quillary_add_stamps_with_reason(document, documentLength, drawing, drawingLength, text,
                                           textLength, outputLength, nullptr);
}

uint8_t* quillary_add_shared_stamps_to_document(QPDF& source, const uint8_t* drawing,
                                                size_t drawingLength, const size_t* stampPages,
                                                size_t pageCount, const uint8_t* text,
                                                size_t textLength, size_t* outputLength,
                                                quillary_stamps_reason* reason,
                                                const std::stop_token& stop,
                                                const quillary_encryption* encryption) noexcept {
    if (stampPages == nullptr)
        return refuseArguments(outputLength, reason);
    return addStampsOrNull(&source, nullptr, 0, drawing, drawingLength, stampPages, pageCount, text,
                           textLength, outputLength, reason, stop, nullptr, nullptr, encryption);
}

uint8_t* quillary_add_shared_stamps_with_texts_to_document(
    QPDF& source, const uint8_t* drawing, size_t drawingLength, const size_t* stampPages,
    const uint8_t* const* texts, const size_t* textLengths, size_t pageCount, size_t* outputLength,
    quillary_stamps_reason* reason, const std::stop_token& stop,
    const quillary_encryption* encryption) noexcept {
    if (stampPages == nullptr || texts == nullptr || textLengths == nullptr)
        return refuseArguments(outputLength, reason);
    return addStampsOrNull(&source, nullptr, 0, drawing, drawingLength, stampPages, pageCount,
                           nullptr, 0, outputLength, reason, stop, texts, textLengths, encryption);
}
