/*
 * Reads the keyed glyph moves back out of a picture of a page. Pictures become planes of grey
 * levels; layOnPage draws the page as it would look without a mark, aligns the leaked plane to it
 * and measures how well they match. readPageShifts takes that result and estimates by least
 * squares how far each watermark piece moved, and pageMarkScore compares those moves with the
 * signs of one key. layOnPage must come first, and both steps need the same page size and
 * settings, since each redraws the watermark from them. Failures give an empty or unregistered
 * result.
 */
#include "core/marks/PageMarkDetection.h"

#include "core/painting/DrawWatermark.h"
#include "core/platform/CairoHandles.h"
#include "core/platform/CanvasSpace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace quillary {

GreyPlane greyOfSurface(cairo_surface_t* surface) {
    GreyPlane plane;
    // Any surface but an ARGB32 image gives an empty plane, which later steps see as a size
    // mismatch.
    if (surface == nullptr || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return plane;
    // Cairo may hold drawing back, so the surface is flushed before its memory is read.
    cairo_surface_flush(surface);
    plane.width = cairo_image_surface_get_width(surface);
    plane.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    plane.levels.resize(static_cast<std::size_t>(plane.width) * static_cast<std::size_t>(plane.height));
    for (int y = 0; y < plane.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < plane.width; ++x) {
            const std::uint32_t pixel = row[x];
            // ARGB32 colours are already multiplied by alpha, so adding 255 − alpha to each
            // channel lays the pixel on white. Black at alpha 128 gives 127, and a fully
            // transparent pixel gives 255.
            const float white = 255.0f - static_cast<float>(pixel >> 24);
            const float red = static_cast<float>((pixel >> 16) & 0xFF) + white;
            const float green = static_cast<float>((pixel >> 8) & 0xFF) + white;
            const float blue = static_cast<float>(pixel & 0xFF) + white;
            plane.levels[static_cast<std::size_t>(y) * static_cast<std::size_t>(plane.width) +
                         static_cast<std::size_t>(x)] = 0.299f * red + 0.587f * green + 0.114f * blue;
        }
    }
    return plane;
}

GreyPlane greyOfRgba(const std::string& pixels, int width, int height) {
    GreyPlane plane;
    const std::size_t count = static_cast<std::size_t>(std::max(width, 0)) *
                              static_cast<std::size_t>(std::max(height, 0));
    // Too few bytes for the stated size gives an empty plane; extra bytes are ignored.
    if (pixels.size() < count * 4)
        return plane;
    plane.width = width;
    plane.height = height;
    plane.levels.resize(count);
    const auto* bytes = reinterpret_cast<const unsigned char*>(pixels.data());
    for (std::size_t index = 0; index < count; ++index) {
        const unsigned char* pixel = bytes + index * 4;
        const float alpha = pixel[3] / 255.0f;
        const float luma = 0.299f * pixel[0] + 0.587f * pixel[1] + 0.114f * pixel[2];
        // Here the colours are not multiplied by alpha, so the blend with white does it: black at
        // alpha 51 (0.2) becomes 204.
        plane.levels[index] = luma * alpha + 255.0f * (1 - alpha);
    }
    return plane;
}

GreyPlane shrunkPlane(const GreyPlane& plane, int width, int height) {
    GreyPlane small;
    if (plane.width < 1 || plane.height < 1 || width < 1 || height < 1)
        return small;
    small.width = width;
    small.height = height;
    small.levels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0.0f);
    std::vector<float> counts(small.levels.size(), 0.0f);
    for (int y = 0; y < plane.height; ++y) {
        // Each source pixel falls into exactly one target cell, and the cell takes the mean of its
        // pixels. Shrinking 10 columns to 4 sends columns 0–2, 3–4, 5–7 and 8–9 to cells 0, 1, 2
        // and 3. The product is taken in 64 bits so that it does not overflow an int.
        const int row = std::min(height - 1, static_cast<int>(static_cast<std::int64_t>(y) * height / plane.height));
        for (int x = 0; x < plane.width; ++x) {
            const int column =
                std::min(width - 1, static_cast<int>(static_cast<std::int64_t>(x) * width / plane.width));
            const std::size_t index = static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                                      static_cast<std::size_t>(column);
            small.levels[index] += plane.at(x, y);
            counts[index] += 1;
        }
    }
    // A cell that no source pixel reached, as happens when the target is larger than the source,
    // becomes white.
    for (std::size_t index = 0; index < small.levels.size(); ++index)
        small.levels[index] = counts[index] > 0 ? small.levels[index] / counts[index] : 255.0f;
    return small;
}

