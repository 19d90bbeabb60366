#include "core/text/WatermarkFont.h"

#include "core/platform/CairoHandles.h"

#include <cairo-ft.h>
#include <pango/pangocairo.h>

namespace quillary {

namespace {

// Decodes the next code point of well-formed UTF-8 starting at `index`; malformed bytes
// come back one at a time as themselves (they cannot be kana or Hangul).
char32_t nextCodePoint(std::string_view text, std::size_t& index) {
    const auto lead = static_cast<unsigned char>(text[index++]);
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t value = extra == 3 ? lead & 0x07u : extra == 2 ? lead & 0x0Fu : lead & 0x1Fu;
    if (extra == 0)
        return lead;
    for (; extra > 0 && index < text.size(); --extra)
        value = (value << 6) | (static_cast<unsigned char>(text[index++]) & 0x3Fu);
    return value;
}

bool isKana(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||
           (c >= 0xFF66 && c <= 0xFF9F);
}

bool isHangul(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) ||
           (c >= 0xAC00 && c <= 0xD7AF);
}

// Holds a Cairo FreeType font's face locked for the duration of a check.
class LockedFace {
public:
    explicit LockedFace(cairo_scaled_font_t* font) : font_(font) {
        if (font_ && cairo_scaled_font_get_type(font_) == CAIRO_FONT_TYPE_FT)
            face_ = cairo_ft_scaled_font_lock_face(font_);
    }
    LockedFace(const LockedFace&) = delete;
    LockedFace& operator=(const LockedFace&) = delete;
    ~LockedFace() {
        if (face_)
            cairo_ft_scaled_font_unlock_face(font_);
    }
    FT_Face face() const { return face_; }

private:
    cairo_scaled_font_t* font_;
    FT_Face face_ = nullptr;
};

} // namespace

std::string watermarkLanguage(std::string_view text) {
    bool hangul = false;
    for (std::size_t index = 0; index < text.size();) {
        const char32_t c = nextCodePoint(text, index);
        if (isKana(c))
            return "ja";
        hangul = hangul || isHangul(c);
    }
    return hangul ? "ko" : "zh-cn";
}

std::string watermarkFamilies(std::string_view text) {
    const std::string language = watermarkLanguage(text);
    const char* cjk = language == "ja"   ? "Noto Sans CJK JP"
                      : language == "ko" ? "Noto Sans CJK KR"
                                         : "Noto Sans CJK SC";
    // Noto Color Emoji is left to fontconfig's fallback, which finds it for emoji: named in
    // the list, it made Pango take digits, '#' and '*' (which may start an emoji keycap) and
    // everything after them on the line from the emoji font, grey and widely spaced.
    return std::string("Inter,Noto Sans,Noto Sans Arabic,Noto Sans Hebrew,Noto Sans Devanagari,"
                       "Noto Sans Thai,") +
           cjk;
}

GObjectHandle<PangoContext> makeWatermarkContext(std::string_view text) {
    // The default font map is per thread, so contexts made on different threads never
    // share one, and its font cache lives as long as the thread.
    GObjectHandle<PangoContext> context(
        pango_font_map_create_context(pango_cairo_font_map_get_default()));
    CairoFontOptions options(cairo_font_options_create());
    // Hinting would snap outlines and advances to the pixel grid of one size; the tile is
    // laid out once and then scaled, so it must be free of any grid.
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context.get(), options.get());
    pango_context_set_round_glyph_positions(context.get(), FALSE);
    pango_context_set_language(context.get(),
                               pango_language_from_string(watermarkLanguage(text).c_str()));
    pango_context_set_base_dir(context.get(), PANGO_DIRECTION_LTR);
    return context;
}

PangoFontDescriptionHandle makeWatermarkFont(std::string_view text, double size) {
    PangoFontDescriptionHandle font(pango_font_description_new());
    pango_font_description_set_family(font.get(), watermarkFamilies(text).c_str());
    pango_font_description_set_weight(font.get(), watermarkWeight);
    pango_font_description_set_style(font.get(), PANGO_STYLE_NORMAL);
    pango_font_description_set_stretch(font.get(), PANGO_STRETCH_NORMAL);
    pango_font_description_set_absolute_size(font.get(), size * PANGO_SCALE);
    return font;
}

PangoFontDescriptionHandle makePrimaryWatermarkFont(double size) {
    PangoFontDescriptionHandle font = makeWatermarkFont("", size);
    pango_font_description_set_family(font.get(), "Inter");
    return font;
}

bool hasColourGlyphs(PangoFont* font) {
    if (!font || !PANGO_IS_CAIRO_FONT(font))
        return false;
    LockedFace locked(pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font)));
    return locked.face() && FT_HAS_COLOR(locked.face());
}

PangoGlyphStringHandle outlineGlyphsOnly(PangoFont* font, PangoGlyphString* glyphs) {
    PangoGlyphStringHandle copy(pango_glyph_string_copy(glyphs));
    if (!font || !PANGO_IS_CAIRO_FONT(font))
        return copy;
    LockedFace locked(pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font)));
    FT_Face face = locked.face();
    if (!face || !FT_HAS_COLOR(face))
        return copy;
    for (int index = 0; index < copy->num_glyphs; ++index) {
        PangoGlyph& glyph = copy->glyphs[index].glyph;
        // Empty glyphs draw nothing anyway; unknown ones are placeholder boxes that the
        // renderer draws itself.
        if (glyph == PANGO_GLYPH_EMPTY || (glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0)
            continue;
        const bool outline =
            FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) == 0 &&
            face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_contours > 0;
        if (!outline)
            glyph = PANGO_GLYPH_EMPTY;
    }
    return copy;
}

std::vector<FontRun> watermarkFontRuns(std::string_view line) {
    const std::string text(line);
    auto context = makeWatermarkContext(text);
    auto font = makeWatermarkFont(text, 100);
    GObjectHandle<PangoLayout> layout(pango_layout_new(context.get()));
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));

    std::vector<FontRun> runs;
    const char* layoutText = pango_layout_get_text(layout.get());
    for (GSList* item = pango_layout_get_line_readonly(layout.get(), 0)->runs; item;
         item = item->next) {
        const auto* run = static_cast<PangoGlyphItem*>(item->data);
        FontRun result;
        result.text.assign(layoutText + run->item->offset,
                           static_cast<std::size_t>(run->item->length));
        PangoFontDescriptionHandle face(pango_font_describe(run->item->analysis.font));
        result.family = pango_font_description_get_family(face.get());
        result.weight = static_cast<int>(pango_font_description_get_weight(face.get()));
        result.colour = hasColourGlyphs(run->item->analysis.font);
        runs.push_back(std::move(result));
    }
    return runs;
}

} // namespace quillary
