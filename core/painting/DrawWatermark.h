#pragma once

#include "core/model/WatermarkSettings.h"

#include <cairo.h>

namespace quillary {

/// Paints the watermark of `settings` onto one canvas of `width` × `height` units (pixels
/// for bitmaps, points for PDF pages).
///
/// `context`'s current user space must map the canvas to the rectangle (0, 0)–(width,
/// height) with y pointing up: Cairo's space points down, so set that up once per surface
/// (or page) with useUpwardYAxis() from core/platform/CanvasSpace.h, plus any page turn.
///
/// `tiled` fills the whole canvas with copies on a grid turned by the angle; `single` places
/// one copy, shrunk to fit inside a margin of 3.5 % of the shorter side, by `x` and `y`.
/// With `useLayer` a tiled watermark's tile is drawn once and repeated, so a PDF surface
/// stores it once however many copies it shows (pass it for PDF pages; bitmaps are faster
/// without). Nothing is painted outside the canvas.
///
/// Draws nothing, leaving the surface untouched, when `settings.isValid()` is false or the
/// canvas is empty (a width or height that is not a positive finite number). Reports no
/// error. On return the context's transform, clip, source, fill rule and current path are
/// as they were before the call. The surface must not be used by another thread meanwhile.
void drawWatermark(cairo_t* context, const WatermarkSettings& settings, bool useLayer, double width,
                   double height);

} // namespace quillary
