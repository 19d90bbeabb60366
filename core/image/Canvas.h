#pragma once

#include "core/errors/WatermarkError.h"
#include "core/platform/CairoHandles.h"

#include <stop_token>
#include <vips/vips8>

namespace quillary {

/// Where each pixel of a stored picture lands on a canvas: an exact turn or mirror by
/// multiples of 90°, written as destination = (xx·x + xy·y + x0, yx·x + yy·y + y0) for the
/// pixel in column x and row y (top row 0) of the stored picture.
struct PixelMap {
    int xx = 1, xy = 0, x0 = 0;
    int yx = 0, yy = 1, y0 = 0;
    int width = 0;  ///< of the destination
    int height = 0; ///< of the destination

    /// The map that shows a picture stored at `storedWidth` × `storedHeight` with the TIFF/EXIF
    /// `orientation` (1 to 8) upright; any other value leaves it as stored.
    static PixelMap upright(int orientation, int storedWidth, int storedHeight);
    /// This map followed by `quarterTurns` clockwise quarter turns (the former top edge
    /// becomes the right edge); values other than 1, 2 and 3 add nothing.
    PixelMap turnedClockwise(long long quarterTurns) const;
    /// True when the map exchanges rows and columns.
    bool swapsAxes() const { return xx == 0; }
};

/// A new picture in memory holding the pixels of `picture` (8-bit, 4 bands) moved through
/// `map`, whose source size must be the picture's: exact, no resampling. Throws
/// vips::VError when libvips fails.
vips::VImage remapPixels(const vips::VImage& picture, const PixelMap& map);

/// The bitmap that a watermarked image copy is composed on: a Cairo ARGB32 image surface
/// (8-bit sRGB, premultiplied alpha), initially transparent. Move-only; owns its surface.
class Canvas {
public:
    /// A blank canvas of `width` × `height` pixels. Throws WatermarkException(renderFailed)
    /// when the surface cannot be made (a size Cairo refuses, no memory).
    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    cairo_surface_t* surface() const { return surface_.get(); }

    /// Puts `picture` (8-bit sRGB RGBA, alpha not premultiplied, as stored in the file) on
    /// the canvas through `map`, whose destination size must be the canvas's. With
    /// `overWhite` the picture is laid over opaque white and the canvas becomes opaque;
    /// otherwise its pixels replace the canvas's, transparency kept.
    ///
    /// The picture is computed a strip at a time (a lazily decoded file is decoded here), and
    /// `stop` is looked at between rows: a request to stop throws CancellationError. A
    /// libvips failure while computing it throws WatermarkException(`onPictureFailure`).
    void place(const vips::VImage& picture, const PixelMap& map, bool overWhite,
               const std::stop_token& stop, WatermarkError onPictureFailure);

    /// Hands the pixels over to libvips: an 8-bit sRGB picture, top row first, of 3 bands
    /// when `opaque` (alpha dropped: the canvas must be opaque) and otherwise of 4 bands with
    /// the alpha divided out again (exactly rounded). The picture reads the canvas's memory
    /// without copying it and keeps the surface alive until it goes; the canvas is empty
    /// afterwards. Throws WatermarkException(renderFailed) when libvips fails.
    vips::VImage release(bool opaque) &&;

private:
    CairoSurface surface_;
    int width_ = 0;
    int height_ = 0;
};

} // namespace quillary
