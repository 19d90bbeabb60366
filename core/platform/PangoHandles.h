#pragma once

#include <glib-object.h>
#include <memory>
#include <pango/pango.h>

namespace quillary {

// Owning handles for GLib and Pango objects, released when the handle goes.

struct GObjectRelease {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct GFreeRelease {
    void operator()(gpointer memory) const noexcept { g_free(memory); }
};
struct PangoFontDescriptionRelease {
    void operator()(PangoFontDescription* description) const noexcept {
        pango_font_description_free(description);
    }
};
struct PangoGlyphStringRelease {
    void operator()(PangoGlyphString* glyphs) const noexcept { pango_glyph_string_free(glyphs); }
};
struct PangoFontMetricsRelease {
    void operator()(PangoFontMetrics* metrics) const noexcept { pango_font_metrics_unref(metrics); }
};

/// One reference of a GObject (PangoContext, PangoLayout, PangoFont …).
template <typename T> using GObjectHandle = std::unique_ptr<T, GObjectRelease>;
/// Memory that GLib allocated and that g_free releases (strings and buffers).
template <typename T> using GMemoryHandle = std::unique_ptr<T, GFreeRelease>;
using PangoFontDescriptionHandle =
    std::unique_ptr<PangoFontDescription, PangoFontDescriptionRelease>;
using PangoGlyphStringHandle = std::unique_ptr<PangoGlyphString, PangoGlyphStringRelease>;
using PangoFontMetricsHandle = std::unique_ptr<PangoFontMetrics, PangoFontMetricsRelease>;

} // namespace quillary
