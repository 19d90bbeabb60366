/*
 * Both methods hand the stored file bytes to the shared picture pipeline, which decodes them anew
 * at each call; PNG thumbnails ask for quality 0.95.
 */
#include "core/image/PreparedImage.h"

#include "core/image/PicturePipeline.h"

namespace quillary {

std::string PreparedImage::thumbnail(std::int64_t maxPixelSize, const std::stop_token& stop) const {
    return picturePipeline().thumbnailPng(data_, maxPixelSize, 0.95, stop);
}

RgbaBitmap PreparedImage::thumbnailBitmap(std::int64_t maxPixelSize,
                                          const std::stop_token& stop) const {
    return picturePipeline().thumbnailBitmap(data_, maxPixelSize, stop);
}

} // namespace quillary
