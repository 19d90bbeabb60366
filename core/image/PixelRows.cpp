#include "core/image/PixelRows.h"

#include <algorithm>

namespace quillary {

void forEachPixelRow(const vips::VImage& picture,
                     const std::function<void(int y, const unsigned char* pixels)>& row) {
    // Strips of about 2 MB amortise the per-request cost. Every operation of a lazy
    // picture's pipeline keeps a buffer of the strip's size (and a sequential decoder a cache
    // of it), so larger strips multiply memory: 16 MB strips of a 24-megapixel JPEG took
    // 190 MB more at the peak, and more time.
    constexpr long long stripBytes = 2LL << 20;
    long long rowBytes = std::max(1LL, static_cast<long long>(picture.width()) * picture.bands());
    int stripRows = static_cast<int>(std::clamp(stripBytes / rowBytes, 1LL, 4096LL));
    vips::VRegion region = picture.region();
    for (int top = 0; top < picture.height(); top += stripRows) {
        int rows = std::min(stripRows, picture.height() - top);
        region.prepare(0, top, picture.width(), rows);
        for (int y = top; y < top + rows; ++y)
            row(y, region.addr(0, y));
    }
}

} // namespace quillary
