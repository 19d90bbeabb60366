#include "core/painting/DrawWatermark.h"

#include "core/painting/WatermarkPlacement.h"
#include "core/platform/CairoHandles.h"
#include "core/text/TextOutline.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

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

// The tiled layout's geometry: the grid turned around the canvas centre.
struct TiledGeometry {
    double radians = 0;
    TileGrid grid;
    TileBounds bounds;
};

TiledGeometry tiledGeometry(cairo_t* context, const WatermarkSettings& settings,
                            const TextOutline& tile, double width, double height) {
    const double shorter = std::min(width, height);
    return {watermarkRadians(settings.angle),
            makeTileGrid(width, height, tile.width, tile.height, shorter * settings.spacing),
            tileBounds(context, tile)};
}

// Every tile position of the grid that shows on the canvas, in drawing order.
std::vector<PlanePoint> visibleOrigins(const TiledGeometry& geometry, double width, double height) {
    std::vector<PlanePoint> origins;
    forEachVisibleTile(geometry.grid, width, height, geometry.radians, geometry.bounds,
                       [&](std::int64_t row, std::int64_t column) {
                           origins.push_back(geometry.grid.origin(row, column));
                       });
    return origins;
}

void drawLayered(cairo_t* context, const WatermarkSettings& settings, const TextOutline& tile,
                 const RgbaColour& colour, double width, double height) {
    const TiledGeometry geometry = tiledGeometry(context, settings, tile, width, height);
    cairo_translate(context, width * 0.5, height * 0.5);
    cairo_rotate(context, geometry.radians);
    CairoSurface layer = recordTile(tile, colour);
    for (const PlanePoint& origin : visibleOrigins(geometry, width, height)) {
        if (layer) {
            cairo_set_source_surface(context, layer.get(), origin.x, origin.y);
            cairo_paint(context);
        } else {
            drawTile(context, tile, colour, origin.x, origin.y);
        }
    }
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

// A rectangle in device space.
struct DeviceBox {
    double left = INFINITY;
    double top = INFINITY;
    double right = -INFINITY;
    double bottom = -INFINITY;

    void include(double x, double y) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    bool meets(const DeviceBox& other) const {
        return left <= other.right && other.left <= right && top <= other.bottom &&
               other.top <= bottom;
    }
};

// Where the context's clip lets paint land, in device space.
DeviceBox clipBox(cairo_t* context) {
    cairo_save(context);
    cairo_identity_matrix(context);
    DeviceBox box;
    cairo_clip_extents(context, &box.left, &box.top, &box.right, &box.bottom);
    cairo_restore(context);
    return box;
}

// Antialiasing touches at most the pixels that the outline passes through; two pixels of
// margin also absorb rounding in the transformed corners.
constexpr double inkMargin = 2;

// Whether the tile at `origin` of the current user space can leave ink inside `clip`.
bool reaches(cairo_t* context, const PlanePoint& origin, const TileBounds& bounds,
             const DeviceBox& clip) {
    DeviceBox ink;
    for (double x : {bounds.left, bounds.right}) {
        for (double y : {bounds.bottom, bounds.top}) {
            double deviceX = origin.x + x;
            double deviceY = origin.y + y;
            cairo_user_to_device(context, &deviceX, &deviceY);
            ink.include(deviceX, deviceY);
        }
    }
    ink.left -= inkMargin;
    ink.top -= inkMargin;
    ink.right += inkMargin;
    ink.bottom += inkMargin;
    return ink.meets(clip);
}

// Keeps the caller's path and Cairo state around painting, and clips to the canvas.
template <class Paint>
void withCanvasClip(cairo_t* context, double width, double height, Paint&& paint) {
    // The current path is not part of Cairo's saved state, and clipping consumes it: keep
    // the caller's to put back afterwards.
    CairoPath callerPath(cairo_copy_path(context));
    cairo_new_path(context);
    cairo_save(context);
    cairo_rectangle(context, 0, 0, width, height);
    cairo_clip(context);
    paint();
    cairo_restore(context);
    cairo_new_path(context);
    if (callerPath && callerPath->status == CAIRO_STATUS_SUCCESS)
        cairo_append_path(context, callerPath.get());
}

bool paintsSomething(const WatermarkSettings& settings, double width, double height) {
    return settings.isValid() && std::isfinite(width) && std::isfinite(height) && width > 0 &&
           height > 0;
}

} // namespace

struct WatermarkPainter::Layout {
    bool valid = false;
    WatermarkSettings settings;
    double width = 0;
    double height = 0;
    RgbaColour colour;
    TextOutline tile;
    TiledGeometry geometry;
    std::vector<PlanePoint> origins;
    // Cairo objects must not be used by two threads at once; the colour-glyph bitmap is
    // the only one that every piece shares (the outline path is plain data only read).
    mutable std::mutex imageUse;
};

WatermarkPainter::WatermarkPainter(const WatermarkSettings& settings, double width, double height) {
    auto layout = std::make_unique<Layout>();
    layout->valid = paintsSomething(settings, width, height);
    if (layout->valid) {
        layout->settings = settings;
        layout->width = width;
        layout->height = height;
        layout->colour = {settings.red, settings.green, settings.blue, settings.opacity};
        layout->tile = makeTextOutline(settings.text, layout->colour,
                                       watermarkFontSize(width, height, settings.scale));
        if (settings.layout == WatermarkLayout::tiled) {
            // The bounds of the outline are measured with a scratch context.
            CairoSurface scratch(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
            CairoContext context(cairo_create(scratch.get()));
            layout->geometry = tiledGeometry(context.get(), settings, layout->tile, width, height);
            layout->origins = visibleOrigins(layout->geometry, width, height);
        }
    }
    layout_ = std::move(layout);
}

WatermarkPainter::~WatermarkPainter() = default;

void WatermarkPainter::paint(cairo_t* context) const {
    const Layout& layout = *layout_;
    if (!layout.valid)
        return;
    std::unique_lock<std::mutex> imageLock(layout.imageUse, std::defer_lock);
    if (layout.tile.image)
        imageLock.lock();
    withCanvasClip(context, layout.width, layout.height, [&] {
        if (layout.settings.layout != WatermarkLayout::tiled) {
            drawSingle(context, layout.settings, layout.tile, layout.colour, layout.width,
                       layout.height);
            return;
        }
        const DeviceBox clip = clipBox(context);
        cairo_translate(context, layout.width * 0.5, layout.height * 0.5);
        cairo_rotate(context, layout.geometry.radians);
        for (const PlanePoint& origin : layout.origins) {
            if (reaches(context, origin, layout.geometry.bounds, clip))
                drawTile(context, layout.tile, layout.colour, origin.x, origin.y);
        }
    });
}

void drawWatermark(cairo_t* context, const WatermarkSettings& settings, bool useLayer, double width,
                   double height) {
    if (!paintsSomething(settings, width, height))
        return;
    if (!useLayer || settings.layout != WatermarkLayout::tiled) {
        WatermarkPainter(settings, width, height).paint(context);
        return;
    }
    withCanvasClip(context, width, height, [&] {
        const RgbaColour colour{settings.red, settings.green, settings.blue, settings.opacity};
        const TextOutline tile = makeTextOutline(settings.text, colour,
                                                 watermarkFontSize(width, height, settings.scale));
        drawLayered(context, settings, tile, colour, width, height);
    });
}

} // namespace quillary
