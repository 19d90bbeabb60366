#pragma once

#include <string>

namespace quillary {

/// A picture's pixels in memory, ready for a window to show without decoding a file:
/// 8-bit red, green, blue and alpha (not premultiplied), rows from the top, no padding.
struct RgbaBitmap {
    int width = 0;
    int height = 0;
    std::string pixels; ///< width × height × 4 bytes

    bool operator==(const RgbaBitmap&) const = default;
};

} // namespace quillary