double planeCorrelation(const GreyPlane& a, const GreyPlane& b) {
    // Planes of different size have no pixel-to-pixel pairing, so they count as uncorrelated.
    if (a.width != b.width || a.height != b.height || a.levels.empty())
        return 0;
    const double count = static_cast<double>(a.levels.size());
    double meanA = 0, meanB = 0;
    for (std::size_t index = 0; index < a.levels.size(); ++index) {
        meanA += a.levels[index];
        meanB += b.levels[index];
    }
    meanA /= count;
    meanB /= count;
    double product = 0, energyA = 0, energyB = 0;
    for (std::size_t index = 0; index < a.levels.size(); ++index) {
        const double da = a.levels[index] - meanA;
        const double db = b.levels[index] - meanB;
        product += da * db;
        energyA += da * da;
        energyB += db * db;
    }
    // Subtracting the means and dividing by both energies makes the result independent of overall
    // brightness and contrast; it runs from −1 to 1. A plane of one flat level has no energy and
    // gives 0 instead of a division by zero.
    return energyA > 0 && energyB > 0 ? product / std::sqrt(energyA * energyB) : 0;
}

namespace {

// The weight of the moves about a piece's centre (turn, resize, stretch, shear) in the
// score beside the shifts: a renderer that smooths outlines its own way blurs them more than
// the shifts. A fixed weight keeps the score's bound for pages without the mark.
constexpr double turnWeight = 0.5;

// A leaked page that correlates less than this with the page it is laid on is not that
// page. Renderers differ in how they smooth text, which costs a dense page a few hundredths.
constexpr double registeredMatch = 0.7;

// Where a pixel of the nominal page falls in the leaked picture: x_L = ax·x + bx,
// y_L = ay·y + by, in pixel-centre coordinates.
struct AxisMap {
    // One scale and one offset per axis: a picture that is rotated or skewed against the page
    // cannot be expressed. The defaults map each pixel to itself.
    double ax = 1, bx = 0, ay = 1, by = 0;
};

// The leaked plane's level at (x, y), bilinear, clamped at the edges.
float sampled(const GreyPlane& plane, double x, double y) {
    x = std::clamp(x, 0.0, plane.width - 1.0);
    y = std::clamp(y, 0.0, plane.height - 1.0);
    // The left neighbour stops one short of the last column, so the right edge is reached with a
    // full weight on x1. In a plane 100 wide, x = 99 gives x0 = 98 and fx = 1. In a plane one
    // pixel wide both neighbours are column 0.
    const int x0 = std::min(static_cast<int>(x), plane.width - 2 < 0 ? 0 : plane.width - 2);
    const int y0 = std::min(static_cast<int>(y), plane.height - 2 < 0 ? 0 : plane.height - 2);
    const int x1 = std::min(x0 + 1, plane.width - 1);
    const int y1 = std::min(y0 + 1, plane.height - 1);
    const auto fx = static_cast<float>(x - x0);
    const auto fy = static_cast<float>(y - y0);
    const float top = plane.at(x0, y0) + fx * (plane.at(x1, y0) - plane.at(x0, y0));
    const float bottom = plane.at(x0, y1) + fx * (plane.at(x1, y1) - plane.at(x0, y1));
    return top + fy * (bottom - top);
}

// The leaked plane laid onto the nominal page's pixels by `map`.
GreyPlane warped(const GreyPlane& leaked, const AxisMap& map, int width, int height) {
    GreyPlane plane;
    plane.width = width;
    plane.height = height;
    plane.levels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Pixels that map outside the leaked picture repeat its edge levels, so the result covers the
    // full nominal size.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            plane.levels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)] =
                sampled(leaked, map.ax * x + map.bx, map.ay * y + map.by);
    return plane;
}

// Solves the symmetric system `a` x = `b` of size N by Gaussian elimination with partial
// pivoting; false when it is singular.
template <std::size_t N>
bool solve(std::array<std::array<double, N>, N> a, std::array<double, N> b, std::array<double, N>& x) {
    for (std::size_t column = 0; column < N; ++column) {
        std::size_t pivot = column;
        for (std::size_t row = column + 1; row < N; ++row)
            if (std::fabs(a[row][column]) > std::fabs(a[pivot][column]))
                pivot = row;
        // Written as a negation so that a NaN pivot is refused as well as one that is nearly zero.
        // `x` is still untouched at this point.
        if (!(std::fabs(a[pivot][column]) > 1e-12))
            return false;
        std::swap(a[pivot], a[column]);
        std::swap(b[pivot], b[column]);
        for (std::size_t row = column + 1; row < N; ++row) {
            const double factor = a[row][column] / a[column][column];
            for (std::size_t k = column; k < N; ++k)
                a[row][k] -= factor * a[column][k];
            b[row] -= factor * b[column];
        }
    }
    // Back substitution runs from the last row up, since each row needs the unknowns after it. The
    // decrement inside the condition lets the unsigned index reach row 0 and stop there.
    for (std::size_t row = N; row-- > 0;) {
        double sum = b[row];
        for (std::size_t k = row + 1; k < N; ++k)
            sum -= a[row][k] * x[k];
        x[row] = sum / a[row][row];
    }
    // An overflow in the elimination can still leave an infinity or NaN; callers must not use `x`
    // when this is false.
    return std::all_of(x.begin(), x.end(), [](double value) { return std::isfinite(value); });
}

// Registers the leaked picture on the nominal page: the sizes give the first guess, a
// search of whole-pixel offsets the next, and Gauss-Newton steps on the page's edges the
// fraction of a pixel.
AxisMap registerPage(const GreyPlane& leaked, const GreyPlane& nominal) {
    AxisMap map;
    map.ax = static_cast<double>(leaked.width) / nominal.width;
    map.ay = static_cast<double>(leaked.height) / nominal.height;
    // The offset makes pixel centres meet: ax·(x + 0.5) − 0.5 equals ax·x + (0.5·ax − 0.5). With a
    // leaked picture twice as wide, ax is 2 and bx 0.5, so nominal pixel 0 falls midway between
    // leaked pixels 0 and 1.
    map.bx = 0.5 * map.ax - 0.5;
    map.by = 0.5 * map.ay - 0.5;

    // Offsets from −4 to 4 nominal pixels are tried on each axis, 81 in all, and compared on every
    // sixth pixel only to keep the search cheap. The later refinement relies on local gradients,
    // so it needs a start that is already close.
    constexpr int searchStep = 6;
    constexpr int reach = 4;
    double bestError = std::numeric_limits<double>::infinity();
    int bestX = 0, bestY = 0;
    for (int offsetY = -reach; offsetY <= reach; ++offsetY) {
        for (int offsetX = -reach; offsetX <= reach; ++offsetX) {
            double error = 0;
            for (int y = reach; y < nominal.height - reach; y += searchStep)
                for (int x = reach; x < nominal.width - reach; x += searchStep) {
                    const double difference =
                        sampled(leaked, map.ax * x + map.bx + offsetX * map.ax,
                                map.ay * y + map.by + offsetY * map.ay) -
                        nominal.at(x, y);
                    error += difference * difference;
                }
            if (error < bestError) {
                bestError = error;
                bestX = offsetX;
                bestY = offsetY;
            }
        }
    }
    // The winning offset is in nominal pixels and the map's offset in leaked ones, hence the
    // scale.
    map.bx += bestX * map.ax;
    map.by += bestY * map.ay;

    for (int iteration = 0; iteration < 6; ++iteration) {
        std::array<std::array<double, 4>, 4> normal{};
        std::array<double, 4> right{};
        // Starting at 1 and stopping one short leaves room for the central differences below;
        // every second pixel on each axis is used.
        for (int y = 1; y < nominal.height - 1; y += 2) {
            for (int x = 1; x < nominal.width - 1; x += 2) {
                const double gx = 0.5 * (nominal.at(x + 1, y) - nominal.at(x - 1, y));
                const double gy = 0.5 * (nominal.at(x, y + 1) - nominal.at(x, y - 1));
                // A pixel without a gradient would add only zeros to the system.
                if (gx == 0 && gy == 0)
                    continue;
                const double residual =
                    sampled(leaked, map.ax * x + map.bx, map.ay * y + map.by) - nominal.at(x, y);
                // Moving the sampling point by d changes the sample by about ∇·d: the
                // nominal gradient, in the nominal pixels, stands in for the leaked one.
                const std::array<double, 4> row{gx * x / map.ax, gx / map.ax, gy * y / map.ay,
                                                gy / map.ay};
                // Accumulates the normal equations for changes of ax, bx, ay and by. The residual
                // is subtracted so that the solved step lowers the difference between the
                // pictures.
                for (std::size_t i = 0; i < 4; ++i) {
                    right[i] -= row[i] * residual;
                    for (std::size_t j = 0; j < 4; ++j)
                        normal[i][j] += row[i] * row[j];
                }
            }
        }
        std::array<double, 4> step{};
        // A page without edges across one axis leaves that axis undetermined; the map reached so
        // far is then kept.
        if (!solve(normal, right, step))
            break;
        map.ax += step[0];
        map.bx += step[1];
        map.ay += step[2];
        map.by += step[3];
        // Stops once both offsets move by less than a thousandth of a leaked pixel; the scale
        // steps are applied but not tested.
        if (std::fabs(step[1]) < 1e-3 && std::fabs(step[3]) < 1e-3)
            break;
    }
    return map;
}

// The linear least-squares fit of `values` on (1, x, y) at `points`, taken out of them.
void removeCommonMove(std::vector<double>& values, const std::vector<std::array<double, 2>>& points) {
    // `values` and `points` are paired by index. The fit removes a shift and a slope across the
    // page, which is what a small error of place or scale in the registration looks like.
    std::array<std::array<double, 3>, 3> normal{};
    std::array<double, 3> right{};
    for (std::size_t index = 0; index < values.size(); ++index) {
        const std::array<double, 3> row{1, points[index][0], points[index][1]};
        for (std::size_t i = 0; i < 3; ++i) {
            right[i] += row[i] * values[index];
            for (std::size_t j = 0; j < 3; ++j)
                normal[i][j] += row[i] * row[j];
        }
    }
    std::array<double, 3> fit{};
    if (!solve(normal, right, fit)) {
        // Too few pieces to tell a slope: take out the mean only.
        double mean = 0;
        // This happens with one or two pieces, or with centres on one line. Values {1, 3} have
        // mean 2 and become {−1, 1}; a single value becomes 0.
        for (double value : values)
            mean += value;
        mean /= static_cast<double>(std::max<std::size_t>(values.size(), 1));
        for (double& value : values)
            value -= mean;
        return;
    }
    for (std::size_t index = 0; index < values.size(); ++index)
        values[index] -= fit[0] + fit[1] * points[index][0] + fit[2] * points[index][1];
}

} // namespace

