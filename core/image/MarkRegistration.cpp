#include "core/image/MarkRegistration.h"

#include "core/errors/Failure.h"
#include "core/image/Composition.h"
#include "core/platform/Vips.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace quillary {
namespace {

// The registration works in the copy's frame reduced to this long side; the mark's grid
// then has 16 pixels a cell, far more than its smooth pattern needs.
constexpr int workingSide = 512;
constexpr int coarseSide = 96;
constexpr int middleSide = 256;
constexpr int fingerprintSide = 48;
// The grey picture a fingerprint is reduced from fits into this, as the source is decoded
// at twice the fingerprint's size or more, so that the reduction is sharp.
constexpr int fingerprintGridSide = 128;
// A leaked picture may lack up to half of the copy along each side.
constexpr double smallestShare = 0.5;
// Residuals beyond this many levels are edges that moved or paint over the picture: they
// are clipped so that they weigh no more than the mark's own levels.
constexpr float residualClip = 6.0f;
constexpr double registeredMatch = 0.6;

// A grey picture as floating-point levels, row by row.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<float> levels;

    float at(int x, int y) const {
        return levels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

Plane toPlane(const vips::VImage& grey) {
    vips::VImage single = grey.cast(VIPS_FORMAT_FLOAT).copy_memory();
    Plane plane;
    plane.width = single.width();
    plane.height = single.height();
    std::size_t size = 0;
    void* memory = single.write_to_memory(&size);
    plane.levels.resize(size / sizeof(float));
    std::memcpy(plane.levels.data(), memory, plane.levels.size() * sizeof(float));
    g_free(memory);
    return plane;
}

// The luminance of any picture, over white where it is transparent: R, G and B weighted
// alike for grey copies and for the mark, which moves all three by the same amount.
vips::VImage luminance(vips::VImage image) {
    if (image.bands() < 3 && image.interpretation() != VIPS_INTERPRETATION_B_W)
        image = image.colourspace(VIPS_INTERPRETATION_B_W);
    else if (image.bands() >= 3 && image.interpretation() != VIPS_INTERPRETATION_sRGB)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.has_alpha())
        image = image.flatten(vips::VImage::option()->set(
            "background", std::vector<double>(static_cast<std::size_t>(image.bands() - 1), 255.0)));
    if (image.bands() >= 3)
        return image[0] * 0.299 + image[1] * 0.587 + image[2] * 0.114;
    return image[0].cast(VIPS_FORMAT_FLOAT);
}

vips::VImage resizedTo(const vips::VImage& image, int width, int height) {
    return image.resize(
        static_cast<double>(width) / image.width(),
        vips::VImage::option()->set("vscale", static_cast<double>(height) / image.height()));
}

// `width` × `height` scaled to `longSide` pixels on its longer side, at least one a side.
std::pair<int, int> scaledToLongSide(int width, int height, int longSide) {
    const double longer = std::max(width, height);
    return {std::max(1, static_cast<int>(std::lround(width / longer * longSide))),
            std::max(1, static_cast<int>(std::lround(height / longer * longSide)))};
}

// The copy's frame without its mark, as luminance, `longSide` pixels on its longer side.
vips::VImage reference(const SourceDocument& source, const MarkLayout& layout, int longSide,
                       const std::stop_token& stop) {
    const std::pair<int, int> size = scaledToLongSide(layout.width, layout.height, longSide);
    const int width = size.first;
    const int height = size.second;
    // Decoded at twice the size needed (shrunk on load where the format allows), so that
    // the reduction to it is sharp.
    vips::VImage upright = loadImage(source, std::max(2 * longSide, fingerprintGridSide), stop);
    return withVips(WatermarkError::unreadable, [&] {
        vips::VImage turned = upright;
        switch (layout.quarterTurns) {
        case 1:
            turned = turned.rot(VIPS_ANGLE_D90);
            break;
        case 2:
            turned = turned.rot(VIPS_ANGLE_D180);
            break;
        case 3:
            turned = turned.rot(VIPS_ANGLE_D270);
            break;
        default:
            break;
        }
        return resizedTo(luminance(turned), width, height).copy_memory();
    });
}

vips::VImage leakedLuminance(const std::filesystem::path& file) {
    return withVips(WatermarkError::unreadable, [&] {
        vips::VImage image = vips::VImage::new_from_file(file.c_str()).autorot();
        vips::VImage grey = luminance(image);
        // Searches resize it many times: a copy at most 1024 pixels long does for all.
        const double longer = std::max(grey.width(), grey.height());
        if (longer > 1024)
            grey = grey.resize(1024 / longer);
        return grey.copy_memory();
    });
}

// Sums over rectangles of a plane and of its squares in constant time.
struct Integrals {
    int width = 0;
    std::vector<double> sum, squares;

