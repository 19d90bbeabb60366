#include "core/image/PreparedImage.h"

#include "core/errors/Failure.h"
#include "core/image/Encoding.h"
#include "core/image/PictureDecoding.h"

#include <algorithm>

namespace quillary {

std::string PreparedImage::thumbnail(std::int64_t maxPixelSize, const std::stop_token& stop) const {
    throwIfCancelled(stop);
    if (maxPixelSize < 1)
        throw WatermarkException(WatermarkError::renderFailed);
    // No picture written here is larger than 30000 pixels a side.
    const int limit = static_cast<int>(std::min<std::int64_t>(maxPixelSize, 30000));
    return encodeImage(decodeThumbnail(data_, limit), "image/png", 0.95);
}

} // namespace quillary
