#pragma once

#include <cstdint>
#include <functional>

namespace quillary {

// The geometry of the watermark, apart from any drawing: where the copies go for a canvas
// of a given size and a tile of a given size. Canvas coordinates have their origin at the
// bottom-left corner and y pointing up; angles are radians, counter-clockwise.

struct PlanePoint {
    double x = 0;
    double y = 0;
    bool operator==(const PlanePoint&) const = default;
};

/// The shorter side of the canvas times `scale`: the font size of the watermark.
double watermarkFontSize(double width, double height, double scale);

/// `degrees` in radians.
double watermarkRadians(double degrees);

/// The repeated layout: a grid in a space turned by the watermark's angle around the
/// canvas centre, tile (0, 0) centred on it.
struct TileGrid {
    double diagonal = 0;          ///< d, the canvas diagonal
    std::int64_t columnReach = 0; ///< C: columns run from −C to C
    std::int64_t rowReach = 0;    ///< R: rows run from −R to R
    double tileWidth = 0;         ///< o
    double tileHeight = 0;        ///< t
    double gap = 0;               ///< space between neighbouring tiles, both ways

    /// The lower-left corner of tile (row, column) in the turned space:
    /// ((o + gap) × column − o/2, (t + gap) × row − t/2).
    PlanePoint origin(std::int64_t row, std::int64_t column) const;
};

/// The grid for a `width` × `height` canvas and tiles of `tileWidth` × `tileHeight` spaced
/// `gap` apart. Its (2C + 1) × (2R + 1) positions cover the circle of radius d/2 around
/// the centre, hence the whole canvas at any angle. All arguments positive and finite.
TileGrid makeTileGrid(double width, double height, double tileWidth, double tileHeight, double gap);

/// Where a tile's drawing can reach, relative to its origin (the box is (0, 0)–(o, t);
/// glyph ink may stick out a little further).
struct TileBounds {
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;
};

/// Calls `visit(row, column)` for every grid position whose `bounds`, placed at the tile's
/// origin in the turned space, meet the canvas (touching counts), rows ascending and each
/// row's columns ascending. Positions lying wholly outside the canvas are skipped without
/// being visited one by one, so the work is proportional to the copies that show.
void forEachVisibleTile(const TileGrid& grid, double width, double height, double radians,
                        const TileBounds& bounds,
                        const std::function<void(std::int64_t row, std::int64_t column)>& visit);

/// The placement of a single copy.
struct SinglePlacement {
    double margin = 0;    ///< 0.035 × the shorter side
    double boxWidth = 0;  ///< axis-aligned width of the turned tile, unscaled
    double boxHeight = 0; ///< axis-aligned height of the turned tile, unscaled
    double scale = 1;     ///< k: the shrink that fits the turned tile inside the margins
    PlanePoint centre;    ///< where the tile's centre goes on the canvas
};

/// Places one tile of `tileWidth` × `tileHeight`, turned by `radians`, on a `width` ×
/// `height` canvas: shrunk (never enlarged) to fit inside the margin, then moved so that
/// `x` = 0 puts it against the left margin and 1 against the right one, `y` = 0 against
/// the bottom margin and 1 against the top one.
SinglePlacement placeSingle(double width, double height, double tileWidth, double tileHeight,
                            double radians, double x, double y);

} // namespace quillary
