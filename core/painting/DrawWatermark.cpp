#include "core/painting/DrawWatermark.h"

#include "core/marks/PageMark.h"
#include "core/painting/WatermarkLogo.h"
#include "core/painting/WatermarkPlacement.h"
#include "core/platform/CairoHandles.h"
#include "core/text/TextOutline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace quillary {

namespace {

// One copy of the watermark in its box (0, 0)–(width, height), y up: the outlines of the
// text, or the logo filling the box.
struct Tile {
    TextOutline text;
    std::shared_ptr<const WatermarkLogo> logo;
    double width = 0;
    double height = 0;
    double fontSize = 0;
};

// The tile for a `width` × `height` canvas: the text at the font size, or the logo that wide.
Tile makeTile(const WatermarkSettings& settings, const RgbaColour& colour, double width,
              double height) {
    Tile tile;
    const double size = watermarkFontSize(width, height, settings.scale);
    tile.fontSize = size;
    if (settings.logo) {
        tile.logo = settings.logo;
        tile.width = size;
        tile.height = size * settings.logo->height() / settings.logo->width();
    } else {
        tile.text = makeTextOutline(settings.text, colour, size);
        tile.width = tile.text.width;
        tile.height = tile.text.height;
    }
    return tile;
}

// The logo as bitmaps at the pixel sizes it has been painted at, each made once: every copy
// of a tiled logo, and every strip of a canvas, share one.
class LogoBitmaps {
public:
    // The bitmap of `logo` at `pixelWidth` × `pixelHeight`; null when it cannot be made. It
    // lives as long as this object and is only read: wrap it in a surface of your own.
    cairo_surface_t* at(const WatermarkLogo& logo, int pixelWidth, int pixelHeight) const {
        const std::lock_guard lock(making_);
        auto [entry, isNew] = made_.try_emplace(std::make_pair(pixelWidth, pixelHeight));
        if (isNew)
            entry->second = logo.bitmap(pixelWidth, pixelHeight);
        return entry->second.get();
    }

private:
    mutable std::mutex making_;
    mutable std::map<std::pair<int, int>, CairoSurface> made_;
};

// A bitmap larger than this on a side is not made; the logo is then drawn from its own image.
constexpr double largestLogoBitmap = 16384;

// Paints the logo tile at the current user space's origin, its alpha times `opacity`. On a
// bitmap surface it is resampled once to the very pixel size it covers (with `bitmaps`); on
// any other surface it is drawn from the logo itself (paths for an SVG), grouped so that the
// opacity applies to the whole logo.
void drawLogo(cairo_t* context, const Tile& tile, double opacity, const LogoBitmaps* bitmaps) {
    if (bitmaps != nullptr &&
        cairo_surface_get_type(cairo_get_group_target(context)) == CAIRO_SURFACE_TYPE_IMAGE) {
        cairo_matrix_t toDevice;
        cairo_get_matrix(context, &toDevice);
        const double pixelsPerUnit =
            std::sqrt(std::abs(toDevice.xx * toDevice.yy - toDevice.xy * toDevice.yx));
        const double pixelWidth = std::max(1.0, std::round(tile.width * pixelsPerUnit));
        const double pixelHeight = std::max(1.0, std::round(tile.height * pixelsPerUnit));
        cairo_surface_t* shared =
            pixelWidth <= largestLogoBitmap && pixelHeight <= largestLogoBitmap
                ? bitmaps->at(*tile.logo, static_cast<int>(pixelWidth),
                              static_cast<int>(pixelHeight))
                : nullptr;
        if (shared != nullptr) {
            // Cairo may change a source surface while it draws with it; this view is used by
            // this call alone.
            CairoSurface view(cairo_image_surface_create_for_data(
                cairo_image_surface_get_data(shared), CAIRO_FORMAT_ARGB32,
                static_cast<int>(pixelWidth), static_cast<int>(pixelHeight),
                cairo_image_surface_get_stride(shared)));
            CairoPattern pattern(cairo_pattern_create_for_surface(view.get()));
            cairo_matrix_t toPixels;
            cairo_matrix_init(&toPixels, pixelWidth / tile.width, 0, 0, -pixelHeight / tile.height,
                              0, pixelHeight);
            cairo_pattern_set_matrix(pattern.get(), &toPixels);
            cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_GOOD);
            cairo_set_source(context, pattern.get());
            cairo_paint_with_alpha(context, opacity);
            return;
        }
    }
    cairo_push_group(context);
    tile.logo->drawVector(context, tile.width, tile.height);
    cairo_pop_group_to_source(context);
    cairo_paint_with_alpha(context, opacity);
}

