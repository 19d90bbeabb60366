/*
 * Works out where copies of a watermark go, as plain numbers with no drawing: a grid of tiles, or
 * a single box shrunk to fit and positioned. A grid is made first, for a canvas and a tile size,
 * and then walked with that same canvas size and an angle. Its space has the canvas centre as
 * origin, with tile (0, 0) centred on it. The walk turns the canvas into that space instead of
 * turning the tiles, so rows and columns stay parallel to the axes.
 */
#include "core/painting/WatermarkPlacement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace quillary {

namespace {

// Grid indices stay far inside the range where doubles hold integers exactly, whatever
// the canvas; no real canvas comes near this.
constexpr double indexLimit = 4.0e15;

// The clamp comes before the cast because converting a double outside the range of int64 is
// undefined; an infinity ends at the limit. The value must not be NaN, which std::clamp lets
// through.
std::int64_t clampedIndex(double value) {
    return static_cast<std::int64_t>(std::clamp(value, -indexLimit, indexLimit));
}

struct Interval {
    double low;
    double high;
};

// The x-extent of the part of a convex polygon that lies in the band low ≤ y ≤ high;
// nothing when the band misses it.
std::optional<Interval> xExtentInBand(const std::array<PlanePoint, 4>& polygon, double low,
                                      double high) {
    // With nothing included, the minimum stays above the maximum, which is how a missed band is
    // told at the end.
    double minimum = INFINITY;
    double maximum = -INFINITY;
    auto include = [&](double x) {
        minimum = std::min(minimum, x);
        maximum = std::max(maximum, x);
    };
    for (std::size_t index = 0; index < polygon.size(); ++index) {
        const PlanePoint& a = polygon[index];
        const PlanePoint& b = polygon[(index + 1) % polygon.size()];
        if (a.y >= low && a.y <= high)
            include(a.x);
        // The product is negative only when the ends lie strictly on opposite sides, so the
        // division is never by zero; an end exactly on the edge is included by its own corner
        // test. From (0, 0) to (4, 2) with the edge at 1, x is 0 + 4 × 1 / 2 = 2.
        for (double edge : {low, high})
            if ((a.y - edge) * (b.y - edge) < 0)
                include(a.x + (b.x - a.x) * (edge - a.y) / (b.y - a.y));
    }
    if (minimum > maximum)
        return std::nullopt;
    return Interval{minimum, maximum};
}

} // namespace

double watermarkFontSize(double width, double height, double scale) {
    return std::min(width, height) * scale;
}

double watermarkRadians(double degrees) {
    return degrees * 3.141592653589793 / 180;
}

PlanePoint TileGrid::origin(std::int64_t row, std::int64_t column) const {
    return {(tileWidth + gap) * static_cast<double>(column) - tileWidth * 0.5,
            (tileHeight + gap) * static_cast<double>(row) - tileHeight * 0.5};
}

TileGrid makeTileGrid(double width, double height, double tileWidth, double tileHeight,
                      double gap) {
    TileGrid grid;
    grid.diagonal = std::hypot(width, height);
    grid.tileWidth = tileWidth;
    grid.tileHeight = tileHeight;
    grid.gap = gap;
    // Half the diagonal is the farthest the canvas gets from its centre at any angle, so the reach
    // does not depend on the angle. Tile width 100, gap 20 and diagonal 500 give ceil(350 / 120) =
    // 3.
    grid.columnReach =
        clampedIndex(std::ceil((tileWidth + grid.diagonal * 0.5) / (tileWidth + gap)));
    grid.rowReach =
        clampedIndex(std::ceil((tileHeight + grid.diagonal * 0.5) / (tileHeight + gap)));
    return grid;
}

