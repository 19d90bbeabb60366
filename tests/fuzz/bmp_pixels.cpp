// The BMP pixel reader on any bytes: every header version, palette, bit-field and
// run-length path, with the picture's pixels then read in full.

#include "core/image/BmpDecoder.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quillary::fuzz::privateHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillary;
    fuzz::expectingDocumentedFailures([&] {
        vips::VImage picture = decodeBmp({reinterpret_cast<const char*>(data), size});
        if (picture.bands() != 3 && picture.bands() != 4)
            std::abort();
        // Touch every pixel, so that a buffer shorter than the picture claims shows.
        std::size_t length = 0;
        void* pixels = picture.write_to_memory(&length);
        if (length != static_cast<std::size_t>(picture.width()) *
                          static_cast<std::size_t>(picture.height()) *
                          static_cast<std::size_t>(picture.bands()))
            std::abort();
        g_free(pixels);
    });
    return 0;
}
