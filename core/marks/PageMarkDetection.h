#pragma once

#include "core/marks/PageMark.h"
#include "core/model/WatermarkSettings.h"

#include <array>
#include <cairo.h>
#include <cstddef>
#include <string>
#include <vector>

namespace quillary {

/// A grey picture: luminance levels 0…255 (0.299 R + 0.587 G + 0.114 B), rows from the
/// top.
struct GreyPlane {
    int width = 0;
    int height = 0;
    std::vector<float> levels;

    float at(int x, int y) const {
        return levels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

/// The luminance of an ARGB32 image surface (premultiplied), over white where it is not
/// opaque; an empty plane for any other surface.
GreyPlane greyOfSurface(cairo_surface_t* surface);

/// The luminance of 8-bit RGBA pixels (not premultiplied), over white: `width` × `height`,
/// rows from the top, no padding.
GreyPlane greyOfRgba(const std::string& pixels, int width, int height);

/// `plane` reduced to `width` × `height` by averaging the pixels each covers.
GreyPlane shrunkPlane(const GreyPlane& plane, int width, int height);

/// The normalised cross-correlation of two planes of one size, −1 to 1; 0 when either is
/// flat or their sizes differ.
double planeCorrelation(const GreyPlane& a, const GreyPlane& b);

/// How far one glyph piece of one copy of the text (WatermarkPiece) is found moved from
/// where the unmarked watermark draws it, in the tile's units: along the text's own x and y
/// axes, and how far its turn, resize, stretch and shear move its farthest points
/// (PageMark::signs order).
struct PieceShift {
    std::size_t tile = 0;
    std::size_t piece = 0;
    std::array<double, PageMark::moveCount> moves{};
};

/// A leaked picture of a page laid onto the pixels of a render of the source page.
struct LaidPage {
    /// The leaked picture resampled onto the render's pixels.
    GreyPlane plane;
    /// The render of the source page, as luminance.
    GreyPlane background;
    /// Whether it was found there: the normalised cross-correlation with the page, its
    /// watermark drawn, passed 0.7.
    bool registered = false;
    double match = 0;
};

/// Lays `leaked`, a picture of the whole page as it is displayed (a render of it at any
/// resolution), onto `background`, the source page rendered without a watermark at about
/// the leaked picture's size, of a page `pageWidth` × `pageHeight` points as displayed,
/// with the watermark of `filled` (settings with the page's text filled in) drawn on it
/// without a mark: the sizes give the first guess, a search of whole-pixel offsets the
/// next, and Gauss-Newton steps a scale and an offset along each axis to a fraction of a
/// pixel.
LaidPage layOnPage(const GreyPlane& leaked, cairo_surface_t* background, double pageWidth,
                   double pageHeight, const WatermarkSettings& filled);

/// What reading a page's mark found: whether the leaked page was registered on the page,
/// how well, and the move of every piece it could measure.
struct PageReading {
    bool registered = false;
    double match = 0;
    std::vector<PieceShift> shifts;
};

/// Reads the moves of the watermark's pieces on `laid` (layOnPage, registered), for the
/// watermark of `filled` on a page `pageWidth` × `pageHeight` points: the watermark is
/// drawn on the background without a mark (the nominal page), and each piece's move is
/// estimated by least squares from the difference the move makes: the unmarked piece's coverage gradient times the watermark's
/// contrast against the background, against the residual laid − nominal around it. The
/// moves common to the page (a slightly different scale or offset) are fitted and taken
/// out, and every move is clipped at three times their typical size, so that no piece
/// outweighs the others. Depends only on the pictures and the settings, never on any key.
PageReading readPageShifts(const LaidPage& laid, double pageWidth, double pageHeight,
                           const WatermarkSettings& filled);

/// The detection statistic of `mark` on `shifts`: Σ sᵢ wᵢ mᵢ ÷ √(Σ wᵢ² mᵢ²) over the first
/// `moves` moves mᵢ of every piece (those the copy was drawn with) and the mark's signs sᵢ
/// for them, the moves other than the two shifts weighed half as much (wᵢ fixed). For a
/// page that does not carry this mark the signs are independent of the moves, so
/// P(score ≥ t) ≤ exp(−t² ÷ 2), as for markScore (PictureMarkDetection.h), whose threshold
/// (markThreshold) applies. 0 without moves.
double pageMarkScore(const PageMark& mark, const std::vector<PieceShift>& shifts,
                     std::size_t moves = PageMark::moveCount);

} // namespace quillary
