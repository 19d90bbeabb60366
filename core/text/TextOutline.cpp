#include "core/text/TextOutline.h"

#include "core/text/WatermarkFont.h"

#include <algorithm>
#include <cmath>
#include <pango/pangocairo.h>

namespace quillary {

namespace {

// Every text is laid out and outlined at this size and the result scaled to the requested
// one in double precision. Outlines then keep the same precision relative to the em at every
// size (FreeType and Cairo round outline points to fixed fractions of a device unit, which
// at a small font size would be coarse), Pango's integer units cannot overflow for huge
// sizes, and fontconfig never picks a different face for a different size: one text gives
// the same shapes on a thumbnail and on a large scan.
constexpr double layoutSize = 256.0;

double fromPango(int units) {
    return static_cast<double>(units) / PANGO_SCALE;
}

// One line laid out at layoutSize, with the measures the box is built from.
struct LaidOutLine {
    GObjectHandle<PangoLayout> layout;
    PangoLayoutLine* line = nullptr; // owned by `layout`
    double width = 0;                // typographic width
    double height = 0;               // ascent + descent (+ leading) as the layout reports
    double descent = 0;
    double left = 0; // where the line's logical box starts, relative to its origin
};

LaidOutLine layOutLine(PangoContext* context, const PangoFontDescription* font,
                       std::string_view text) {
    LaidOutLine result;
    result.layout.reset(pango_layout_new(context));
    pango_layout_set_font_description(result.layout.get(), font);
    pango_layout_set_single_paragraph_mode(result.layout.get(), TRUE);
    pango_layout_set_text(result.layout.get(), text.data(), static_cast<int>(text.size()));
    result.line = pango_layout_get_line_readonly(result.layout.get(), 0);
    PangoRectangle logical{};
    pango_layout_line_get_extents(result.line, nullptr, &logical);
    result.width = text.empty() ? 0 : fromPango(logical.width);
    result.height = fromPango(logical.height);
    result.descent = fromPango(logical.y + logical.height);
    result.left = fromPango(logical.x);
    return result;
}

bool anyColourRun(const LaidOutLine& line) {
    for (GSList* item = line.line->runs; item; item = item->next)
        if (hasColourGlyphs(static_cast<PangoGlyphItem*>(item->data)->item->analysis.font))
            return true;
    return false;
}

// A context that only collects paths. Its target is an unbounded recording surface: Pango
// leaves out every glyph that lies outside the target's clip, so on a small scratch surface
// a line longer than about ten em would lose its end.
CairoContext makePathContext() {
    CairoSurface unbounded(cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr));
    return CairoContext(cairo_create(unbounded.get()));
}

// Calls `draw(run, glyphs, x, y)` for every run of one line whose baseline origin is at
// (x, y) in layout space (y down), in visual order: the run, its glyphs that have outlines
// and the run's own origin. Pango has already put the runs in visual order and the glyphs of
// a right-to-left run right to left, so the runs are simply laid side by side.
template <typename Draw>
void forEachRunOutline(const LaidOutLine& line, double x, double y, Draw&& draw) {
    double runX = x;
    for (GSList* item = line.line->runs; item; item = item->next) {
        auto* run = static_cast<PangoGlyphItem*>(item->data);
        PangoGlyphStringHandle glyphs = outlineGlyphsOnly(run->item->analysis.font, run->glyphs);
        draw(*run, *glyphs, runX, y - fromPango(run->y_offset));
        runX += fromPango(pango_glyph_string_get_width(run->glyphs));
    }
}

// Adds the outlines of one line to the path of `context`, whose user space is the layout
// space (y down) with the baseline origin at (x, y).
void appendLineOutlines(cairo_t* context, const LaidOutLine& line, double x, double y) {
    forEachRunOutline(
        line, x, y, [&](PangoGlyphItem& run, PangoGlyphString& glyphs, double runX, double runY) {
            const bool drawable = std::any_of(
                glyphs.glyphs, glyphs.glyphs + glyphs.num_glyphs,
                [](const PangoGlyphInfo& glyph) { return glyph.glyph != PANGO_GLYPH_EMPTY; });
            if (drawable) {
                cairo_move_to(context, runX, runY);
                pango_cairo_glyph_string_path(context, run.item->analysis.font, &glyphs);
            }
        });
}

} // namespace

