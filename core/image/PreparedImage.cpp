#include "core/image/PreparedImage.h"

#include "core/errors/Failure.h"
#include "core/image/Encoding.h"
#include "core/image/PictureDecoding.h"

#include "core/platform/Vips.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace quillary {

namespace {

vips::VImage thumbnailPicture(const std::string& data, std::int64_t maxPixelSize,
                              const std::stop_token& stop) {
    throwIfCancelled(stop);
    if (maxPixelSize < 1)
        throw WatermarkException(WatermarkError::renderFailed);
    // No picture written here is larger than 30000 pixels a side.
    const int limit = static_cast<int>(std::min<std::int64_t>(maxPixelSize, 30000));
    return decodeThumbnail(data, limit);
}

} // namespace

std::string PreparedImage::thumbnail(std::int64_t maxPixelSize, const std::stop_token& stop) const {
    return encodeImage(thumbnailPicture(data_, maxPixelSize, stop), "image/png", 0.95);
}

RgbaBitmap PreparedImage::thumbnailBitmap(std::int64_t maxPixelSize,
                                          const std::stop_token& stop) const {
    const vips::VImage picture = thumbnailPicture(data_, maxPixelSize, stop);
    RgbaBitmap bitmap{picture.width(), picture.height(), {}};
    bitmap.pixels.resize(static_cast<std::size_t>(bitmap.width) *
                         static_cast<std::size_t>(bitmap.height) * 4);
    // decodeThumbnail gives 4-band 8-bit pixels already in memory.
    std::size_t size = 0;
    void* pixels = withVips(WatermarkError::renderFailed,
                            [&] { return picture.write_to_memory(&size); });
    std::unique_ptr<void, decltype(&g_free)> owned(pixels, &g_free);
    if (size != bitmap.pixels.size())
        throw WatermarkException(WatermarkError::renderFailed);
    std::memcpy(bitmap.pixels.data(), pixels, size);
    return bitmap;
}

} // namespace quillary
