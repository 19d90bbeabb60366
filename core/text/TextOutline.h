#pragma once

#include "core/platform/CairoHandles.h"
#include "core/platform/RgbaColour.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillary {

/// The watermark text turned into a tile: the outlines of every glyph, laid out line by
/// line, centred, in a box with a border of 2 units on every side. Coordinates are in the
/// box's own space: origin at its lower-left corner, y pointing up, in the units of the font
/// size. The caller owns every member.
struct TextOutline {
    /// The filled outlines of every glyph that has one, in the box's space; may be empty
    /// (no elements) but is never null. Colour glyphs (emoji) are not in it.
    CairoPath path;
    /// Only when a font of the text carries colour glyphs: the whole box drawn as text at 2
    /// pixels per unit (⌈2 × width⌉ × ⌈2 × height⌉ pixels, ARGB32 premultiplied, top row
    /// first), colour glyphs in their own colours and all others in the text colour, every
    /// glyph at exactly the colour's alpha. Null when no colour font occurs or the bitmap
    /// could not be made (too large); the path then stands in, without the colour glyphs.
    CairoSurface image;
    double width = 4;  ///< W: ⌈widest line⌉ + 4, at least 4
    double height = 4; ///< H: ⌈pitch × lines⌉ + 4
    /// L: the distance between the baselines of neighbouring lines.
    double linePitch = 0;
    /// D: how far the last line's baseline sits above the box's bottom border.
    double baselineOffset = 0;
};

/// Splits a watermark text into its lines. Every newline character (U+000A to U+000D,
/// U+0085, U+2028, U+2029) ends a line on its own, so CR LF gives an empty line between its
/// two characters and a trailing newline gives a final empty line. An empty text is one
/// empty line.
std::vector<std::string_view> splitWatermarkLines(std::string_view text);

/// Lays `text` (UTF-8; malformed bytes are shown as U+FFFD) out in the watermark font at
/// `fontSize` units and returns its outlines and box. Every line is centred in the box; the
/// first line is at the top. `colour` is the text colour of the colour-glyph bitmap (its
/// alpha included); the path itself carries no colour.
///
/// Reports no error: characters no installed font has are drawn as the font system's
/// placeholder boxes, a bitmap that cannot be made is left out. A `fontSize` that is not a
/// positive finite number gives an empty 4 × 4 tile. Safe on any thread.
TextOutline makeTextOutline(std::string_view text, const RgbaColour& colour, double fontSize);

/// Where one glyph of a line lands when makeTextOutline draws the line.
struct GlyphExtent {
    std::size_t offset = 0;   ///< byte offset in the line of the first character it draws
    bool rightToLeft = false; ///< the glyph's run is laid out right to left
    double left = 0;          ///< horizontal extent of its outline, in units of the font
    double right = 0;         ///< size, from the line's origin
};

/// The glyphs of one line of `line` (well-formed UTF-8 without newline characters) that
/// have an outline, placed as makeTextOutline places them, in drawing order, left to right.
/// The line's direction comes from its first strong character; Arabic and Hebrew runs are
/// laid out right to left, never mirrored. For diagnostics and tests.
std::vector<GlyphExtent> watermarkGlyphExtents(std::string_view line);

} // namespace quillary
