// The BMP pixel reader on any bytes: every header version, palette, bit-field and
// run-length path, with the picture's pixels then read in full.
//
// Run-length data of a few bytes may describe the largest picture the reader takes (10^8
// pixels, 400 MB); decoding such a picture takes a second and would keep the fuzzer at a
// few runs a second. Inputs whose header claims more than 2^18 pixels are therefore
// skipped: the code paths are the same for every size, and the size limit has its own
// tests.

#include "core/image/BmpDecoder.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quillary::fuzz::privateHome();
    return 0;
}

namespace {

constexpr std::uint64_t pixelCap = 1u << 18;

std::uint64_t littleEndian(const std::uint8_t* bytes, int count) {
    std::uint64_t value = 0;
    for (int index = count - 1; index >= 0; --index)
        value = value << 8 | bytes[index];
    return value;
}

// The pixel count the header claims, read as loosely as the reader reads it; 0 when
// there is no header.
std::uint64_t claimedPixels(const std::uint8_t* data, std::size_t size) {
    if (size < 26)
        return 0;
    if (littleEndian(data + 14, 4) == 12)
        return littleEndian(data + 18, 2) * littleEndian(data + 20, 2);
    auto width = static_cast<std::int32_t>(littleEndian(data + 18, 4));
    auto height = static_cast<std::int32_t>(littleEndian(data + 22, 4));
    auto magnitude = [](std::int32_t value) {
        return value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(std::int64_t{value})
                         : static_cast<std::uint64_t>(value);
    };
    return magnitude(width) * magnitude(height);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillary;
    if (claimedPixels(data, size) > pixelCap)
        return 0;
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