namespace {

// The background with the watermark of `filled` drawn on it without a mark, and its pieces
// when asked for; a null surface when it cannot be drawn.
CairoSurface nominalPage(cairo_surface_t* background, double pageWidth, double pageHeight,
                         const WatermarkSettings& filled, std::vector<WatermarkPiece>* pieces) {
    const int width = cairo_image_surface_get_width(background);
    const int height = cairo_image_surface_get_height(background);
    CairoSurface nominal(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(nominal.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    CairoContext context(cairo_create(nominal.get()));
    // The background is painted before any scaling, so it is copied pixel for pixel. The scale
    // that follows turns page units into pixels for the watermark alone.
    cairo_set_source_surface(context.get(), background, 0, 0);
    cairo_paint(context.get());
    cairo_scale(context.get(), width / pageWidth, height / pageHeight);
    useUpwardYAxis(context.get(), pageHeight);
    drawWatermark(context.get(), filled, false, pageWidth, pageHeight);
    if (pieces != nullptr)
        *pieces = watermarkPieces(context.get(), filled, pageWidth, pageHeight);
    // A cairo context keeps its first error, so one check at the end covers all the calls above.
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    return nominal;
}

bool usable(cairo_surface_t* background, double pageWidth, double pageHeight) {
    // The type is tested before the width and height because those calls apply to image surfaces
    // only. NaN page sizes fail the comparisons, and infinite ones fail std::isfinite.
    return background != nullptr && cairo_surface_get_type(background) == CAIRO_SURFACE_TYPE_IMAGE &&
           cairo_image_surface_get_width(background) >= 8 &&
           cairo_image_surface_get_height(background) >= 8 && pageWidth > 0 && pageHeight > 0 &&
           std::isfinite(pageWidth) && std::isfinite(pageHeight);
}

} // namespace

LaidPage layOnPage(const GreyPlane& leaked, cairo_surface_t* background, double pageWidth,
                   double pageHeight, const WatermarkSettings& filled) {
    LaidPage laid;
    if (leaked.width < 8 || leaked.height < 8 || !usable(background, pageWidth, pageHeight))
        return laid;
    CairoSurface nominal = nominalPage(background, pageWidth, pageHeight, filled, nullptr);
    if (!nominal)
        return laid;
    // The nominal plane includes the unmarked watermark, so both alignment and match use the text
    // and the watermark together.
    const GreyPlane nominalGrey = greyOfSurface(nominal.get());
    const AxisMap map = registerPage(leaked, nominalGrey);
    laid.plane = warped(leaked, map, nominalGrey.width, nominalGrey.height);
    // This is the page without the watermark, kept because readPageShifts needs the level beneath
    // each glyph. It has the size of `plane`, unless the surface is not ARGB32: it is then empty
    // and readPageShifts returns an unregistered reading.
    laid.background = greyOfSurface(background);
    laid.match = planeCorrelation(laid.plane, nominalGrey);
    laid.registered = laid.match >= registeredMatch;
    return laid;
}

PageReading readPageShifts(const LaidPage& laidPage, double pageWidth, double pageHeight,
                           const WatermarkSettings& filled) {
    PageReading reading;
    const GreyPlane& backgroundGrey = laidPage.background;
    const GreyPlane& laid = laidPage.plane;
    const int width = backgroundGrey.width;
    const int height = backgroundGrey.height;
    if (!laidPage.registered || laid.width != width || laid.height != height || width < 8 ||
        height < 8 || !(pageWidth > 0) || !(pageHeight > 0))
        return reading;
    // Set before any piece is read: a registered reading without shifts means that the page
    // matched but no piece could be measured.
    reading.registered = true;
    reading.match = laidPage.match;

    // The watermark's own coverage times its opacity, drawn without a mark: the nominal page
    // is the background with the colour laid over it by that much.
    CairoSurface cover(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
    if (cairo_surface_status(cover.get()) != CAIRO_STATUS_SUCCESS)
        return reading;
    std::vector<WatermarkPiece> pieces;
    {
        // The same scaling as for the nominal page, so coverage, pieces and grey planes share one
        // pixel grid. The context is released at the end of the block, before the surface memory
        // is read.
        CairoContext context(cairo_create(cover.get()));
        cairo_scale(context.get(), width / pageWidth, height / pageHeight);
        useUpwardYAxis(context.get(), pageHeight);
        drawWatermark(context.get(), filled, false, pageWidth, pageHeight);
        pieces = watermarkPieces(context.get(), filled, pageWidth, pageHeight);
        if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
            return reading;
    }
    if (pieces.empty())
        return reading;
    cairo_surface_flush(cover.get());
    const unsigned char* coverData = cairo_image_surface_get_data(cover.get());
    const int coverStride = cairo_image_surface_get_stride(cover.get());

    // Uses the same channel weights as the grey conversions, so this level can be compared
    // directly with the planes.
    const double colourLevel =
        255.0 * (0.299 * filled.red + 0.587 * filled.green + 0.114 * filled.blue);
    std::vector<std::array<double, 2>> centres;
    for (const WatermarkPiece& piece : pieces) {
        // The piece's box in device space, two pixels wider on each side for its gradient.
        double left = std::numeric_limits<double>::infinity(), top = left;
        double right = -left, bottom = -left;
        for (std::size_t index = 0; index < piece.path.size();
             index += static_cast<std::size_t>(piece.path[index].header.length)) {
            for (int point = 1; point < piece.path[index].header.length; ++point) {
                double x = piece.path[index + static_cast<std::size_t>(point)].point.x;
                double y = piece.path[index + static_cast<std::size_t>(point)].point.y;
                cairo_matrix_transform_point(&piece.toDevice, &x, &y);
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
            // An element of length 0 would keep the outer loop on the same index for ever.
            if (piece.path[index].header.length < 1)
                break;
        }
        // Far outside the page (or no point at all) is no piece to read.
        if (!(left <= right && top <= bottom && left > -width && right < 2.0 * width &&
              top > -height && bottom < 2.0 * height))
            continue;
        // The limits leave one pixel inside the page on each side for the differences x ± 1 and y
        // ± 1. A piece from 10.4 to 20.2 gets x0 = 8 and x1 = 23, the end being exclusive. The
        // test above has already bounded the values, so the conversions to int stay in range.
        const int x0 = std::max(1, static_cast<int>(std::floor(left)) - 2);
        const int y0 = std::max(1, static_cast<int>(std::floor(top)) - 2);
        const int x1 = std::min(width - 1, static_cast<int>(std::ceil(right)) + 2);
        const int y1 = std::min(height - 1, static_cast<int>(std::ceil(bottom)) + 2);
        // Checked before the mask is made, so that the box has a few pixels each way to measure.
        if (x1 - x0 < 3 || y1 - y0 < 3)
            continue;
        // Whole pieces only: one the page's edge cuts moves where nothing shows it.
        if (left < 1 || top < 1 || right > width - 2 || bottom > height - 2)
            continue;

        // Its coverage, as drawn without a mark.
        const int boxWidth = x1 - x0 + 2;
        // The mask has one extra pixel on each side of the loop range: for x0 = 8 and x1 = 23 it
        // is 17 wide and covers columns 7 to 23.
        const int boxHeight = y1 - y0 + 2;
        CairoSurface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, boxWidth, boxHeight));
        if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS)
            continue;
        {
            CairoContext context(cairo_create(mask.get()));
            // Puts page pixel (x0 − 1, y0 − 1) at the mask's origin. The piece's own transform is
            // applied inside this shift, so its edges fall on the same fractions of a pixel as on
            // the page.
            cairo_translate(context.get(), -(x0 - 1), -(y0 - 1));
            cairo_transform(context.get(), &piece.toDevice);
            // The view borrows the piece's elements for one call and must not be destroyed as a
            // cairo path. The const_cast is needed only because the struct's field is not const.
            const cairo_path_t view{CAIRO_STATUS_SUCCESS,
                                    const_cast<cairo_path_data_t*>(piece.path.data()),
                                    static_cast<int>(piece.path.size())};
            cairo_append_path(context.get(), &view);
            cairo_set_fill_rule(context.get(), CAIRO_FILL_RULE_WINDING);
            cairo_fill(context.get());
        }
        cairo_surface_flush(mask.get());
        const unsigned char* coverage = cairo_image_surface_get_data(mask.get());
        const int stride = cairo_image_surface_get_stride(mask.get());
        // Takes page coordinates and returns coverage from 0 to 1. Valid for x from x0 − 1 to x1
        // and y from y0 − 1 to y1, which is what the gradients ask for.
        auto coverageAt = [&](int x, int y) {
            return coverage[static_cast<std::ptrdiff_t>(y - (y0 - 1)) * stride + (x - (x0 - 1))] /
                   255.0;
        };

        // Moving the piece by u (tile units) moves its coverage by J·u pixels, which changes
        // the page by −opacity × (colour − background) × ∇coverage · J·u.
        const cairo_matrix_t& J = piece.toDevice;
        cairo_matrix_t toTile = J;
        // Without an inverse, pixels cannot be placed in the tile's space, so the piece is
        // skipped.
        if (cairo_matrix_invert(&toTile) != CAIRO_STATUS_SUCCESS)
            continue;
        const PieceFrame frame = pieceFrame(piece.path);
        // Unknowns: the move along x and y, and how far the turn, the resize, the stretch
        // and the shear move the piece's farthest points (all in the tile's units), and an
        // offset of the levels.
        constexpr std::size_t unknowns = PageMark::moveCount + 1;
        std::array<std::array<double, unknowns>, unknowns> normal{};
        std::array<double, unknowns> rightSide{};
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const double gx = 0.5 * (coverageAt(x + 1, y) - coverageAt(x - 1, y));
                const double gy = 0.5 * (coverageAt(x, y + 1) - coverageAt(x, y - 1));
                // Where coverage is flat, inside a stroke or away from the outline, a small move
                // changes nothing. Skipping these pixels also means that the level offset is
                // estimated from the outline alone.
                if (gx == 0 && gy == 0)
                    continue;
                // With opacity 0.2, colour level 105 and a background of 255, the contrast is −30.
                // On a background equal to the colour it is 0, and the pixel says nothing about
                // the moves.
                const double contrast = filled.opacity * (colourLevel - backgroundGrey.at(x, y));
                // hx and hy are the changes of the grey level for a move of one tile unit along
                // the text's x and y axes; J's columns turn those units into pixels.
                const double hx = -contrast * (gx * J.xx + gy * J.yx);
                const double hy = -contrast * (gx * J.xy + gy * J.yy);
                // The pixel's centre in the tile's space, from the piece's centre.
                double tileX = x + 0.5, tileY = y + 0.5;
                cairo_matrix_transform_point(&toTile, &tileX, &tileY);
                // Dividing by the radius gives the farthest points a distance of about 1. Each
                // solved amount is then the distance those points move, in the same units as the
                // two shifts.
                const double fromX = (tileX - frame.centreX) / frame.radius;
                const double fromY = (tileY - frame.centreY) / frame.radius;
                const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                       static_cast<std::size_t>(x);
                // Coverage comes from the whole watermark, not from this piece's mask, so
                // neighbouring glyphs inside the box are accounted for. A cover value of 51 takes
                // the level 0.2 of the way from background to colour.
                const double nominalLevel =
                    backgroundGrey.levels[at] +
                    coverData[static_cast<std::ptrdiff_t>(y) * coverStride + x] / 255.0 *
                        (colourLevel - backgroundGrey.levels[at]);
                const double residual = laid.levels[at] - nominalLevel;
                // The columns follow the order of PageMark::signs and the directions of pieceMove:
                // a turn moves (x, y) along (−y, x), a resize along (x, y), a stretch along (x,
                // −y) and a shear along (y, x). The last column absorbs a uniform brightness
                // difference. A change of order or direction here must be matched there, or the
                // score compares the wrong signs.
                const std::array<double, unknowns> row{hx,
                                                       hy,
                                                       hy * fromX - hx * fromY,
                                                       hx * fromX + hy * fromY,
                                                       hx * fromX - hy * fromY,
                                                       hx * fromY + hy * fromX,
                                                       1};
                for (std::size_t i = 0; i < unknowns; ++i) {
                    rightSide[i] += row[i] * residual;
                    for (std::size_t j = 0; j < unknowns; ++j)
                        normal[i][j] += row[i] * row[j];
                }
            }
        }
        // A piece that constrains one direction only (a straight stroke) is left out.
        const double trace = normal[0][0] + normal[1][1];
        // For the two shifts, determinant / trace² is at most 0.25, reached when both directions
        // are equally well determined. Diagonal strengths 100 and 1 give 100 against a limit of
        // 102.01 and are dropped; 100 and 2 give 200 against 104.04 and are kept.
        const double determinant = normal[0][0] * normal[1][1] - normal[0][1] * normal[1][0];
        if (!(trace > 0) || determinant < 0.01 * trace * trace)
            continue;
        std::array<double, unknowns> move{};
        // A shape that some combination of moves leaves almost unchanged can make the full system
        // singular even after the test above.
        if (!solve(normal, rightSide, move))
            continue;
        PieceShift found{piece.tile, piece.piece, {}};
        // Copies the six moves and drops the level offset, which was solved for only to keep it
        // out of them.
        std::copy_n(move.begin(), PageMark::moveCount, found.moves.begin());
        reading.shifts.push_back(found);
        // Pushed together with the shift so that both lists share an index. Centres are fractions
        // of the page, which keeps the fit's matrix in a similar range for any picture size.
        centres.push_back({(x0 + x1) * 0.5 / width, (y0 + y1) * 0.5 / height});
    }
    if (reading.shifts.empty())
        return reading;

    // What every piece shares (the page a little off in scale or place) is no mark; and no
    // piece outweighs the others.
    for (std::size_t kind = 0; kind < PageMark::moveCount; ++kind) {
        // Each kind of move is treated by itself, since their typical sizes differ.
        std::vector<double> values;
        values.reserve(reading.shifts.size());
        for (const PieceShift& shift : reading.shifts)
            values.push_back(shift.moves[kind]);
        removeCommonMove(values, centres);
        std::vector<double> sizes;
        sizes.reserve(values.size());
        for (double value : values)
            sizes.push_back(std::fabs(value));
        // Works on a copy because nth_element reorders its input, while `values` must stay in step
        // with the shifts. With an even number of values it picks the upper of the two middle
        // ones.
        std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2),
                         sizes.end());
        // Sizes {1, 1, 2, 2, 30} have median 2, so the limit is 6 and the 30 is cut to 6 with its
        // sign kept. A median of 0 sets every move of this kind to 0.
        const double limit = 3 * sizes[sizes.size() / 2];
        for (std::size_t index = 0; index < values.size(); ++index)
            reading.shifts[index].moves[kind] = std::clamp(values[index], -limit, limit);
    }
    return reading;
}

double pageMarkScore(const PageMark& mark, const std::vector<PieceShift>& shifts,
                     std::size_t moves) {
    // A caller passes 4 for copies that carry only the first four moves, so that the stretch and
    // the shear add no noise; larger values are cut to 6.
    moves = std::min(moves, PageMark::moveCount);
    double correlation = 0;
    double energy = 0;
    for (const PieceShift& shift : shifts) {
        const PageMark::Signs signs = mark.signs(shift.tile, shift.piece);
        for (std::size_t kind = 0; kind < moves; ++kind) {
            // The first two kinds are the shifts along x and y and count in full.
            const double weighted = shift.moves[kind] * (kind < 2 ? 1.0 : turnWeight);
            correlation += signs[kind] * weighted;
            energy += weighted * weighted;
        }
    }
    // For signs unrelated to the shifts, each term is as likely positive as negative, so the score
    // has mean 0 and a spread of about 1 however many pieces there are. For the right key the
    // terms add up: 100 pieces with two moves of equal size and all signs right give 200 / √200,
    // about 14.1, the most that 200 values can reach. Without shifts, or when all are 0, the score
    // is 0.
    return energy > 0 ? correlation / std::sqrt(energy) : 0;
}

} // namespace quillary
