#pragma once

namespace quillary {

/// A width and a height: pixels for pictures, points for PDF pages. Whole numbers for
/// pixel sizes, held as doubles.
struct Size {
    double width = 0;
    double height = 0;

    /// Compared numerically (so +0 equals −0 and NaN equals nothing).
    bool operator==(const Size&) const = default;
};

} // namespace quillary
