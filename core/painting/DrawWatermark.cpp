#include "core/painting/DrawWatermark.h"

#include "core/painting/WatermarkPlacement.h"
#include "core/platform/CairoHandles.h"
#include "core/text/TextOutline.h"

#include <algorithm>
#include <cmath>

namespace quillary {

namespace {

// Fills the tile with its lower-left corner at (x, y) of the current user space (y up).
void drawTile(cairo_t* context, const TextOutline& tile, const RgbaColour& colour, double x,
              double y) {
    cairo_save(context);
    cairo_translate(context, x, y);
    if (tile.image) {
        // The bitmap's rows run top first; map the box (0, 0)–(o, t), y up, onto it.
        const auto pixelWidth = cairo_image_surface_get_width(tile.image.get());
        const auto pixelHeight = cairo_image_surface_get_height(tile.image.get());
        CairoPattern pattern(cairo_pattern_create_for_surface(tile.image.get()));
        cairo_matrix_t toPixels;
        cairo_matrix_init(&toPixels, pixelWidth / tile.width, 0, 0, -pixelHeight / tile.height, 0,
                          pixelHeight);
        cairo_pattern_set_matrix(pattern.get(), &toPixels);
        cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_GOOD);
        cairo_set_source(context, pattern.get());
        cairo_rectangle(context, 0, 0, tile.width, tile.height);
        cairo_fill(context);
    } else {
        cairo_new_path(context);
        cairo_append_path(context, tile.path.get());
        cairo_set_source_rgba(context, colour.red, colour.green, colour.blue, colour.alpha);
        cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);
        cairo_fill(context);
    }
    cairo_restore(context);
}

// How far the tile's drawing reaches: its box, and the outlines where glyph ink sticks
// out of it. The bitmap is drawn into the box only.
TileBounds tileBounds(cairo_t* context, const TextOutline& tile) {
    TileBounds bounds{0, 0, tile.width, tile.height};
    if (tile.image || tile.path->num_data == 0)
        return bounds;
    cairo_save(context);
    cairo_identity_matrix(context);
    cairo_new_path(context);
    cairo_append_path(context, tile.path.get());
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_path_extents(context, &x1, &y1, &x2, &y2);
    cairo_new_path(context);
    cairo_restore(context);
    return {std::min(bounds.left, x1), std::min(bounds.bottom, y1), std::max(bounds.right, x2),
            std::max(bounds.top, y2)};
}

// The tile recorded once, for repeating: on a PDF surface every paint of it refers to one
// form object. The recording's extents are exactly the tile box, in the same y-up units
// as the canvas. Null when the surface cannot be made.
CairoSurface recordTile(const TextOutline& tile, const RgbaColour& colour) {
    const cairo_rectangle_t extents{0, 0, tile.width, tile.height};
    CairoSurface layer(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
    if (cairo_surface_status(layer.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    CairoContext layerContext(cairo_create(layer.get()));
    drawTile(layerContext.get(), tile, colour, 0, 0);
    if (cairo_status(layerContext.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    return layer;
}

void drawTiled(cairo_t* context, const WatermarkSettings& settings, const TextOutline& tile,
               const RgbaColour& colour, bool useLayer, double width, double height) {
    const double shorter = std::min(width, height);
    const double radians = watermarkRadians(settings.angle);
    const TileGrid grid =
        makeTileGrid(width, height, tile.width, tile.height, shorter * settings.spacing);
    const TileBounds bounds = tileBounds(context, tile);

    cairo_translate(context, width * 0.5, height * 0.5);
    cairo_rotate(context, radians);

    CairoSurface layer = useLayer ? recordTile(tile, colour) : nullptr;
    forEachVisibleTile(grid, width, height, radians, bounds,
                       [&](std::int64_t row, std::int64_t column) {
                           const PlanePoint origin = grid.origin(row, column);
                           if (layer) {
                               cairo_set_source_surface(context, layer.get(), origin.x, origin.y);
                               cairo_paint(context);
                           } else {
                               drawTile(context, tile, colour, origin.x, origin.y);
                           }
                       });
}

void drawSingle(cairo_t* context, const WatermarkSettings& settings, const TextOutline& tile,
                const RgbaColour& colour, double width, double height) {
    const double radians = watermarkRadians(settings.angle);
    const SinglePlacement placement =
        placeSingle(width, height, tile.width, tile.height, radians, settings.x, settings.y);
    cairo_save(context);
    cairo_translate(context, placement.centre.x, placement.centre.y);
    cairo_rotate(context, radians);
    cairo_scale(context, placement.scale, placement.scale);
    drawTile(context, tile, colour, -tile.width * 0.5, -tile.height * 0.5);
    cairo_restore(context);
}

} // namespace

void drawWatermark(cairo_t* context, const WatermarkSettings& settings, bool useLayer, double width,
                   double height) {
    if (!settings.isValid() || !std::isfinite(width) || !std::isfinite(height) || !(width > 0) ||
        !(height > 0))
        return;

    // The current path is not part of Cairo's saved state, and clipping consumes it: keep
    // the caller's to put back afterwards.
    CairoPath callerPath(cairo_copy_path(context));
    cairo_new_path(context);
    cairo_save(context);
    cairo_rectangle(context, 0, 0, width, height);
    cairo_clip(context);

    const RgbaColour colour{settings.red, settings.green, settings.blue, settings.opacity};
    const TextOutline tile =
        makeTextOutline(settings.text, colour, watermarkFontSize(width, height, settings.scale));
    if (settings.layout == WatermarkLayout::tiled)
        drawTiled(context, settings, tile, colour, useLayer, width, height);
    else
        drawSingle(context, settings, tile, colour, width, height);

    cairo_restore(context);
    cairo_new_path(context);
    if (callerPath && callerPath->status == CAIRO_STATUS_SUCCESS)
        cairo_append_path(context, callerPath.get());
}

} // namespace quillary
