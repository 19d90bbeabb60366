#include "pdfstamp/StampOverlay.h"

#include "pdfstamp/SourceDamage.h"
#include "pdfstamp/StampOverlayDocument.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>
#include <stop_token>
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

// Thrown when the caller's stop token asks the routine to stop.
struct Cancelled {};

void stopIfRequested(const std::stop_token& stop) {
    if (stop.stop_requested())
        throw Cancelled();
}

// A qpdf output pipeline that collects the written file in one block from malloc(), grown
// with realloc(), so that the finished file is handed to the caller as it is: collecting it
// in qpdf's own buffer and copying it out would hold the file two or three times at once.
// realloc() of a block this large moves pages rather than bytes.
// Writing a long document takes a while, so every piece written looks at the stop token.
class MallocBlockPipeline final : public Pipeline {
public:
    explicit MallocBlockPipeline(std::stop_token stop)
        : Pipeline("quillary output", nullptr), stop_(std::move(stop)) {}
    ~MallocBlockPipeline() override { std::free(block_); }

    void write(unsigned char const* data, size_t length) override {
        stopIfRequested(stop_);
        if (length == 0)
            return;
        if (length > capacity_ - size_) {
            size_t wanted = size_ + length;
            if (wanted < size_)
                throw std::bad_alloc();
            size_t grown = capacity_ < 65536 ? 65536 : capacity_ + capacity_ / 2;
            if (grown < wanted)
                grown = wanted;
            void* larger = std::realloc(block_, grown);
            if (larger == nullptr)
                throw std::bad_alloc();
            block_ = static_cast<uint8_t*>(larger);
            capacity_ = grown;
        }
        std::memcpy(block_ + size_, data, length);
        size_ += length;
    }

    void finish() override {}

    size_t size() const { return size_; }

