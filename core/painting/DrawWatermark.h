#pragma once

#include "core/model/WatermarkSettings.h"

#include <cairo.h>
#include <cstddef>
#include <memory>
#include <vector>

namespace quillary {

struct PageMark;

/// Paints the watermark of `settings` onto one canvas of `width` × `height` units (pixels
/// for bitmaps, points for PDF pages).
///
/// `context`'s current user space must map the canvas to the rectangle (0, 0)–(width,
/// height) with y pointing up: Cairo's space points down, so set that up once per surface
/// (or page) with useUpwardYAxis() from core/platform/CanvasSpace.h, plus any page turn.
///
/// `tiled` fills the whole canvas with copies on a grid turned by the angle; `single` places
/// one copy, shrunk to fit inside a margin of 3.5 % of the shorter side, by `x` and `y`.
/// A copy is the text, or the settings' logo `scale` × the shorter side wide, its own alpha
/// times the opacity: on an image surface resampled once to the pixels it covers, on any
/// other surface drawn from the logo itself (an SVG as paths, a bitmap as one image).
/// With `useLayer` a tiled watermark's tile is drawn once and repeated, so a PDF surface
/// stores it once however many copies it shows (pass it for PDF pages; bitmaps are faster
/// without). Nothing is painted outside the canvas.
///
/// Draws nothing, leaving the surface untouched, when `settings.isValid()` is false or the
/// canvas is empty (a width or height that is not a positive finite number). Reports no
/// error. On return the context's transform, clip, source, fill rule and current path are
/// as they were before the call. The surface must not be used by another thread meanwhile.
///
/// With a `mark` (a recipient's PDF copy), every glyph of every copy of the text is moved,
/// turned and resized by the mark's keyed fractions of a point (core/marks/PageMark.h), so
/// each copy of the text is drawn on its own rather than repeated from one layer: with
/// `useLayer`, from one form per glyph piece, grouped so that the opacity applies to each
/// copy of the text as a whole. A logo, or a text whose colour
/// glyphs make it a bitmap, is drawn as without a mark.
void drawWatermark(cairo_t* context, const WatermarkSettings& settings, bool useLayer, double width,
                   double height, const PageMark* mark = nullptr);

/// One glyph piece (PageMark.h) of one copy of the text, as drawWatermark draws it without
/// a mark: its outline in the tile's own space and that space's map to device space.
struct WatermarkPiece {
    std::size_t tile = 0;  ///< the copy of the text, in drawing order
    std::size_t piece = 0; ///< the piece within the text
    std::vector<cairo_path_data_t> path;
    cairo_matrix_t toDevice{};
};

/// Every piece of every copy of the text that drawWatermark(context, settings, …, width,
/// height, mark) moves, in the device space of `context` (set up as for drawWatermark), for
/// reading the mark back from a rendered page. Empty for a logo, a text drawn as a bitmap,
/// settings that are not valid or an empty canvas. Draws nothing.
std::vector<WatermarkPiece> watermarkPieces(cairo_t* context, const WatermarkSettings& settings,
                                            double width, double height);

/// The watermark of `settings` laid out once for a `width` × `height` bitmap canvas, so that
/// the canvas can be painted a piece at a time: a strip of a large picture while the next
/// one is decoded, several strips at once on different threads. Painting every strip of
/// whole rows gives the very pixels that drawWatermark (without a layer) gives on the whole
/// canvas, but for a colour-glyph bitmap's samples, which may round the other way by one
/// level in a few pixels. (Pieces cut at the left or right, tiles, may also differ by a level
/// in a few antialiased edge pixels: Cairo does not rasterise such cuts exactly alike.)
///
/// Making one lays the text out (the costly part); painting only fills the copies that reach
/// the piece. Immutable once made; paint() may be called from several threads at once, each
/// with its own context and surface. Reports no error: settings that are not valid or an
/// empty canvas paint nothing.
class WatermarkPainter {
public:
    WatermarkPainter(const WatermarkSettings& settings, double width, double height);
    ~WatermarkPainter();
    WatermarkPainter(const WatermarkPainter&) = delete;
    WatermarkPainter& operator=(const WatermarkPainter&) = delete;

    /// Paints the watermark onto `context`, whose user space must be set up as for
    /// drawWatermark (the whole canvas, y up), while its surface may hold only a piece of
    /// the canvas: a piece at rows top … top + h of the canvas is a surface of h rows with
    /// the device offset (or a translation) of −top applied before the y-axis flip. Only
    /// copies that can reach the context's clip extents are filled. The context's state is
    /// as it was on return.
    void paint(cairo_t* context) const;

private:
    struct Layout;
    std::unique_ptr<const Layout> layout_;
};

} // namespace quillary
