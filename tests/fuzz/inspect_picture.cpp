// Inspection of a picture file: the container recognised from the content by libvips
// reading the descriptor, our BMP header parser, the APNG and HEIF sequence checks, and the
// orientation swap. The bytes reach it as a file, exactly as a user's file would.

#include "core/engine/WatermarkEngine.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quillary::fuzz::privateHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillary;
    fuzz::MemoryFile file({reinterpret_cast<const char*>(data), size});
    fuzz::expectingDocumentedFailures([&] {
        SourceDocument document = WatermarkEngine::inspect(file.path());
        // What inspection accepts is a still picture of a real size.
        if (document.isPDF || document.pageCount != 1 || !document.imageType ||
            !(document.size.width > 0) || !(document.size.height > 0))
            std::abort();
    });
    return 0;
}
