#pragma once

#include <functional>
#include <vips/vips8>

namespace quillary {

/// Calls `row(y, pixels)` for every row of `picture` from top to bottom, with the row's
/// interleaved 8-bit samples (width × bands bytes). Pixels are computed a strip at a time,
/// so a lazily evaluated picture is never held whole in memory. `picture` must be 8-bit
/// unsigned. libvips failures throw vips::VError.
void forEachPixelRow(const vips::VImage& picture,
                     const std::function<void(int y, const unsigned char* pixels)>& row);

} // namespace quillary