    explicit Integrals(const Plane& plane) : width(plane.width + 1) {
        const std::size_t size =
            static_cast<std::size_t>(plane.width + 1) * static_cast<std::size_t>(plane.height + 1);
        sum.assign(size, 0);
        squares.assign(size, 0);
        for (int y = 0; y < plane.height; ++y) {
            double row = 0, rowSquares = 0;
            for (int x = 0; x < plane.width; ++x) {
                const double level = plane.at(x, y);
                row += level;
                rowSquares += level * level;
                sum[index(x + 1, y + 1)] = sum[index(x + 1, y)] + row;
                squares[index(x + 1, y + 1)] = squares[index(x + 1, y)] + rowSquares;
            }
        }
    }
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x);
    }
    double area(const std::vector<double>& table, int x, int y, int w, int h) const {
        return table[index(x + w, y + h)] - table[index(x, y + h)] - table[index(x + w, y)] +
               table[index(x, y)];
    }
};

struct Placement {
    double scale = 0; // reference pixels per leaked pixel, at the working size
    int x = 0, y = 0; // where the leaked picture's top left corner lies, at the level's size
    double match = -2;
};

// The leaked picture at `scale` (reference pixels per leaked pixel, at this level), cut to
// the reference's size, with its mean taken out.
Plane scaledLeak(const vips::VImage& leaked, double scale, const Plane& reference) {
    const int width = std::min(reference.width,
                               std::max(1, static_cast<int>(std::lround(leaked.width() * scale))));
    const int height = std::min(
        reference.height, std::max(1, static_cast<int>(std::lround(leaked.height() * scale))));
    Plane plane = toPlane(resizedTo(leaked, width, height));
    double mean = 0;
    for (float level : plane.levels)
        mean += level;
    mean /= static_cast<double>(plane.levels.size());
    for (float& level : plane.levels)
        level -= static_cast<float>(mean);
    return plane;
}

