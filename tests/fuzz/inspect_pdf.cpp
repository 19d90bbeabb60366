// PDF inspection from bytes: the lock, the comment permission, the page count and every
// page's crop box and rotation, as inspection and the exports read them.

#include "core/pdf/PdfReader.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quillary::fuzz::privateHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillary;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    (void)isEncryptedPDF({data, size});
    fuzz::expectingDocumentedFailures([&] {
        PdfDocument document = PdfDocument::openBytes(bytes);
        if (document.isLocked())
            return;
        (void)document.allowsComments();
        const int pages = document.pageCount();
        // Geometry of a bounded number of pages keeps one input fast.
        for (int index = 0; index < std::min(pages, 64); ++index) {
            try {
                PdfPageGeometry page = document.pageGeometry(index);
                if (!(page.cropBox.width > 0) || !(page.cropBox.height > 0) ||
                    !std::isfinite(page.cropBox.width) || !std::isfinite(page.cropBox.height) ||
                    page.rotation % 90 != 0 || page.rotation < 0 || page.rotation >= 360)
                    std::abort();
            } catch (const WatermarkException&) {
            }
        }
    });
    return 0;
}
