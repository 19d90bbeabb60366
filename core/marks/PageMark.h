#pragma once

#include <array>
#include <cairo.h>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillary {

/// The mark a recipient's PDF copy carries in how its visible watermark is drawn: every
/// glyph of every copy of the text (every tile) is moved by a keyed ± `shiftPerEm` of the
/// font size along the text's own x axis and along its y axis, and turned and resized
/// about its centre by a keyed ± angle and ± factor that move its farthest points by half
/// that. The move is a fraction of a point, far below what a reader can tell apart between two copies, but a page rendered at
/// 150 dpi still shows it, and so does the same page after the PDF is rewritten or
/// re-distilled: it lives in the drawing itself, not in anything a writer renews.
///
/// A "piece" is one glyph's outline as the path holds it: a contour together with the
/// contours that lie inside its bounding box (the counters of an "o", an "e"). A glyph of
/// separate parts (the dot of an "i") gives several pieces, each moved on its own.
struct PageMark {
    /// 0.4 % of the font size: 0.13 pt for the default 33-point text of an A4 page, a
    /// quarter of a pixel at 150 dpi.
    static constexpr double shiftPerEm = 0.004;

    /// Any bytes (CopyLedger::markKey for the copy, purpose "page-mark").
    std::string key;

    /// +1 or −1 for each of the four moves of piece `piece` of tile `tile`: along the text's
    /// x axis, along its y axis, turned (counter-clockwise) and resized (larger). Four bits
    /// of SHA-256(key ‖ tile ‖ piece), so that the signs of any two copies are independent.
    std::array<int, 4> signs(std::size_t tile, std::size_t piece) const;

    /// Its parameters as JSON, for the record of the copy: scheme and shiftPerEm.
    static std::string parametersJson();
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
/// `shift` units (the farthest points of a turn or a resize move by half of it).
cairo_matrix_t pieceMove(const std::array<int, 4>& signs, const PieceFrame& frame, double shift);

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
