#pragma once

#include <cairo.h>
#include <memory>

namespace quillary {

// Owning handles for Cairo objects. Each releases its object with the matching Cairo
// function when it goes; a null handle releases nothing. Cairo reports failures through
// the object's status (cairo_surface_status, cairo_status …), not through null pointers,
// so a handle holding an object in an error state is still non-null: check the status.

struct CairoSurfaceRelease {
    void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
};
struct CairoContextRelease {
    void operator()(cairo_t* context) const noexcept { cairo_destroy(context); }
};
struct CairoPathRelease {
    void operator()(cairo_path_t* path) const noexcept { cairo_path_destroy(path); }
};
struct CairoPatternRelease {
    void operator()(cairo_pattern_t* pattern) const noexcept { cairo_pattern_destroy(pattern); }
};
struct CairoFontOptionsRelease {
    void operator()(cairo_font_options_t* options) const noexcept {
        cairo_font_options_destroy(options);
    }
};

/// A surface (image, PDF, recording …) that this handle owns one reference of.
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceRelease>;
/// A drawing context that this handle owns one reference of.
using CairoContext = std::unique_ptr<cairo_t, CairoContextRelease>;
/// A path copied out of a context (cairo_copy_path); append it with cairo_append_path.
using CairoPath = std::unique_ptr<cairo_path_t, CairoPathRelease>;
/// A pattern that this handle owns one reference of.
using CairoPattern = std::unique_ptr<cairo_pattern_t, CairoPatternRelease>;
/// Font options (hinting, antialiasing) owned by this handle.
using CairoFontOptions = std::unique_ptr<cairo_font_options_t, CairoFontOptionsRelease>;

} // namespace quillary
