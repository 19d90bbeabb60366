#pragma once

// Small helpers for tests that inspect Cairo paths and bitmaps.

#include "core/platform/CairoHandles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quillary::test {

struct Box {
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;
    bool empty() const { return right <= left || top <= bottom; }
    double centreX() const { return (left + right) / 2; }
};

/// The box round every point of `path` (or of one piece of it), control points included,
/// in full precision. Fonts put the extreme points of their curves on the curve, so this
/// is the ink's box.
inline Box pathExtents(const cairo_path_t* path) {
    Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (int index = 0; index < path->num_data; index += path->data[index].header.length)
        for (int point = 1; point < path->data[index].header.length; ++point) {
            const auto& p = path->data[index + point].point;
            box = {std::min(box.left, p.x), std::min(box.bottom, p.y), std::max(box.right, p.x),
                   std::max(box.top, p.y)};
        }
    return box;
}

/// The extents of every closed piece (sub-path) of `path`, in order.
inline std::vector<Box> subpathExtents(const cairo_path_t* path) {
    std::vector<Box> boxes;
    std::vector<cairo_path_data_t> piece;
    auto flush = [&] {
        if (piece.size() <= 2) // nothing, or a lone move
            return;
        cairo_path_t part{CAIRO_STATUS_SUCCESS, piece.data(), static_cast<int>(piece.size())};
        boxes.push_back(pathExtents(&part));
        piece.clear();
    };
    for (int index = 0; index < path->num_data; index += path->data[index].header.length) {
        const cairo_path_data_t* element = &path->data[index];
        if (element->header.type == CAIRO_PATH_MOVE_TO)
            flush();
        piece.insert(piece.end(), element, element + element->header.length);
    }
    flush();
    return boxes;
}

/// One pixel of an ARGB32 surface, unpacked (premultiplied, as stored).
struct Pixel {
    int alpha = 0;
    int red = 0;
    int green = 0;
    int blue = 0;
};

inline Pixel pixelAt(cairo_surface_t* surface, int column, int row) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::uint32_t value = 0;
    std::copy_n(data + row * stride + column * 4, 4, reinterpret_cast<unsigned char*>(&value));
    return {static_cast<int>(value >> 24), static_cast<int>((value >> 16) & 0xFF),
            static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF)};
}

/// Columns and rows (top row 0) of the pixels whose alpha exceeds `threshold` within the
/// window [left, right) × [top, bottom); empty when there are none.
struct PixelBox {
    int left = 0;
    int top = 0;
    int right = -1; // inclusive
    int bottom = -1;
    bool empty() const { return right < left; }
};

inline PixelBox inkBox(cairo_surface_t* surface, int threshold, int left, int top, int right,
                       int bottom) {
    PixelBox box{right, bottom, left - 1, top - 1};
    for (int row = top; row < bottom; ++row)
        for (int column = left; column < right; ++column)
            if (pixelAt(surface, column, row).alpha > threshold) {
                box.left = std::min(box.left, column);
                box.right = std::max(box.right, column);
                box.top = std::min(box.top, row);
                box.bottom = std::max(box.bottom, row);
            }
    if (box.right < box.left)
        return PixelBox{};
    return box;
}

inline PixelBox inkBox(cairo_surface_t* surface, int threshold = 0) {
    return inkBox(surface, threshold, 0, 0, cairo_image_surface_get_width(surface),
                  cairo_image_surface_get_height(surface));
}

} // namespace quillary::test