// The best placement of the leaked picture at each scale of `scales` and each position in
// the given ranges (clamped to those that keep it inside the reference).
Placement search(const Plane& reference, const Integrals& integrals, const vips::VImage& leaked,
                 const std::vector<double>& scales, double levelFactor, int xFrom, int xTo,
                 int yFrom, int yTo, const std::stop_token& stop,
                 std::vector<Placement>* bestOfEachScale = nullptr) {
    Placement best;
    for (double scale : scales) {
        Placement bestOfScale;
        throwIfCancelled(stop);
        const Plane piece = scaledLeak(leaked, scale * levelFactor, reference);
        if (piece.width < 4 || piece.height < 4)
            continue;
        double pieceEnergy = 0;
        for (float level : piece.levels)
            pieceEnergy += static_cast<double>(level) * level;
        if (pieceEnergy <= 0)
            continue;
        const double count = static_cast<double>(piece.levels.size());
        for (int y = std::max(yFrom, 0); y <= std::min(yTo, reference.height - piece.height); ++y) {
            for (int x = std::max(xFrom, 0); x <= std::min(xTo, reference.width - piece.width);
                 ++x) {
                double product = 0;
                for (int row = 0; row < piece.height; ++row) {
                    const float* a = &piece.levels[static_cast<std::size_t>(row) *
                                                   static_cast<std::size_t>(piece.width)];
                    const float* b =
                        &reference.levels[static_cast<std::size_t>(y + row) *
                                              static_cast<std::size_t>(reference.width) +
                                          static_cast<std::size_t>(x)];
                    // Eight running sums, so that the compiler can keep them in one vector
                    // register: a float sum in order cannot be vectorised.
                    float sums[8] = {};
                    int column = 0;
                    for (; column + 8 <= piece.width; column += 8) {
                        for (int lane = 0; lane < 8; ++lane)
                            sums[lane] += a[column + lane] * b[column + lane];
                    }
                    float rowProduct = 0;
                    for (; column < piece.width; ++column)
                        rowProduct += a[column] * b[column];
                    for (float sum : sums)
                        rowProduct += sum;
                    product += rowProduct;
                }
                const double sum = integrals.area(integrals.sum, x, y, piece.width, piece.height);
                const double squares =
                    integrals.area(integrals.squares, x, y, piece.width, piece.height);
                const double variance = squares - sum * sum / count;
                if (variance <= 1e-6)
                    continue;
                const double match = product / std::sqrt(pieceEnergy * variance);
                if (match > bestOfScale.match)
                    bestOfScale = {scale, x, y, match};
            }
        }
        if (bestOfScale.match > best.match)
            best = bestOfScale;
        if (bestOfEachScale != nullptr && bestOfScale.match > -2)
            bestOfEachScale->push_back(bestOfScale);
    }
    return best;
}

std::vector<double> scalesAround(double centre, double spread, double step) {
    std::vector<double> scales;
    for (double factor = -spread; factor <= spread + 1e-9; factor += step)
        scales.push_back(centre * (1 + factor));
    return scales;
}

// The largest scale (reference pixels per leaked pixel, at `side`) that keeps the leaked
// picture inside the reference, and the scales down to half of it.
std::vector<double> coarseScales(const vips::VImage& leaked, const Plane& reference) {
    const double largest = std::min(static_cast<double>(reference.width) / leaked.width(),
                                    static_cast<double>(reference.height) / leaked.height());
    std::vector<double> scales;
    for (double scale = largest; scale >= largest * smallestShare; scale *= 0.985)
        scales.push_back(scale);
    return scales;
}

// A fingerprint's bytes: its width and height, then its levels.
std::string fingerprintBytes(const Plane& plane) {
    std::string bytes;
    bytes.push_back(static_cast<char>(plane.width));
    bytes.push_back(static_cast<char>(plane.height));
    for (float level : plane.levels)
        bytes.push_back(
            static_cast<char>(std::clamp(static_cast<int>(std::lround(level)), 0, 255)));
    return bytes;
}

} // namespace

std::string copyFingerprint(const SourceDocument& source, const MarkLayout& layout,
                            const std::stop_token& stop) {
    return fingerprintBytes(toPlane(reference(source, layout, fingerprintSide, stop)));
}

std::pair<int, int> fingerprintGridSize(int width, int height) {
    // As loadImage fits a picture into reference()'s decoding size.
    const double scale = std::min(1.0, static_cast<double>(fingerprintGridSide) /
                                           std::max(std::max(width, height), 1));
    return {std::max(1, static_cast<int>(std::lround(width * scale))),
            std::max(1, static_cast<int>(std::lround(height * scale)))};
}

