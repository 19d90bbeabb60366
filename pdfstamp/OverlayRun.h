#ifndef QUILLARY_PDFSTAMP_OVERLAY_RUN_H
#define QUILLARY_PDFSTAMP_OVERLAY_RUN_H

// What the two ways of putting stamp pages on a source have in common: reading the files,
// matching source pages to drawing pages, writing the result into a malloc() block and
// turning the outcome into the C entry points' result and reason. Internal to pdfstamp.

#include "pdfstamp/StampOverlay.h"

#include <cstddef>
#include <cstdint>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <stop_token>
#include <vector>

namespace quillary::pdfstamp {

// The descriptions qpdf gives the two files; its exceptions name the file at fault by them.
inline constexpr const char* documentName = "document";
inline constexpr const char* drawingName = "drawing";

// Thrown when the source file is at fault rather than the routine or the drawing.
struct DamagedDocument {};

// Thrown when the caller's stop token asks the routine to stop.
struct Cancelled {};

// Throws Cancelled when `stop` has been asked to stop.
inline void stopIfRequested(const std::stop_token& stop) {
    if (stop.stop_requested())
        throw Cancelled();
}

// Reads `bytes` into `pdf` without copying them: qpdf keeps pointing at the caller's buffer,
// which outlives every use within one call. Warnings are recorded but never printed.
void readFromMemory(QPDF& pdf, const char* description, const uint8_t* bytes, size_t length);

// The pages of the source and of the drawing, and which drawing page each source page shows.
struct PagePairs {
    std::vector<QPDFPageObjectHelper> sourcePages;
    std::vector<QPDFPageObjectHelper> drawingPages;
    // Source page i shows drawing page drawingPageOf[i].
    std::vector<size_t> drawingPageOf;
};

// Lists the pages of both documents. Source page i shows drawing page stampPages[i], or
// drawing page i when `stampPages` is null. Throws DamagedDocument when the source has no
// pages, std::invalid_argument when the page counts or the table do not fit.
PagePairs pairPages(QPDF& source, QPDF& drawing, const size_t* stampPages, size_t pageCount);

// The written file: a malloc() block and its length.
struct WrittenFile {
    uint8_t* block = nullptr;
    size_t length = 0;
};

// Writes `source` with qpdf's default settings into one malloc() block, looking at `stop`
// with every piece written, encrypted with `encryption` when it is not null (Encryption.h).
// Throws DamagedDocument when the source recorded any warning since it was read but those
// of repairs that lose nothing (SourceDamage.h), and Cancelled when a stop is requested.
WrittenFile writeDocument(QPDF& source, const std::stop_token& stop,
                          const quillary_encryption* encryption = nullptr);

// Changes the source (read by the caller, or here from `document` when `opened` is null)
// and writes it; every failure is an exception. A reference to the caller's callable, so
// that passing one never allocates.
class OverlayWork {
public:
    template <class Work>
    OverlayWork(Work& work) noexcept // NOLINT: a view of the caller's callable
        : work_(&work), call_([](void* callable, QPDF& source) {
              return (*static_cast<Work*>(callable))(source);
          }) {}
    WrittenFile operator()(QPDF& source) const { return call_(work_, source); }

private:
    void* work_;
    WrittenFile (*call_)(void*, QPDF&);
};

// The entry points' common part: sets *outputLength to 0 (returning null at once when
// `outputLength` is null), reads the source unless the caller has (`opened`), runs `work`
// and turns its outcome into a malloc() block, its length and a reason (Cancelled becomes
// QUILLARY_STAMPS_CANCELLED). Never throws.
uint8_t* runOverlay(QPDF* opened, const uint8_t* document, size_t documentLength,
                    size_t* outputLength, quillary_stamps_reason* reason,
                    OverlayWork work) noexcept;

// What an entry point returns for arguments it refuses before any work: null, with
// *outputLength 0 and the reason QUILLARY_STAMPS_FAILED (each when not null).
uint8_t* refuseArguments(size_t* outputLength, quillary_stamps_reason* reason) noexcept;

} // namespace quillary::pdfstamp

#endif
