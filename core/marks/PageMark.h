#pragma once

#include "core/model/WatermarkSettings.h"

#include <array>
#include <cairo.h>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillary {

/// The mark a recipient's PDF copy carries in how its visible watermark is drawn: every
/// glyph of every copy of the text (every tile) is moved by a keyed ± `shiftPerEm` of the
/// font size along the text's own x axis and along its y axis, and turned, resized,
/// stretched (longer along x, shorter along y) and sheared about its centre by keyed
/// amounts that move its farthest points by half that. The move is a fraction of a point, far below
/// what a reader can tell apart between two copies, but a page rendered at 150 dpi still shows it,
/// and so does the same page after the PDF is rewritten or re-distilled: it lives in the drawing
/// itself, not in anything a writer renews.
///
/// A "piece" is one glyph's outline as the path holds it: a contour together with the
/// contours that lie inside its bounding box (the counters of an "o", an "e"). A glyph of
/// separate parts (the dot of an "i") gives several pieces, each moved on its own.
struct PageMark {
    /// 0.4 % of the font size: 0.13 pt for the default 33-point text of an A4 page, a
    /// quarter of a pixel at 150 dpi.
    static constexpr double shiftPerEm = 0.004;
    /// A single copy of the text has a tiled page's glyphs once only, too few to read its
    /// mark from a page's picture at that size: its glyphs move twice as far (0.26 pt at the
    /// default size, still a fraction of the differences between a font's own spacings).
    static constexpr double singleShiftPerEm = 0.008;
    static double shiftPerEmFor(WatermarkLayout layout) {
        return layout == WatermarkLayout::single ? singleShiftPerEm : shiftPerEm;
    }

    /// Any bytes (CopyLedger::markKey for the copy, purpose "page-mark").
    std::string key;

    /// The moves of each piece, in signs() order. Copies made before the stretch and the
    /// shear carry the first four only (`moves` 4 in their parameters).
    static constexpr std::size_t moveCount = 6;
    static constexpr std::size_t firstMoveCount = 4;
    using Signs = std::array<int, moveCount>;

    /// +1 or −1 for each of the moves of piece `piece` of tile `tile`: along the text's
    /// x axis, along its y axis, turned (counter-clockwise), resized (larger), stretched
    /// (longer along x) and sheared (x growing with y). Bits of SHA-256(key ‖ tile ‖ piece),
    /// so that the signs of any two copies are independent.
    Signs signs(std::size_t tile, std::size_t piece) const;

    /// Its parameters as JSON, for the record of a copy of `layout`: scheme, shiftPerEm and
    /// the number of moves.
    static std::string parametersJson(WatermarkLayout layout);
};

/// Where a piece is, for turning and resizing it: the centre of its outline's box and half
/// the box's diagonal, in the tile's space.
struct PieceFrame {
    double centreX = 0;
    double centreY = 0;
    double radius = 1;
};
PieceFrame pieceFrame(const std::vector<cairo_path_data_t>& piecePath);

/// The map of the tile's space that moves a piece of `frame` as `signs` say, its moves of
/// `shift` units (the farthest points of a turn, a resize, a stretch or a shear move by
/// half of it).
cairo_matrix_t pieceMove(const PageMark::Signs& signs, const PieceFrame& frame, double shift);

/// The piece each contour of `path` belongs to, in the order the contours appear (a contour
/// starts at each move-to), and the number of pieces: pieces are numbered in the order of
/// their first contour. A path of a tile's text gives the same pieces every time it is made.
struct PathPieces {
    std::vector<std::size_t> pieceOfContour;
    std::size_t count = 0;
};
PathPieces splitIntoPieces(const cairo_path_t& path);

/// A copy of `path` whose contours are moved: contour c by moves[p] with p its piece
/// (`pieces`); the caller owns the data. Points only move: the path keeps its elements.
std::vector<cairo_path_data_t> movedPath(const cairo_path_t& path, const PathPieces& pieces,
                                         const std::vector<cairo_matrix_t>& moves);

/// The elements of `path` that belong to piece `piece`, in their order.
std::vector<cairo_path_data_t> pieceOfPath(const cairo_path_t& path, const PathPieces& pieces,
                                           std::size_t piece);

} // namespace quillary
