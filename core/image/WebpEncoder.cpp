#include "core/errors/Failure.h"
#include "core/image/Encoders.h"
#include "core/image/Yuv420.h"

#include <algorithm>
#include <cstdint>
#include <new>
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

    // BT.601 with video range, which WebP decoders assume.
    static constexpr YuvMatrix videoRangeBt601{
        16, {65.481, 128.553, 24.966}, {-37.797, -74.203, 112.0}, {112.0, -93.786, -18.214}, 255};
    writeYuv420(picture, videoRangeBt601,
                YuvPlanes{planes.y, planes.y_stride, planes.u, planes.uv_stride, planes.v,
                          planes.uv_stride, alpha ? planes.a : nullptr,
                          alpha ? planes.a_stride : 0});

    std::string bytes;
    planes.writer = appendTo;
    planes.custom_ptr = &bytes;
    if (!WebPEncode(&config, &planes) || bytes.empty())
        throw WatermarkException(WatermarkError::renderFailed);
    return bytes;
}

} // namespace quillary
