#pragma once

#include <cairo.h>

namespace quillary {

/// Turns the user space of `context` into the canvas space the watermark code draws in:
/// origin at the bottom-left corner of a canvas `height` units tall, y pointing up, angles
/// counter-clockwise. Cairo's own space has y pointing down; call this once per surface
/// (per page for PDF), right after creating the context, before drawing anything.
/// Afterwards a point (x, y) lands on row height − y of the picture as it is seen, so an
/// image written out top row first shows y = 0 at its bottom edge.
inline void useUpwardYAxis(cairo_t* context, double height) {
    cairo_translate(context, 0, height);
    cairo_scale(context, 1, -1);
}

} // namespace quillary