std::string fingerprintOf(int width, int height, const std::vector<float>& levels) {
    // Plain names rather than a structured binding, which the lambda below cannot capture
    // under every compiler the project builds with.
    const std::pair<int, int> gridSize = fingerprintGridSize(width, height);
    const int gridWidth = gridSize.first;
    const int gridHeight = gridSize.second;
    if (levels.size() != static_cast<std::size_t>(gridWidth) * static_cast<std::size_t>(gridHeight))
        throw std::invalid_argument("fingerprint grid of another size");
    const std::pair<int, int> fingerprintSize = scaledToLongSide(width, height, fingerprintSide);
    const int fingerprintWidth = fingerprintSize.first;
    const int fingerprintHeight = fingerprintSize.second;
    const Plane plane = withVips(WatermarkError::renderFailed, [&] {
        const vips::VImage grid = vips::VImage::new_from_memory(
            const_cast<float*>(levels.data()), levels.size() * sizeof(float), gridWidth, gridHeight,
            1, VIPS_FORMAT_FLOAT);
        return toPlane(resizedTo(grid, fingerprintWidth, fingerprintHeight));
    });
    return fingerprintBytes(plane);
}

double fingerprintMatch(const std::string& fingerprint, const std::filesystem::path& leaked) {
    if (fingerprint.size() < 2)
        return -1;
    Plane plane;
    plane.width = static_cast<unsigned char>(fingerprint[0]);
    plane.height = static_cast<unsigned char>(fingerprint[1]);
    if (plane.width < 8 || plane.height < 8 ||
        fingerprint.size() != 2 + static_cast<std::size_t>(plane.width * plane.height))
        return -1;
    for (std::size_t at = 2; at < fingerprint.size(); ++at)
        plane.levels.push_back(static_cast<unsigned char>(fingerprint[at]));
    const vips::VImage picture = leakedLuminance(leaked);
    const Integrals integrals(plane);
    return withVips(WatermarkError::unreadable, [&] {
        std::vector<double> scales;
        const double largest = std::min(static_cast<double>(plane.width) / picture.width(),
                                        static_cast<double>(plane.height) / picture.height());
        for (double scale = largest; scale >= largest * smallestShare; scale *= 0.96)
            scales.push_back(scale);
        return search(plane, integrals, picture, scales, 1.0, 0, plane.width, 0, plane.height, {})
            .match;
    });
}

