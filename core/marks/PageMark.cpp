/*
 * Moves the glyph outlines of a watermark by small amounts whose directions come from a key, and
 * cuts a path into the pieces that are moved. splitIntoPieces numbers the pieces, pieceOfPath and
 * pieceFrame give one piece's outline and its centre, pieceMove turns six signs into a matrix, and
 * movedPath applies one matrix per piece. The piece number goes into the hash behind the signs, so
 * drawing and reading a mark agree only when both split the same path in the same way. No state is
 * kept between calls.
 */
#include "core/marks/PageMark.h"

#include "core/ledger/Digest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace quillary {

PageMark::Signs PageMark::signs(std::size_t tile, std::size_t piece) const {
    std::string message = key;
    // Each number is hashed as eight bytes, lowest byte first, whatever the width of std::size_t.
    // The fixed width keeps tile 1, piece 12 apart from tile 11, piece 2. A change of width, byte
    // order or field order would give other signs and make marks already drawn unreadable.
    for (std::uint64_t value : {static_cast<std::uint64_t>(tile), static_cast<std::uint64_t>(piece)})
        for (int shift = 0; shift < 64; shift += 8)
            message.push_back(static_cast<char>((value >> shift) & 0xFF));
    const Digest bits = sha256(message);
    // Only the low six bits of the first digest byte are used: a first byte of 5 (binary 000101)
    // gives +1, −1, +1, −1, −1, −1.
    auto bit = [&](int index) { return (bits[0] >> index) & 1 ? 1 : -1; };
    return {bit(0), bit(1), bit(2), bit(3), bit(4), bit(5)};
}

std::string PageMark::parametersJson(WatermarkLayout layout) {
    return nlohmann::json{
        {"scheme", "glyph-shift"}, {"shiftPerEm", shiftPerEmFor(layout)}, {"moves", moveCount}}
        .dump();
}

namespace {

struct Box {
    // An empty box is inside out, so the first point included sets all four sides. Left empty, it
    // has area 0 and is held by any other box.
    double left = std::numeric_limits<double>::infinity();
    double bottom = std::numeric_limits<double>::infinity();
    double right = -std::numeric_limits<double>::infinity();
    double top = -std::numeric_limits<double>::infinity();

    void include(double x, double y) {
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::min(bottom, y);
        top = std::max(top, y);
    }
    double area() const { return right > left && top > bottom ? (right - left) * (top - bottom) : 0; }
    bool holds(const Box& other) const {
        constexpr double slack = 1e-9;
        return other.left >= left - slack && other.right <= right + slack &&
               other.bottom >= bottom - slack && other.top <= top + slack;
    }
};

// Calls visit(contour, first, end) for each contour: the element range [first, end).
template <class Visit> void forEachContour(const cairo_path_t& path, Visit&& visit) {
    std::size_t contour = 0;
    int first = -1;
    // header.length counts the header together with its points, so adding it lands on the next
    // header.
    for (int index = 0; index < path.num_data; index += path.data[index].header.length) {
        if (path.data[index].header.type == CAIRO_PATH_MOVE_TO) {
            if (first >= 0)
                visit(contour++, first, index);
            first = index;
        } else if (first < 0) {
            first = index; // a path that does not start with a move: one contour from the start
        }
    }
    // No move-to follows the last contour, so it is reported here. A lone move-to at the end
    // counts as a contour too.
    if (first >= 0)
        visit(contour, first, path.num_data);
}

} // namespace

PathPieces splitIntoPieces(const cairo_path_t& path) {
    std::vector<Box> boxes;
    forEachContour(path, [&](std::size_t, int first, int end) {
        Box box;
        // Curve control points are included, so a box may be larger than the ink. A close-path has
        // no points and adds nothing.
        for (int index = first; index < end; index += path.data[index].header.length)
            for (int point = 1; point < path.data[index].header.length; ++point)
                box.include(path.data[index + point].point.x, path.data[index + point].point.y);
        boxes.push_back(box);
    });
    // Each contour joins the largest other contour whose box holds its own: counters join
    // their glyph's outer contour; a contour that no other holds starts a piece.
    const std::size_t count = boxes.size();
    std::vector<std::size_t> root(count);
    for (std::size_t contour = 0; contour < count; ++contour) {
        root[contour] = contour;
        double largest = 0;
        for (std::size_t other = 0; other < count; ++other) {
            if (other == contour || !boxes[other].holds(boxes[contour]))
                continue;
            // Two equal boxes hold each other: the earlier contour is the outer one.
            if (boxes[contour].holds(boxes[other]) && other > contour)
                continue;
            // The comparison is strict and starts from 0, so a holder without area is not chosen
            // and the first of equally large ones wins. For an "o" with a 10 × 10 outer box and a
            // 6 × 6 counter, the counter's root becomes the outer contour.
            if (boxes[other].area() > largest) {
                largest = boxes[other].area();
                root[contour] = other;
            }
        }
    }
    // A box held by a box held by another: follow to the outermost.
    for (std::size_t contour = 0; contour < count; ++contour) {
        std::size_t outer = root[contour];
        // The step limit ends the walk even if the links were to form a loop.
        for (std::size_t steps = 0; root[outer] != outer && steps < count; ++steps)
            outer = root[outer];
        root[contour] = outer;
    }
    PathPieces pieces;
    pieces.pieceOfContour.resize(count);
    // The value `count` means "no number yet", as real piece numbers stay below it. Roots {0, 0,
    // 2} give pieces {0, 0, 1} and a count of 2.
    std::vector<std::size_t> pieceOfRoot(count, count);
    for (std::size_t contour = 0; contour < count; ++contour) {
        std::size_t& piece = pieceOfRoot[root[contour]];
        if (piece == count)
            piece = pieces.count++;
        pieces.pieceOfContour[contour] = piece;
    }
    return pieces;
}