void forEachVisibleTile(const TileGrid& grid, double width, double height, double radians,
                        const TileBounds& bounds,
                        const std::function<void(std::int64_t, std::int64_t)>& visit) {
    // The canvas corners in the turned space: u = R(−angle) (p − centre).
    const double sine = std::sin(radians);
    const double cosine = std::cos(radians);
    std::array<PlanePoint, 4> canvas;
    const std::array<PlanePoint, 4> corners{
        PlanePoint{-width * 0.5, -height * 0.5}, PlanePoint{width * 0.5, -height * 0.5},
        PlanePoint{width * 0.5, height * 0.5}, PlanePoint{-width * 0.5, height * 0.5}};
    double bottom = INFINITY;
    double top = -INFINITY;
    for (std::size_t index = 0; index < corners.size(); ++index) {
        const PlanePoint& p = corners[index];
        canvas[index] = {p.x * cosine + p.y * sine, -p.x * sine + p.y * cosine};
        bottom = std::min(bottom, canvas[index].y);
        top = std::max(top, canvas[index].y);
    }
    // Rounding in the turned corners must never lose a copy at the edge: widen every test
    // by a hair, which at worst draws a copy that the clip then hides.
    const double slack =
        1e-9 * (grid.diagonal + grid.tileWidth + grid.tileHeight + grid.gap) + 1e-12;
    const double columnPitch = grid.tileWidth + grid.gap;
    const double rowPitch = grid.tileHeight + grid.gap;

    // Rows whose band [origin.y + bounds.bottom, origin.y + bounds.top] meets the canvas.
    const auto firstRow = std::max(
        -grid.rowReach,
        clampedIndex(std::ceil((bottom - slack - bounds.top + grid.tileHeight * 0.5) / rowPitch)));
    // Solves origin.y + bounds.bottom ≤ top for the row. With tile height 20, gap 10, top 100 and
    // bounds.bottom 0, floor(110 / 30) = 3: row 3 starts at 80, row 4 at 110.
    const auto lastRow = std::min(
        grid.rowReach,
        clampedIndex(std::floor((top + slack - bounds.bottom + grid.tileHeight * 0.5) / rowPitch)));
    for (std::int64_t row = firstRow; row <= lastRow; ++row) {
        const double originY = grid.origin(row, 0).y;
        const auto extent =
            xExtentInBand(canvas, originY + bounds.bottom - slack, originY + bounds.top + slack);
        if (!extent)
            continue;
        // The extent is the widest over the whole row band, so beside a slanted canvas edge a tile
        // may be visited that does not touch the canvas.
        const auto firstColumn = std::max(
            -grid.columnReach,
            clampedIndex(std::ceil((extent->low - slack - bounds.right + grid.tileWidth * 0.5) /
                                   columnPitch)));
        const auto lastColumn = std::min(
            grid.columnReach,
            clampedIndex(std::floor((extent->high + slack - bounds.left + grid.tileWidth * 0.5) /
                                    columnPitch)));
        for (std::int64_t column = firstColumn; column <= lastColumn; ++column)
            visit(row, column);
    }
}

SinglePlacement placeSingle(double width, double height, double tileWidth, double tileHeight,
                            double radians, double x, double y) {
    SinglePlacement placement;
    placement.margin = std::min(width, height) * 0.035;
    const double sine = std::sin(radians);
    const double cosine = std::cos(radians);
    // Size of the upright box around the turned tile; the absolute values keep it positive in
    // every quadrant. A 100 × 20 tile at 90° needs 20 × 100.
    placement.boxWidth = std::abs(tileWidth * cosine) + std::abs(tileHeight * sine);
    placement.boxHeight = std::abs(tileWidth * sine) + std::abs(tileHeight * cosine);
    const double fitWidth = (width - 2 * placement.margin) / placement.boxWidth;
    const double fitHeight = (height - 2 * placement.margin) / placement.boxHeight;
    // Either branch gives the smallest of the two fits and 1, so a tile is shrunk but never
    // enlarged: fits of 0.8 and 1.5 give 0.8, fits of 2 and 1.5 give 1.
    placement.scale = fitWidth < 1 ? std::min(fitWidth, fitHeight) : std::min(fitHeight, 1.0);
    const double halfWidth = placement.margin + placement.boxWidth * placement.scale * 0.5;
    const double halfHeight = placement.margin + placement.boxHeight * placement.scale * 0.5;
    // Fractions 0 and 1 put the box against the opposite margins. For width 1000, margin 35 and a
    // box 200 wide, the centre runs from 135 to 865. A box that fills the width between the
    // margins stays centred whatever x is.
    placement.centre = {halfWidth + (width - 2 * halfWidth) * x,
                        halfHeight + (height - 2 * halfHeight) * y};
    return placement;
}

} // namespace quillary