    // Hands the block over, shrunk to the bytes written; the pipeline is empty afterwards.
    uint8_t* release() {
        if (size_ < capacity_) {
            if (void* exact = std::realloc(block_, size_))
                block_ = static_cast<uint8_t*>(exact);
        }
        uint8_t* block = block_;
        block_ = nullptr;
        size_ = capacity_ = 0;
        return block;
    }

private:
    std::stop_token stop_;
    uint8_t* block_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The written file: a malloc() block and its length.
struct WrittenFile {
    uint8_t* block = nullptr;
    size_t length = 0;
};

// A page's own /Contents text: `length` bytes of UTF-8.
QPDFObjectHandle pageContents(const uint8_t* text, size_t length) {
    return QPDFObjectHandle::newUnicodeString(
        length == 0 ? std::string() : std::string(reinterpret_cast<const char*>(text), length));
}

// The work of every entry point; every failure is an exception. Source page i shows drawing
// page stampPages[i], or drawing page i when `stampPages` is null. Both documents live until
// the source has been written, because qpdf copies the stamp pages' stream data lazily, at
// write time.
// With `pageTexts`, source page i's /Contents is pageTexts[i] (pageTextLengths[i] bytes)
// rather than `text`.
WrittenFile addStamps(QPDF& source, const uint8_t* drawing, size_t drawingLength,
                      const size_t* stampPages, size_t pageCount, const uint8_t* text,
                      size_t textLength, const std::stop_token& stop,
                      const uint8_t* const* pageTexts = nullptr,
                      const size_t* pageTextLengths = nullptr) {
    QPDF stamps;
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
        stopIfRequested(stop);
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
            {"/Contents",
             pageTexts == nullptr ? contents : pageContents(pageTexts[i], pageTextLengths[i])},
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
    // The page list holds a handle on every page; it is not needed while writing.
    sourcePages.clear();

    MallocBlockPipeline output(stop);
    QPDFWriter writer(source);
    writer.setOutputPipeline(&output);
    writer.write();
    // A source that qpdf could only read by repairing it, or that gave trouble while being
    // copied or written, is refused even though a file was produced: the copy might not
    // hold what the user's file holds. A rebuilt cross-reference table alone is not such
    // damage: the objects were read as they stand in the file, as every viewer reads them.
    if (!onlyCrossReferenceRepairs(source.getWarnings()))
        throw DamagedDocument();
    if (output.size() == 0)
        throw std::runtime_error("nothing was written");
    WrittenFile written;
    written.length = output.size();
    written.block = output.release();
    return written;
}

// The entry points' common part: checks the arguments, reads the source unless the caller
// has (`opened`), runs addStamps and turns its outcome into a malloc() block and a reason.
uint8_t* addStampsOrNull(QPDF* opened, const uint8_t* document, size_t documentLength,
                         const uint8_t* drawing, size_t drawingLength, const size_t* stampPages,
                         size_t pageCount, const uint8_t* text, size_t textLength,
                         size_t* outputLength, quillary_stamps_reason* reason,
                         const std::stop_token& stop = {},
                         const uint8_t* const* pageTexts = nullptr,
                         const size_t* pageTextLengths = nullptr) noexcept {
    quillary_stamps_reason ignored;
    quillary_stamps_reason& outcome = reason != nullptr ? *reason : ignored;
    outcome = QUILLARY_STAMPS_FAILED;
    if (outputLength == nullptr)
        return nullptr;
    *outputLength = 0;
    if ((opened == nullptr && document == nullptr) || drawing == nullptr ||
        (text == nullptr && textLength > 0) ||
        ((pageTexts == nullptr) != (pageTextLengths == nullptr)))
        return nullptr;
    if (pageTexts != nullptr) {
        for (size_t i = 0; i < pageCount; ++i)
            if (pageTexts[i] == nullptr && pageTextLengths[i] > 0)
                return nullptr;
    }
    // The name by which qpdf's exceptions point at the source.
    std::string sourceName = documentName;
    try {
        std::unique_ptr<QPDF> owned;
        QPDF* source = opened;
        if (source == nullptr) {
            owned = std::make_unique<QPDF>();
            readFromMemory(*owned, documentName, document, documentLength);
            source = owned.get();
        } else {
            sourceName = source->getFilename();
        }
        WrittenFile written = addStamps(*source, drawing, drawingLength, stampPages, pageCount,
                                        text, textLength, stop, pageTexts, pageTextLengths);
        *outputLength = written.length;
        outcome = QUILLARY_STAMPS_DONE;
        return written.block;
    } catch (const DamagedDocument&) {
        outcome = QUILLARY_STAMPS_DAMAGED_DOCUMENT;
    } catch (const Cancelled&) {
        outcome = QUILLARY_STAMPS_CANCELLED;
    } catch (const QPDFExc& failure) {
        // qpdf names the file whose objects it could not read, parse or copy.
        if (failure.getFilename() == sourceName)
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
    return addStampsOrNull(nullptr, document, documentLength, drawing, drawingLength, nullptr, 0,
                           text, textLength, outputLength, reason);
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
                                                const std::stop_token& stop) noexcept {
    if (stampPages == nullptr) {
        if (reason != nullptr)
            *reason = QUILLARY_STAMPS_FAILED;
        if (outputLength != nullptr)
            *outputLength = 0;
        return nullptr;
    }
    return addStampsOrNull(&source, nullptr, 0, drawing, drawingLength, stampPages, pageCount, text,
                           textLength, outputLength, reason, stop);
}

uint8_t* quillary_add_shared_stamps_with_texts_to_document(
    QPDF& source, const uint8_t* drawing, size_t drawingLength, const size_t* stampPages,
    const uint8_t* const* texts, const size_t* textLengths, size_t pageCount, size_t* outputLength,
    quillary_stamps_reason* reason, const std::stop_token& stop) noexcept {
    if (stampPages == nullptr || texts == nullptr || textLengths == nullptr) {
        if (reason != nullptr)
            *reason = QUILLARY_STAMPS_FAILED;
        if (outputLength != nullptr)
            *outputLength = 0;
        return nullptr;
    }
    return addStampsOrNull(&source, nullptr, 0, drawing, drawingLength, stampPages, pageCount,
                           nullptr, 0, outputLength, reason, stop, texts, textLengths);
}
