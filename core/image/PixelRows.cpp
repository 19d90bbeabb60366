#include "core/image/PixelRows.h"

#include <algorithm>

namespace quillary {

void forEachPixelRow(const vips::VImage& picture,
                     const std::function<void(int y, const unsigned char* pixels)>& row) {
    // Strips of about 16 MB keep the memory bounded while amortising the per-request cost.
    constexpr long long stripBytes = 16LL << 20;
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
