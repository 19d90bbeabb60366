#include "core/painting/WatermarkPlacement.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <utility>

namespace quillary {
namespace {

TEST(WatermarkPlacement, FontSizeIsTheShorterSideTimesTheScale) {
    EXPECT_EQ(watermarkFontSize(1000, 500, 0.1), 50);
    EXPECT_EQ(watermarkFontSize(500, 1000, 0.1), 50);
    EXPECT_EQ(watermarkRadians(180), 3.141592653589793);
}

TEST(WatermarkPlacement, TiledGridOfTheWorkedExample) {
    const TileGrid grid = makeTileGrid(1000, 1000, 200, 60, 1000 * 0.18);
    EXPECT_NEAR(grid.diagonal, 1414.2136, 1e-4);
    EXPECT_EQ(grid.columnReach, 3);
    EXPECT_EQ(grid.rowReach, 4);
    EXPECT_EQ((2 * grid.columnReach + 1) * (2 * grid.rowReach + 1), 63);
    // The centre copy's box runs from −100 to 100 and −30 to 30 around the centre.
    EXPECT_EQ(grid.origin(0, 0), (PlanePoint{-100, -30}));
    EXPECT_EQ(grid.origin(-4, 3), (PlanePoint{3 * 380 - 100, -4 * 240 - 30}));
}

// An independent test of whether a tile at `origin` in the turned space overlaps the canvas:
// separating axes of the two rectangles, `tolerance` widening the overlap.
bool overlaps(PlanePoint origin, const TileBounds& bounds, double width, double height,
              double radians, double tolerance) {
    const double c = std::cos(radians), s = std::sin(radians);
    std::array<PlanePoint, 4> tile;
    const std::array<PlanePoint, 4> local{
        PlanePoint{origin.x + bounds.left, origin.y + bounds.bottom},
        PlanePoint{origin.x + bounds.right, origin.y + bounds.bottom},
        PlanePoint{origin.x + bounds.right, origin.y + bounds.top},
        PlanePoint{origin.x + bounds.left, origin.y + bounds.top}};
    for (std::size_t i = 0; i < 4; ++i)
        tile[i] = {width / 2 + local[i].x * c - local[i].y * s,
                   height / 2 + local[i].x * s + local[i].y * c};
    const std::array<PlanePoint, 4> canvas{PlanePoint{0, 0}, PlanePoint{width, 0},
                                           PlanePoint{width, height}, PlanePoint{0, height}};
    const std::array<PlanePoint, 4> axes{PlanePoint{1, 0}, PlanePoint{0, 1}, PlanePoint{c, s},
                                         PlanePoint{-s, c}};
    for (const PlanePoint& axis : axes) {
        auto project = [&](const std::array<PlanePoint, 4>& points) {
            std::pair<double, double> range{INFINITY, -INFINITY};
            for (const PlanePoint& p : points) {
                const double v = p.x * axis.x + p.y * axis.y;
                range = {std::min(range.first, v), std::max(range.second, v)};
            }
            return range;
        };
        const auto a = project(tile);
        const auto b = project(canvas);
        if (a.second < b.first - tolerance || b.second < a.first - tolerance)
            return false;
    }
    return true;
}

// Every grid position whose tile meets the canvas is visited, and only those, in row then
// column order, for angles and canvases of every shape.
TEST(WatermarkPlacement, VisitsExactlyTheTilesThatMeetTheCanvas) {
    struct Canvas {
        double width, height;
    };
    const std::vector<Canvas> canvases{{1000, 1000}, {6000, 400}, {300, 3000}, {5000, 12}};
    const std::vector<double> angles{0, 17, 30, 45, 90, -120, 180};
    for (const Canvas& canvas : canvases)
        for (double angle : angles) {
            SCOPED_TRACE(testing::Message()
                         << canvas.width << "x" << canvas.height << " at " << angle);
            const double shorter = std::min(canvas.width, canvas.height);
            const double tileWidth = std::ceil(shorter * 0.055 * 9) + 4;
            const double tileHeight = std::ceil(shorter * 0.055 * 1.25) + 4;
            const TileGrid grid =
                makeTileGrid(canvas.width, canvas.height, tileWidth, tileHeight, shorter * 0.18);
            // Ink sticking out of the box a little on the left and at the top.
            const TileBounds bounds{-1.5, 0, tileWidth, tileHeight + 2};
            const double radians = watermarkRadians(angle);

            std::vector<std::pair<std::int64_t, std::int64_t>> visited;
            forEachVisibleTile(
                grid, canvas.width, canvas.height, radians, bounds,
                [&](std::int64_t row, std::int64_t column) { visited.emplace_back(row, column); });
            EXPECT_TRUE(std::is_sorted(visited.begin(), visited.end()));
            const std::set<std::pair<std::int64_t, std::int64_t>> seen(visited.begin(),
                                                                       visited.end());
            EXPECT_EQ(seen.size(), visited.size());
            for (std::int64_t row = -grid.rowReach; row <= grid.rowReach; ++row)
                for (std::int64_t column = -grid.columnReach; column <= grid.columnReach;
                     ++column) {
                    const PlanePoint origin = grid.origin(row, column);
                    const bool visible = seen.count({row, column}) > 0;
                    if (overlaps(origin, bounds, canvas.width, canvas.height, radians, -1e-6)) {
                        EXPECT_TRUE(visible) << "missing " << row << "," << column;
                    } else if (!overlaps(origin, bounds, canvas.width, canvas.height, radians,
                                         1e-6)) {
                        EXPECT_FALSE(visible) << "needless " << row << "," << column;
                    }
                }
        }
}

TEST(WatermarkPlacement, SingleCopyFitsInsideTheMargins) {
    struct Case {
        double width, height, tileWidth, tileHeight, angle, x, y;
        double scale, centreX, centreY;
    };
    const std::vector<Case> cases{
        // Shrunk to fit the width: the box is 965 wide.
        {1000, 500, 2000, 100, 0, 0, 0, 0.4825, 500, 41.625},
        // A short text keeps its size; lower-left corner at (margin, margin).
        {1000, 500, 200, 60, 0, 0, 0, 1, 17.5 + 100, 17.5 + 30},
        // x 1 and y 1: against the right and top margins.
        {1000, 500, 200, 60, 0, 1, 1, 1, 1000 - 17.5 - 100, 500 - 17.5 - 30},
        {1000, 500, 200, 60, 0, 0.5, 0.5, 1, 500, 250},
        // Turned a quarter: the turned box is 60 wide and 200 tall.
        {1000, 500, 200, 60, 90, 0, 0, 1, 17.5 + 30, 17.5 + 100},
        // Too tall once turned: shrunk to the height (465 / 2000).
        {1000, 500, 2000, 100, 90, 0.5, 1, 465.0 / 2000, 500, 500 - 17.5 - 1000 * 465.0 / 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tileWidth << " at " << c.angle << " x " << c.x);
        const SinglePlacement placement = placeSingle(c.width, c.height, c.tileWidth, c.tileHeight,
                                                      watermarkRadians(c.angle), c.x, c.y);
        EXPECT_DOUBLE_EQ(placement.margin, 17.5);
        EXPECT_NEAR(placement.scale, c.scale, 1e-12);
        EXPECT_NEAR(placement.centre.x, c.centreX, 1e-9);
        EXPECT_NEAR(placement.centre.y, c.centreY, 1e-9);
    }
    const SinglePlacement example = placeSingle(1000, 500, 2000, 100, 0, 0, 0);
    EXPECT_DOUBLE_EQ(example.boxWidth * example.scale, 965);
}

} // namespace
} // namespace quillary