// Fills the tile with its lower-left corner at (x, y) of the current user space (y up).
void drawTile(cairo_t* context, const Tile& tile, const RgbaColour& colour, double x, double y,
              const LogoBitmaps* bitmaps) {
    cairo_save(context);
    cairo_translate(context, x, y);
    if (tile.logo) {
        drawLogo(context, tile, colour.alpha, bitmaps);
    } else if (tile.text.image) {
        // The bitmap's rows run top first; map the box (0, 0)–(o, t), y up, onto it.
        const auto pixelWidth = cairo_image_surface_get_width(tile.text.image.get());
        const auto pixelHeight = cairo_image_surface_get_height(tile.text.image.get());
        CairoPattern pattern(cairo_pattern_create_for_surface(tile.text.image.get()));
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
        cairo_append_path(context, tile.text.path.get());
        cairo_set_source_rgba(context, colour.red, colour.green, colour.blue, colour.alpha);
        cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);
        cairo_fill(context);
    }
    cairo_restore(context);
}

// How far the tile's drawing reaches: its box, and the outlines where glyph ink sticks
// out of it. Bitmaps and logos are drawn into the box only.
TileBounds tileBounds(cairo_t* context, const Tile& tile) {
    TileBounds bounds{0, 0, tile.width, tile.height};
    if (tile.logo || tile.text.image || tile.text.path->num_data == 0)
        return bounds;
    cairo_save(context);
    cairo_identity_matrix(context);
    cairo_new_path(context);
    cairo_append_path(context, tile.text.path.get());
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
CairoSurface recordTile(const Tile& tile, const RgbaColour& colour) {
    const cairo_rectangle_t extents{0, 0, tile.width, tile.height};
    CairoSurface layer(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
    if (cairo_surface_status(layer.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    CairoContext layerContext(cairo_create(layer.get()));
    drawTile(layerContext.get(), tile, colour, 0, 0, nullptr);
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

TiledGeometry tiledGeometry(cairo_t* context, const WatermarkSettings& settings, const Tile& tile,
                            double width, double height) {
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

void drawLayered(cairo_t* context, const WatermarkSettings& settings, const Tile& tile,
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
            drawTile(context, tile, colour, origin.x, origin.y, nullptr);
        }
    }
}

void drawSingle(cairo_t* context, const WatermarkSettings& settings, const Tile& tile,
                const RgbaColour& colour, double width, double height, const LogoBitmaps* bitmaps) {
    const double radians = watermarkRadians(settings.angle);
    const SinglePlacement placement =
        placeSingle(width, height, tile.width, tile.height, radians, settings.x, settings.y);
    cairo_save(context);
    cairo_translate(context, placement.centre.x, placement.centre.y);
    cairo_rotate(context, radians);
    cairo_scale(context, placement.scale, placement.scale);
    drawTile(context, tile, colour, -tile.width * 0.5, -tile.height * 0.5, bitmaps);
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

// Calls visit(index, x, y) for every copy of the tile that the layout draws, in drawing
// order, with the context's user space turned (and scaled) as that copy is drawn and (x, y)
// its lower-left corner there. The context's state is as it was on return.
template <class Visit>
void forEachTilePlace(cairo_t* context, const WatermarkSettings& settings, const Tile& tile,
                      double width, double height, Visit&& visit) {
    cairo_save(context);
    if (settings.layout == WatermarkLayout::tiled) {
        const TiledGeometry geometry = tiledGeometry(context, settings, tile, width, height);
        cairo_translate(context, width * 0.5, height * 0.5);
        cairo_rotate(context, geometry.radians);
        std::size_t index = 0;
        for (const PlanePoint& origin : visibleOrigins(geometry, width, height))
            visit(index++, origin.x, origin.y);
    } else {
        const double radians = watermarkRadians(settings.angle);
        const SinglePlacement placement =
            placeSingle(width, height, tile.width, tile.height, radians, settings.x, settings.y);
        cairo_translate(context, placement.centre.x, placement.centre.y);
        cairo_rotate(context, radians);
        cairo_scale(context, placement.scale, placement.scale);
        visit(std::size_t{0}, -tile.width * 0.5, -tile.height * 0.5);
    }
    cairo_restore(context);
}

// Whether the tile is text drawn from its outlines: the only kind the page mark moves.
bool isOutlineText(const Tile& tile) {
    return !tile.logo && !tile.text.image && tile.text.path && tile.text.path->num_data > 0;
}

// The forms of a tile's glyph pieces: pieces of one shape (the two "n"s of a word) share one
// form, recorded once and painted at each one's offset from it, so that a copy carries one
// object per shape rather than per piece.
struct PieceForms {
    std::vector<CairoSurface> forms;
    std::vector<std::size_t> formOfPiece;
    std::vector<std::array<double, 2>> offsetOfPiece;

    // Whether every form could be made.
    bool whole() const {
        return std::all_of(forms.begin(), forms.end(),
                           [](const CairoSurface& form) { return bool(form); });
    }
};

// Each glyph shape of the tile recorded once, filled opaque in the colour, in the tile's
// space: on a PDF surface every paint of one refers to one form object. A form is null
// when its recording cannot be made.
PieceForms recordPieces(const cairo_path_t& path, const PathPieces& pieces,
                        const RgbaColour& colour) {
    PieceForms result;
    // A shape is the piece's elements, its points taken from its first one, to a
    // hundred-thousandth of a unit.
    std::map<std::vector<long long>, std::size_t> formOfShape;
    std::vector<std::array<double, 2>> originOfForm;
    CairoSurface scratch(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
    CairoContext measure(cairo_create(scratch.get()));
    for (std::size_t piece = 0; piece < pieces.count; ++piece) {
        std::vector<cairo_path_data_t> data = pieceOfPath(path, pieces, piece);
        std::array<double, 2> origin{0, 0};
        std::vector<long long> shape;
        bool first = true;
        for (std::size_t index = 0; index < data.size();
             index += static_cast<std::size_t>(std::max(data[index].header.length, 1))) {
            shape.push_back(data[index].header.type);
            for (int point = 1; point < data[index].header.length; ++point) {
                const cairo_path_data_t& at = data[index + static_cast<std::size_t>(point)];
                if (first) {
                    origin = {at.point.x, at.point.y};
                    first = false;
                }
                shape.push_back(std::llround((at.point.x - origin[0]) * 1e5));
                shape.push_back(std::llround((at.point.y - origin[1]) * 1e5));
            }
        }
        auto [known, isNew] = formOfShape.try_emplace(std::move(shape), result.forms.size());
        result.formOfPiece.push_back(known->second);
        if (!isNew) {
            const std::array<double, 2>& from = originOfForm[known->second];
            result.offsetOfPiece.push_back({origin[0] - from[0], origin[1] - from[1]});
            continue;
        }
        result.offsetOfPiece.push_back({0, 0});
        originOfForm.push_back(origin);
        const cairo_path_t view{CAIRO_STATUS_SUCCESS, data.data(), static_cast<int>(data.size())};
        cairo_new_path(measure.get());
        cairo_append_path(measure.get(), &view);
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_path_extents(measure.get(), &x1, &y1, &x2, &y2);
        // A unit of margin: the extents of curves are those of their points.
        const cairo_rectangle_t extents{x1 - 1, y1 - 1, x2 - x1 + 2, y2 - y1 + 2};
        CairoSurface form(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
        if (cairo_surface_status(form.get()) == CAIRO_STATUS_SUCCESS) {
            CairoContext draw(cairo_create(form.get()));
            cairo_append_path(draw.get(), &view);
            cairo_set_source_rgb(draw.get(), colour.red, colour.green, colour.blue);
            cairo_set_fill_rule(draw.get(), CAIRO_FILL_RULE_WINDING);
            cairo_fill(draw.get());
            if (cairo_status(draw.get()) != CAIRO_STATUS_SUCCESS)
                form.reset();
        } else {
            form.reset();
        }
        result.forms.push_back(std::move(form));
    }
    return result;
}

// Every copy of the outline text, each glyph piece moved by the mark. With `useForms` (a
// PDF page) each piece is stored once and every copy paints the pieces it needs, all in
// one group painted with the opacity, so that it applies to each copy as a whole, as one
// fill of its outline would (copies never overlap: tiles keep a gap): the page grows by a
// reference per piece rather than by an outline per copy, and by one group rather than one
// per copy. Without, each copy is filled from its moved outline.
void drawMarked(cairo_t* context, const WatermarkSettings& settings, const Tile& tile,
                const RgbaColour& colour, double width, double height, const PageMark& mark,
                bool useForms) {
    const cairo_path_t& path = *tile.text.path;
    const PathPieces pieces = splitIntoPieces(path);
    const double shift = PageMark::shiftPerEmFor(settings.layout) * tile.fontSize;
    std::vector<PieceFrame> frames;
    for (std::size_t piece = 0; piece < pieces.count; ++piece)
        frames.push_back(pieceFrame(pieceOfPath(path, pieces, piece)));
    std::vector<cairo_matrix_t> moves(pieces.count);
    PieceForms forms;
    if (useForms)
        forms = recordPieces(path, pieces, colour);
    const bool formed = useForms && forms.whole();
    cairo_set_source_rgba(context, colour.red, colour.green, colour.blue, colour.alpha);
    cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);
    const DeviceBox clip = clipBox(context);
    std::vector<bool> shows(pieces.count);
    if (formed)
        cairo_push_group(context);
    forEachTilePlace(context, settings, tile, width, height, [&](std::size_t index, double x, double y) {
        for (std::size_t piece = 0; piece < pieces.count; ++piece)
            moves[piece] = pieceMove(mark.signs(index, piece), frames[piece], shift);
        cairo_save(context);
        cairo_translate(context, x, y);
        if (formed) {
            // A piece wholly off the canvas is left out: nothing would show it.
            for (std::size_t piece = 0; piece < pieces.count; ++piece) {
                const PieceFrame& frame = frames[piece];
                const double reach = frame.radius + 2 * shift;
                const TileBounds bounds{frame.centreX - reach, frame.centreY - reach,
                                        frame.centreX + reach, frame.centreY + reach};
                shows[piece] = reaches(context, {0, 0}, bounds, clip);
            }
            for (std::size_t piece = 0; piece < pieces.count; ++piece) {
                if (!shows[piece])
                    continue;
                cairo_save(context);
                cairo_transform(context, &moves[piece]);
                const std::array<double, 2>& offset = forms.offsetOfPiece[piece];
                cairo_set_source_surface(context, forms.forms[forms.formOfPiece[piece]].get(),
                                         offset[0], offset[1]);
                cairo_paint(context);
                cairo_restore(context);
            }
        } else {
            std::vector<cairo_path_data_t> moved = movedPath(path, pieces, moves);
            const cairo_path_t view{CAIRO_STATUS_SUCCESS, moved.data(),
                                    static_cast<int>(moved.size())};
            cairo_new_path(context);
            cairo_append_path(context, &view);
            cairo_fill(context);
        }
        cairo_restore(context);
    });
    if (formed) {
        cairo_pop_group_to_source(context);
        cairo_paint_with_alpha(context, colour.alpha);
    }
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
    Tile tile;
    LogoBitmaps logoBitmaps;
    TiledGeometry geometry;
    std::vector<PlanePoint> origins;
    // Cairo objects must not be used by two threads at once; the colour-glyph bitmap is
    // the only one that every piece shares (the outline path is plain data only read, and
    // each piece wraps the logo's bitmap in a surface of its own).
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
        layout->tile = makeTile(settings, layout->colour, width, height);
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
    if (layout.tile.text.image)
        imageLock.lock();
    withCanvasClip(context, layout.width, layout.height, [&] {
        if (layout.settings.layout != WatermarkLayout::tiled) {
            drawSingle(context, layout.settings, layout.tile, layout.colour, layout.width,
                       layout.height, &layout.logoBitmaps);
            return;
        }
        const DeviceBox clip = clipBox(context);
        cairo_translate(context, layout.width * 0.5, layout.height * 0.5);
        cairo_rotate(context, layout.geometry.radians);
        for (const PlanePoint& origin : layout.origins) {
            if (reaches(context, origin, layout.geometry.bounds, clip))
                drawTile(context, layout.tile, layout.colour, origin.x, origin.y,
                         &layout.logoBitmaps);
        }
    });
}

void drawWatermark(cairo_t* context, const WatermarkSettings& settings, bool useLayer, double width,
                   double height, const PageMark* mark) {
    if (!paintsSomething(settings, width, height))
        return;
    if (mark != nullptr && !settings.logo) {
        const RgbaColour colour{settings.red, settings.green, settings.blue, settings.opacity};
        Tile tile = makeTile(settings, colour, width, height);
        if (isOutlineText(tile)) {
            withCanvasClip(context, width, height, [&] {
                drawMarked(context, settings, tile, colour, width, height, *mark, useLayer);
            });
            return;
        }
    }
    if (!useLayer || settings.layout != WatermarkLayout::tiled) {
        WatermarkPainter(settings, width, height).paint(context);
        return;
    }
    withCanvasClip(context, width, height, [&] {
        const RgbaColour colour{settings.red, settings.green, settings.blue, settings.opacity};
        drawLayered(context, settings, makeTile(settings, colour, width, height), colour, width,
                    height);
    });
}

std::vector<WatermarkPiece> watermarkPieces(cairo_t* context, const WatermarkSettings& settings,
                                            double width, double height) {
    std::vector<WatermarkPiece> result;
    if (!paintsSomething(settings, width, height) || settings.logo)
        return result;
    const RgbaColour colour{settings.red, settings.green, settings.blue, settings.opacity};
    const Tile tile = makeTile(settings, colour, width, height);
    if (!isOutlineText(tile))
        return result;
    const cairo_path_t& path = *tile.text.path;
    const PathPieces pieces = splitIntoPieces(path);
    std::vector<std::vector<cairo_path_data_t>> piecePaths;
    for (std::size_t piece = 0; piece < pieces.count; ++piece)
        piecePaths.push_back(pieceOfPath(path, pieces, piece));
    forEachTilePlace(context, settings, tile, width, height, [&](std::size_t index, double x, double y) {
        cairo_save(context);
        cairo_translate(context, x, y);
        cairo_matrix_t toDevice;
        cairo_get_matrix(context, &toDevice);
        cairo_restore(context);
        for (std::size_t piece = 0; piece < pieces.count; ++piece)
            result.push_back({index, piece, piecePaths[piece], toDevice});
    });
    return result;
}

} // namespace quillary