std::vector<std::string_view> splitWatermarkLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        const auto byte = static_cast<unsigned char>(text[index]);
        std::size_t length = 0;
        if (byte >= 0x0A && byte <= 0x0D)
            length = 1;
        else if (byte == 0xC2 && index + 1 < text.size() &&
                 static_cast<unsigned char>(text[index + 1]) == 0x85)
            length = 2; // U+0085
        else if (byte == 0xE2 && index + 2 < text.size() &&
                 static_cast<unsigned char>(text[index + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[index + 2]) & 0xFE) == 0xA8)
            length = 3; // U+2028, U+2029
        if (length == 0) {
            ++index;
            continue;
        }
        lines.push_back(text.substr(start, index - start));
        index += length;
        start = index;
    }
    lines.push_back(text.substr(start));
    return lines;
}

TextOutline makeTextOutline(std::string_view text, const RgbaColour& colour, double fontSize) {
    TextOutline outline;
    CairoContext pathContext = makePathContext();
    if (!std::isfinite(fontSize) || !(fontSize > 0)) {
        outline.path.reset(cairo_copy_path(pathContext.get()));
        return outline;
    }

    // Pango needs well-formed UTF-8; this also turns NUL characters into U+FFFD.
    GMemoryHandle<char> valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    const std::string_view clean(valid.get());
    auto context = makeWatermarkContext(clean);
    auto font = makeWatermarkFont(clean, layoutSize);
    const double factor = fontSize / layoutSize;

    // The font's own line height and descent: those of the first face of the family list.
    double fontLineHeight = 0;
    double fontDescent = 0;
    const PangoFontDescriptionHandle primaryFont = makePrimaryWatermarkFont(layoutSize);
    if (GObjectHandle<PangoFont> primary{
            pango_context_load_font(context.get(), primaryFont.get())}) {
        PangoFontMetricsHandle metrics(pango_font_get_metrics(primary.get(), nullptr));
        const double ascent = fromPango(pango_font_metrics_get_ascent(metrics.get()));
        fontDescent = fromPango(pango_font_metrics_get_descent(metrics.get()));
        // The metrics' height is ascent + descent + line gap; a font without a line gap
        // may report 0.
        fontLineHeight =
            std::max(fromPango(pango_font_metrics_get_height(metrics.get())), ascent + fontDescent);
    }

    std::vector<LaidOutLine> lines;
    double widest = 0;
    double tallest = 0;
    double deepest = 0;
    bool colourGlyphs = false;
    for (std::string_view lineText : splitWatermarkLines(clean)) {
        lines.push_back(layOutLine(context.get(), font.get(), lineText));
        LaidOutLine& line = lines.back();
        if (lineText.empty()) {
            // An empty line takes the font's own height; Pango would measure it in
            // whichever face its fallback list happens to start with.
            line.height = fontLineHeight;
            line.descent = fontDescent;
        }
        widest = std::max(widest, line.width);
        tallest = std::max(tallest, line.height);
        deepest = std::max(deepest, line.descent);
        colourGlyphs = colourGlyphs || anyColourRun(line);
    }

    const auto count = static_cast<double>(lines.size());
    outline.linePitch = std::max(fontLineHeight, tallest) * factor;
    outline.baselineOffset = std::max(fontDescent, deepest) * factor;
    outline.width = std::max(std::ceil(widest * factor) + 4, 4.0);
    outline.height = std::ceil(outline.linePitch * count) + 4;

    // Baseline origin of line `index` in layout units, y down from the box's top edge.
    auto originX = [&](const LaidOutLine& line) {
        return (outline.width - line.width * factor) * 0.5 / factor - line.left;
    };
    auto originY = [&](std::size_t index) {
        const double fromBottom = outline.baselineOffset +
                                  outline.linePitch * (count - 1 - static_cast<double>(index)) + 2;
        return (outline.height - fromBottom) / factor;
    };

    // The outlines are made in layout units with y down, then every point is moved into
    // the box's y-up space at the requested size.
    for (std::size_t index = 0; index < lines.size(); ++index)
        appendLineOutlines(pathContext.get(), lines[index], originX(lines[index]), originY(index));
    outline.path.reset(cairo_copy_path(pathContext.get()));
    cairo_path_t& path = *outline.path;
    int kept = 0;
    for (int index = 0; index < path.num_data;) {
        const int length = path.data[index].header.length;
        // Drop moves that start no outline (a run's start point when its glyphs are all
        // blank), so that the path's points are all ink.
        const bool loneMove = path.data[index].header.type == CAIRO_PATH_MOVE_TO &&
                              (index + length >= path.num_data ||
                               path.data[index + length].header.type == CAIRO_PATH_MOVE_TO);
        if (!loneMove) {
            std::copy(path.data + index, path.data + index + length, path.data + kept);
            for (int point = 1; point < length; ++point) {
                cairo_path_data_t& data = path.data[kept + point];
                data.point.x *= factor;
                data.point.y = outline.height - data.point.y * factor;
            }
            kept += length;
        }
        index += length;
    }
    path.num_data = kept;

    if (colourGlyphs) {
        CairoSurface image(cairo_image_surface_create(
            CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(outline.width * 2)),
            static_cast<int>(std::ceil(outline.height * 2))));
        if (cairo_surface_status(image.get()) == CAIRO_STATUS_SUCCESS) {
            CairoContext draw(cairo_create(image.get()));
            cairo_scale(draw.get(), 2 * factor, 2 * factor);
            // Colour glyphs ignore the source's alpha. Drawing everything opaque into a
            // group and painting the group with the alpha gives every glyph, colour or
            // not, exactly the watermark's opacity.
            cairo_push_group(draw.get());
            cairo_set_source_rgb(draw.get(), colour.red, colour.green, colour.blue);
            for (std::size_t index = 0; index < lines.size(); ++index) {
                cairo_move_to(draw.get(), originX(lines[index]), originY(index));
                pango_cairo_show_layout_line(draw.get(), lines[index].line);
            }
            cairo_pop_group_to_source(draw.get());
            cairo_paint_with_alpha(draw.get(), colour.alpha);
            cairo_surface_flush(image.get());
            if (cairo_status(draw.get()) == CAIRO_STATUS_SUCCESS)
                outline.image = std::move(image);
        }
    }
    return outline;
}