PieceFrame pieceFrame(const std::vector<cairo_path_data_t>& piecePath) {
    Box box;
    for (std::size_t index = 0; index < piecePath.size();) {
        const int length = piecePath[index].header.length;
        for (int point = 1; point < length && index + static_cast<std::size_t>(point) < piecePath.size(); ++point)
            box.include(piecePath[index + static_cast<std::size_t>(point)].point.x,
                        piecePath[index + static_cast<std::size_t>(point)].point.y);
        // Advancing by at least one keeps the loop going forward on an element of length 0.
        index += static_cast<std::size_t>(std::max(length, 1));
    }
    PieceFrame frame;
    // False for a path without points, which keeps the default centre (0, 0) and radius 1. A 6 × 8
    // box at the origin gives centre (3, 4) and radius 5; the floor of 1e-3 keeps a single point
    // from causing a division by zero in pieceMove.
    if (box.right >= box.left && box.top >= box.bottom) {
        frame.centreX = (box.left + box.right) * 0.5;
        frame.centreY = (box.bottom + box.top) * 0.5;
        frame.radius = std::max(0.5 * std::hypot(box.right - box.left, box.top - box.bottom), 1e-3);
    }
    return frame;
}

cairo_matrix_t pieceMove(const PageMark::Signs& signs, const PieceFrame& frame, double shift) {
    // A point at distance `radius` from the centre moves by radius × reach = shift / 2. With shift
    // 0.13 and radius 5, reach is 0.013 and that point moves 0.065.
    const double reach = 0.5 * shift / frame.radius;
    const double turn = signs[2] * reach;
    const double size = 1 + signs[3] * reach;
    const double stretch = signs[4] * reach;
    const double shear = signs[5] * reach;
    cairo_matrix_t move;
    cairo_matrix_init_translate(&move, signs[0] * shift + frame.centreX,
                                signs[1] * shift + frame.centreY);
    cairo_matrix_rotate(&move, turn);
    cairo_matrix_scale(&move, size, size);
    // A stretch moves a point (x, y) by e (x, −y), a shear by h (y, x).
    cairo_matrix_t deform;
    cairo_matrix_init(&deform, 1 + stretch, shear, shear, 1 - stretch, 0, 0);
    // Cairo applies the first factor first, and the later translate comes before both. A point is
    // therefore taken relative to the centre, deformed, resized, turned, and put back with the
    // shift added.
    cairo_matrix_multiply(&move, &deform, &move);
    cairo_matrix_translate(&move, -frame.centreX, -frame.centreY);
    return move;
}

std::vector<cairo_path_data_t> movedPath(const cairo_path_t& path, const PathPieces& pieces,
                                         const std::vector<cairo_matrix_t>& moves) {
    std::vector<cairo_path_data_t> data(path.data, path.data + std::max(path.num_data, 0));
    forEachContour(path, [&](std::size_t contour, int first, int end) {
        if (contour >= pieces.pieceOfContour.size())
            return;
        const std::size_t piece = pieces.pieceOfContour[contour];
        // Contours without a piece, or pieces without a matrix, stay where they are.
        if (piece >= moves.size())
            return;
        for (int index = first; index < end; index += path.data[index].header.length)
            for (int point = 1; point < path.data[index].header.length; ++point) {
                cairo_path_data_t& moved = data[static_cast<std::size_t>(index + point)];
                cairo_matrix_transform_point(&moves[piece], &moved.point.x, &moved.point.y);
            }
    });
    return data;
}

std::vector<cairo_path_data_t> pieceOfPath(const cairo_path_t& path, const PathPieces& pieces,
                                           std::size_t piece) {
    std::vector<cairo_path_data_t> data;
    forEachContour(path, [&](std::size_t contour, int first, int end) {
        if (contour < pieces.pieceOfContour.size() && pieces.pieceOfContour[contour] == piece)
            data.insert(data.end(), path.data + first, path.data + end);
    });
    return data;
}

} // namespace quillary
