// stampPDF on a fuzzed source PDF with the default settings: the page checks (signatures,
// permissions, crop boxes), the stamp document drawn with Cairo and the overlay. Sources
// with more pages than a few are skipped, so that one input stays fast; the page loop is
// the same for every page.

#include "core/pdf/PdfReader.h"
#include "core/pdf/StampPages.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

namespace {

constexpr int pageCap = 4;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quillary::fuzz::privateHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillary;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        PdfDocument document = PdfDocument::openBytes(std::string(bytes));
        if (document.isLocked() || document.pageCount() > pageCap)
            return 0;
    } catch (const WatermarkException&) {
        // Refused by the reader: stampPDF must refuse it too, below.
    }

    static const WatermarkSettings settings;
    fuzz::MemoryFile file(bytes);
    SourceDocument source;
    source.url = file.path();
    source.isPDF = true;
    double lastProgress = 0;
    fuzz::expectingDocumentedFailures([&] {
        PDFBytes stamped = stampPDF(source, settings, [&](double progress) {
            // Progress only grows and ends at 1.
            if (progress < lastProgress || progress > 1)
                std::abort();
            lastProgress = progress;
        }, {});
        if (stamped.size() < 5 || stamped.view().substr(0, 5) != "%PDF-" || lastProgress != 1)
            std::abort();
    });
    return 0;
}
