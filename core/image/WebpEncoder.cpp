#include "core/errors/Failure.h"
#include "core/image/Encoders.h"
#include "core/image/PixelRows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>
#include <webp/encode.h>

namespace quillary {
namespace {

struct PictureRelease {
    WebPPicture* picture;
    ~PictureRelease() { WebPPictureFree(picture); }
};

// libwebp's writer callback: appends to a std::string. It must not throw into C code, so
// running out of memory becomes a failed write, which WebPEncode reports.
int appendTo(const uint8_t* data, size_t size, const WebPPicture* picture) {
    try {
        static_cast<std::string*>(picture->custom_ptr)
            ->append(reinterpret_cast<const char*>(data), size);
        return 1;
    } catch (...) {
        return 0;
    }
}

uint8_t toByte(double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

} // namespace

std::string encodeWebp(const vips::VImage& picture, int quality) {
    const bool alpha = picture.bands() == 4;
    const int width = picture.width();
    const int height = picture.height();
    if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
        throw WatermarkException(WatermarkError::renderFailed);

    WebPConfig config;
    if (!WebPConfigInit(&config))
        throw WatermarkException(WatermarkError::renderFailed);
    config.quality = static_cast<float>(std::clamp(quality, 0, 100));
    config.method = 4; // libvips' default effort, which this encoder replaces
    // Without it libwebp keeps the tokens of every macroblock until the end, to code them
    // with the picture's own probabilities: some 80 MB for 18 megapixels at quality 90, for
    // files 0.6 % smaller; coding without them takes 10 to 60 % more CPU time.
    config.low_memory = 1;
    if (!WebPValidateConfig(&config))
        throw WatermarkException(WatermarkError::renderFailed);

    // The picture goes to libwebp as the 4:2:0 YUV planes it codes, converted here a row at a
    // time as it streams from the canvas. libvips' saver first copies the whole picture into
    // memory and libwebp then converts that copy: some 3 to 4 bytes a pixel more at the peak.
    WebPPicture planes;
    if (!WebPPictureInit(&planes))
        throw WatermarkException(WatermarkError::renderFailed);
    planes.use_argb = 0;
    planes.colorspace = alpha ? WEBP_YUV420A : WEBP_YUV420;
    planes.width = width;
    planes.height = height;
    if (!WebPPictureAlloc(&planes))
        throw std::bad_alloc();
    PictureRelease release{&planes};

    // Each chroma sample is made from the mean colour of its 2 × 2 block (fewer pixels at a
    // right or bottom edge of odd size): sums of the pair of rows it covers. The matrix is
    // BT.601 with video range, which WebP decoders assume.
    const int chromaWidth = (width + 1) / 2;
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(chromaWidth) * 4, 0);
    const int bands = alpha ? 4 : 3;
    forEachPixelRow(picture, [&](int y, const unsigned char* pixels) {
        uint8_t* lumaRow = planes.y + static_cast<std::ptrdiff_t>(y) * planes.y_stride;
        for (int x = 0; x < width; ++x) {
            const unsigned char* pixel = pixels + static_cast<std::ptrdiff_t>(x) * bands;
            lumaRow[x] =
                toByte(16 + (65.481 * pixel[0] + 128.553 * pixel[1] + 24.966 * pixel[2]) / 255);
            std::uint32_t* sum = &sums[static_cast<std::size_t>(x / 2) * 4];
            sum[0] += pixel[0];
            sum[1] += pixel[1];
            sum[2] += pixel[2];
            sum[3] += 1;
        }
        if (alpha) {
            uint8_t* alphaRow = planes.a + static_cast<std::ptrdiff_t>(y) * planes.a_stride;
            for (int x = 0; x < width; ++x)
                alphaRow[x] = pixels[static_cast<std::ptrdiff_t>(x) * 4 + 3];
        }
        if (y % 2 == 0 && y + 1 < height)
            return; // the block's second row is still to come
        const std::ptrdiff_t row = y / 2;
        for (int x = 0; x < chromaWidth; ++x) {
            std::uint32_t* sum = &sums[static_cast<std::size_t>(x) * 4];
            const double count = sum[3];
            const double r = sum[0] / count;
            const double g = sum[1] / count;
            const double b = sum[2] / count;
            planes.u[row * planes.uv_stride + x] =
                toByte(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255);
            planes.v[row * planes.uv_stride + x] =
                toByte(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255);
            sum[0] = sum[1] = sum[2] = sum[3] = 0;
        }
    });

    std::string bytes;
    planes.writer = appendTo;
    planes.custom_ptr = &bytes;
    if (!WebPEncode(&config, &planes) || bytes.empty())
        throw WatermarkException(WatermarkError::renderFailed);
    return bytes;
}

} // namespace quillary