std::vector<GlyphExtent> watermarkGlyphExtents(std::string_view line) {
    GMemoryHandle<char> valid(g_utf8_make_valid(line.data(), static_cast<gssize>(line.size())));
    const std::string_view clean(valid.get());
    auto context = makeWatermarkContext(clean);
    auto font = makeWatermarkFont(clean, layoutSize);
    const LaidOutLine laidOut = layOutLine(context.get(), font.get(), clean);

    CairoContext pathContext = makePathContext();
    PangoGlyphStringHandle single(pango_glyph_string_new());
    pango_glyph_string_set_size(single.get(), 1);
    std::vector<GlyphExtent> extents;
    forEachRunOutline(
        laidOut, 0, 0,
        [&](PangoGlyphItem& run, PangoGlyphString& glyphs, double runX, double runY) {
            double glyphX = runX;
            for (int index = 0; index < glyphs.num_glyphs; ++index) {
                const PangoGlyphInfo& glyph = glyphs.glyphs[index];
                // The glyph alone at the place the whole run puts it.
                single->glyphs[0] = glyph;
                single->log_clusters[0] = 0;
                cairo_new_path(pathContext.get());
                cairo_move_to(pathContext.get(), glyphX, runY);
                pango_cairo_glyph_string_path(pathContext.get(), run.item->analysis.font,
                                              single.get());
                double left = 0, top = 0, right = 0, bottom = 0;
                cairo_path_extents(pathContext.get(), &left, &top, &right, &bottom);
                if (glyph.glyph != PANGO_GLYPH_EMPTY && right > left)
                    extents.push_back(
                        {static_cast<std::size_t>(run.item->offset + glyphs.log_clusters[index]),
                         run.item->analysis.level % 2 == 1, left / layoutSize, right / layoutSize});
                glyphX += fromPango(glyph.geometry.width);
            }
        });
    return extents;
}

} // namespace quillary
