#pragma once

#include "core/platform/PangoHandles.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillary {

// The watermark's typeface. The family list is fixed here rather than left to the
// desktop's font settings, so that one settings record gives the same look on every
// machine: Inter Semi Bold (a true semibold sans-serif) first, then Noto faces that cover
// the scripts Inter lacks, then colour emoji; fontconfig's own fallback takes over after
// that for anything still missing.

/// The font weight of the watermark: semibold.
inline constexpr PangoWeight watermarkWeight = PANGO_WEIGHT_SEMIBOLD;

/// The language the watermark text is shaped in, which decides the face Han characters
/// take: "ja" when the text contains kana, "ko" when it contains Hangul, otherwise "zh-cn"
/// (simplified Chinese, the product's own language). Only the text decides, never the
/// machine's locale.
std::string watermarkLanguage(std::string_view text);

/// The comma-separated family list for `text`, its CJK face matching watermarkLanguage().
std::string watermarkFamilies(std::string_view text);

/// A Pango context for the watermark of `text`: the calling thread's default font map,
/// the language of watermarkLanguage(), no hinting and unrounded glyph positions, so that
/// outlines and advances scale exactly with the font size. Never null.
GObjectHandle<PangoContext> makeWatermarkContext(std::string_view text);

/// The watermark font for `text` at `size` units (absolute size). Never null.
PangoFontDescriptionHandle makeWatermarkFont(std::string_view text, double size);

/// The first face of the family list alone (Inter Semi Bold) at `size` units: the face whose
/// metrics give the watermark's minimum line height and descent. Never null.
PangoFontDescriptionHandle makePrimaryWatermarkFont(double size);

/// True when the font's face carries colour glyphs (emoji bitmaps or colour layers).
bool hasColourGlyphs(PangoFont* font);

/// A copy of `glyphs` (shaped in `font`) in which every glyph that the font has no vector
/// outline for is replaced by PANGO_GLYPH_EMPTY. Drawn as a path, the copy then adds nothing
/// for bitmap colour glyphs, which Cairo would otherwise trace into a staircase outline.
/// Fonts without colour glyphs give an unchanged copy. Never null.
PangoGlyphStringHandle outlineGlyphsOnly(PangoFont* font, PangoGlyphString* glyphs);

/// One run of laid-out text and the face it was given after fallback.
struct FontRun {
    std::string text;   ///< the characters of the run, UTF-8
    std::string family; ///< the face's family name, e.g. "Inter" or "Noto Sans CJK SC"
    int weight = 0;     ///< the face's weight, 100…1000 (600 is semibold)
    bool colour = false;

    bool operator==(const FontRun&) const = default;
};

/// The runs of one line of `line` (no newline characters) laid out as the watermark lays it
/// out, in visual order, with the face each run uses. For diagnostics and tests.
std::vector<FontRun> watermarkFontRuns(std::string_view line);

} // namespace quillary
