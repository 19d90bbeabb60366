#include "pdfstamp/OverlayRun.h"

#include "pdfstamp/Encryption.h"
#include "pdfstamp/SourceDamage.h"
#include "pdfstamp/StoppableSource.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>
#include <string>

namespace quillary::pdfstamp {
namespace {

// A qpdf output pipeline that collects the written file in one block from malloc(), grown
// with realloc(), so that the finished file is handed to the caller as it is: collecting it
// in qpdf's own buffer and copying it out would hold the file two or three times at once.
// realloc() of a block this large moves pages rather than bytes. Writing a long document
// takes a while, so every piece written looks at the stop token.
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

} // namespace

void readFromMemory(QPDF& pdf, const char* description, const uint8_t* bytes, size_t length) {
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile(description, reinterpret_cast<const char*>(bytes), length, nullptr);
}

PagePairs pairPages(QPDF& source, QPDF& drawing, const size_t* stampPages, size_t pageCount) {
    PagePairs pairs;
    pairs.sourcePages = QPDFPageDocumentHelper(source).getAllPages();
    pairs.drawingPages = QPDFPageDocumentHelper(drawing).getAllPages();
    if (pairs.sourcePages.empty())
        throw DamagedDocument();
    const size_t count = pairs.sourcePages.size();
    pairs.drawingPageOf.resize(count);
    if (stampPages == nullptr) {
        if (count != pairs.drawingPages.size())
            throw std::invalid_argument("the drawing has another page count");
        for (size_t i = 0; i < count; ++i)
            pairs.drawingPageOf[i] = i;
    } else {
        if (pageCount != count)
            throw std::invalid_argument("the page table has another page count");
        for (size_t i = 0; i < count; ++i) {
            if (stampPages[i] >= pairs.drawingPages.size())
                throw std::invalid_argument("the page table names no page of the drawing");
            pairs.drawingPageOf[i] = stampPages[i];
        }
    }
    return pairs;
}

WrittenFile writeDocument(QPDF& source, const std::stop_token& stop,
                          const quillary_encryption* encryption) {
    MallocBlockPipeline output(stop);
    QPDFWriter writer(source);
    writer.setOutputPipeline(&output);
    if (encryption != nullptr)
        encryptWhenWriting(writer, source, *encryption);
    writer.write();
    // A source that qpdf could only read by repairing it, or that gave trouble while being
    // changed or written, is refused even though a file was produced: the copy might not
    // hold what the user's file holds. Repairs that lose nothing (a rebuilt cross-reference
    // table, a page held directly in the tree …) are not such damage: the objects were read
    // as every viewer reads them.
    if (!onlyLosslessRepairs(source.getWarnings()))
        throw DamagedDocument();
    if (output.size() == 0)
        throw std::runtime_error("nothing was written");
    WrittenFile written;
    written.length = output.size();
    written.block = output.release();
    return written;
}

uint8_t* runOverlay(QPDF* opened, const uint8_t* document, size_t documentLength,
                    size_t* outputLength, quillary_stamps_reason* reason,
                    OverlayWork work) noexcept {
    quillary_stamps_reason ignored;
    quillary_stamps_reason& outcome = reason != nullptr ? *reason : ignored;
    outcome = QUILLARY_STAMPS_FAILED;
    if (outputLength == nullptr)
        return nullptr;
    *outputLength = 0;
    if (opened == nullptr && document == nullptr)
        return nullptr;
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
        WrittenFile written = work(*source);
        *outputLength = written.length;
        outcome = QUILLARY_STAMPS_DONE;
        return written.block;
    } catch (const DamagedDocument&) {
        outcome = QUILLARY_STAMPS_DAMAGED_DOCUMENT;
    } catch (const Cancelled&) {
        outcome = QUILLARY_STAMPS_CANCELLED;
    } catch (const ReadingStopped&) {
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

uint8_t* refuseArguments(size_t* outputLength, quillary_stamps_reason* reason) noexcept {
    if (reason != nullptr)
        *reason = QUILLARY_STAMPS_FAILED;
    if (outputLength != nullptr)
        *outputLength = 0;
    return nullptr;
}

} // namespace quillary::pdfstamp
