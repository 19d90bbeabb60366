#pragma once

namespace quillary {

/// An sRGB colour with alpha, every component from 0 to 1 (not premultiplied).
struct RgbaColour {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    bool operator==(const RgbaColour&) const = default;
};

} // namespace quillary