RegisteredPicture registerLeakedPicture(const std::filesystem::path& leaked,
                                        const SourceDocument& source, const MarkLayout& layout,
                                        const std::stop_token& stop) {
    const vips::VImage picture = leakedLuminance(leaked);
    const vips::VImage working = reference(source, layout, workingSide, stop);
    return withVips(WatermarkError::unreadable, [&] {
        const Plane full = toPlane(working);
        // Coarse: every scale and position at a small size.
        const double coarseFactor =
            static_cast<double>(coarseSide) / std::max(full.width, full.height);
        const Plane coarse = toPlane(working.resize(coarseFactor));
        const Integrals coarseSums(coarse);
        std::vector<double> scales;
        for (double scale : coarseScales(picture, full))
            scales.push_back(scale);
        std::vector<Placement> coarseAnswers;
        search(coarse, coarseSums, picture, scales, static_cast<double>(coarse.width) / full.width,
               0, coarse.width, 0, coarse.height, stop, &coarseAnswers);
        // A picture with repeating detail (wood, fabric, tiles) can fit best at a wrong scale
        // at the coarse size: the three best scales that differ by more than 3 % are refined,
        // and the best fit at the working size wins.
        std::sort(coarseAnswers.begin(), coarseAnswers.end(),
                  [](const Placement& a, const Placement& b) { return a.match > b.match; });
        std::vector<Placement> starts;
        for (const Placement& answer : coarseAnswers) {
            const bool distinct =
                std::none_of(starts.begin(), starts.end(), [&](const Placement& start) {
                    return std::abs(start.scale / answer.scale - 1) < 0.03;
                });
            if (distinct)
                starts.push_back(answer);
            if (starts.size() == 3)
                break;
        }
        const Plane middle = toPlane(
            working.resize(static_cast<double>(middleSide) / std::max(full.width, full.height)));
        const Integrals middleSums(middle);
        const Integrals fullSums(full);
        Placement best;
        for (Placement start : starts) {
            // Finer: around the coarse answer, at a middle size and at the working size.
            int startWidth = coarse.width; // of the level where `start` was found
            for (int level = 0; level < 2; ++level) {
                const Plane& plane = level == 0 ? middle : full;
                const Integrals& sums = level == 0 ? middleSums : fullSums;
                const double spread = level == 0 ? 0.025 : 0.006;
                const double step = level == 0 ? 0.005 : 0.002;
                const int reach = level == 0 ? 4 : 2;
                const double factor = static_cast<double>(plane.width) / full.width;
                const double fromPrevious = static_cast<double>(plane.width) / startWidth;
                const int x = static_cast<int>(std::lround(start.x * fromPrevious));
                const int y = static_cast<int>(std::lround(start.y * fromPrevious));
                const int margin = reach + static_cast<int>(std::ceil(fromPrevious));
                const Placement finer =
                    search(plane, sums, picture, scalesAround(start.scale, spread, step), factor,
                           x - margin, x + margin, y - margin, y + margin, stop);
                if (finer.match <= -2)
                    break;
                start = finer;
                startWidth = plane.width;
            }
            if (startWidth == full.width && start.match > best.match)
                best = start;
        }

        RegisteredPicture result;
        result.match = best.match;
        result.registered = best.match >= registeredMatch;
        result.projections.assign(PictureMark::nodes, 0.0);
        if (!result.registered)
            return result;

        // The residual in the copy's frame, over the part the leaked picture shows.
        const int width = std::min(
            full.width, std::max(1, static_cast<int>(std::lround(picture.width() * best.scale))));
        const int height = std::min(
            full.height, std::max(1, static_cast<int>(std::lround(picture.height() * best.scale))));
        const Plane piece = toPlane(resizedTo(picture, width, height));
        const int left = std::clamp(best.x, 0, full.width - width);
        const int top = std::clamp(best.y, 0, full.height - height);
        // Gain and offset: leaked ≈ gain × source + offset (a grey conversion, a screen's
        // levels), fitted by least squares.
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        const double count = static_cast<double>(width) * height;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const double a = full.at(left + x, top + y);
                const double b = piece.at(x, y);
                sx += a;
                sy += b;
                sxx += a * a;
                sxy += a * b;
            }
        }
        const double variance = sxx - sx * sx / count;
        const double gain = variance > 0 ? (sxy - sx * sy / count) / variance : 1.0;
        const double offset = (sy - gain * sx) / count;

        const MarkAxis columns(full.width);
        const MarkAxis rows(full.height);
        constexpr int grid = PictureMark::grid;
        for (int y = 0; y < height; ++y) {
            const int row = top + y;
            const std::size_t j =
                static_cast<std::size_t>(rows.node[static_cast<std::size_t>(row)]);
            const double wy = rows.weight[static_cast<std::size_t>(row)];
            for (int x = 0; x < width; ++x) {
                const int column = left + x;
                const double residual = std::clamp(
                    static_cast<float>(piece.at(x, y) - (gain * full.at(column, row) + offset)),
                    -residualClip, residualClip);
                const std::size_t i =
                    static_cast<std::size_t>(columns.node[static_cast<std::size_t>(column)]);
                const double wx = columns.weight[static_cast<std::size_t>(column)];
                result.projections[j * grid + i] += residual * (1 - wx) * (1 - wy);
                result.projections[j * grid + i + 1] += residual * wx * (1 - wy);
                result.projections[(j + 1) * grid + i] += residual * (1 - wx) * wy;
                result.projections[(j + 1) * grid + i + 1] += residual * wx * wy;
            }
        }
        result.left = static_cast<double>(left) / full.width;
        result.top = static_cast<double>(top) / full.height;
        result.width = static_cast<double>(width) / full.width;
        result.height = static_cast<double>(height) / full.height;
        result.coverage = result.width * result.height;
        return result;
    });
}

} // namespace quillary
