#pragma once

#include "core/errors/WatermarkError.h"
#include "core/marks/PictureMark.h"
#include "core/painting/DrawWatermark.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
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
    bool operator==(const PixelMap&) const = default;
    /// True when the map exchanges rows and columns.
    bool swapsAxes() const { return xx == 0; }
};

/// A new picture in memory holding the pixels of `picture` (8-bit, 4 bands) moved through
/// `map`, whose source size must be the picture's: exact, no resampling. `stop` is looked
/// at between rows: a request to stop throws CancellationError. Throws vips::VError when
/// libvips fails.
vips::VImage remapPixels(const vips::VImage& picture, const PixelMap& map,
                         const std::stop_token& stop = {});

/// `picture` (8-bit, any number of bands) moved through `map`, whose source size must be the
/// picture's: exact, no resampling. The picture is read into memory a strip at a time
/// (turning needs every row at hand), looking at `stop` between strips: a request to stop
/// throws CancellationError. The turn itself is lazy, computed in parallel while the result
/// is read. Throws vips::VError when libvips fails.
vips::VImage turnPicture(const vips::VImage& picture, const PixelMap& map,
                         const std::stop_token& stop = {});

/// The bitmap that a watermarked image copy is composed on: 8-bit sRGB, the picture laid on
/// it and the watermark painted over, computed a strip at a time while it is read.
///
/// Nothing is computed when the canvas is made: reading pixels() (by an encoder, or
/// copy_memory()) decodes the picture strip by strip, lays each strip on the canvas and
/// paints the part of the watermark that falls on it, on libvips' worker threads. So the
/// whole canvas never needs to be in memory, decoding and encoding overlap, and the pixel
/// conversions run in parallel. The pixels are those of composing the whole canvas first
/// (Cairo, premultiplied alpha) and painting the watermark over it (as WatermarkPainter
/// describes: whole rows at a time, exact but for colour-glyph samples).
///
/// Shares ownership of the picture and the painter with the picture it hands out, which
/// may outlive it.
class Canvas {
public:
    /// A canvas the size of `picture` (8-bit sRGB, 3 bands or 4 with alpha not
    /// premultiplied, top row first, usually lazily decoded) holding that picture with
    /// `painter`'s watermark over it. With `overWhite` the picture is laid over opaque white;
    /// otherwise its transparency is kept. With `opaque` the canvas is handed out without
    /// alpha, which requires `overWhite` or a picture of 3 bands (the canvas is then opaque
    /// whatever is painted). `painter` must be laid out for the picture's size. A request on
    /// `stop` makes reading the pixels fail; throwIfFailed() then says so.
    ///
    /// With `mark`, the invisible mark is added over the watermark (addMarkToRow), laid out
    /// for the canvas's size, before the pixels leave the canvas; and the picture's
    /// fingerprint is measured on the way (fingerprint()).
    ///
    /// Throws WatermarkException(renderFailed) when the picture has another shape, `opaque`
    /// is asked of a picture with transparency, or libvips fails.
    Canvas(const vips::VImage& picture, bool overWhite, bool opaque,
           std::shared_ptr<const WatermarkPainter> painter, std::stop_token stop,
           std::shared_ptr<const PictureMark> mark = nullptr);

    /// The composed pixels as an 8-bit sRGB picture, top row first: 3 bands for an opaque
    /// canvas, otherwise 4 with the alpha divided out again (exactly rounded). Lazy, as
    /// described above: reading it throws vips::VError when the picture cannot be decoded,
    /// painting fails or `stop` was requested, though not always (see throwIfFailed).
    const vips::VImage& pixels() const { return pixels_; }

    /// Call after reading pixels(), whether the read reported a failure or not: libvips'
    /// thread pool can report success although a strip failed, with that strip left black.
    /// Throws CancellationError when a strip failed because `stop` was requested,
    /// WatermarkException(`onPictureFailure`) when the picture itself could not be decoded,
    /// WatermarkException(renderFailed) when the watermark could not be painted, and
    /// returns otherwise (every strip was made, or the failure lies after the canvas).
    void throwIfFailed(WatermarkError onPictureFailure) const;

    /// With a mark, after pixels() was read: the fingerprint of the picture laid on the
    /// canvas (before the watermark), in copyFingerprint's form (MarkRegistration.h), its
    /// levels the averages of the pixels each covers. Empty without a mark, or when some
    /// rows were not read whole (another fingerprint must then be made).
    std::string fingerprint() const;

private:
    struct Composition;
    struct Strip;
    static void* startStrip(VipsImage* out, void* picture, void* composition);
    static int generate(VipsRegion* out, void* strip, void* picture, void* composition, gboolean*);
    static int stopStrip(void* strip, void* picture, void* composition);
    // Writes the fingerprint's sums of the rows of `area`, whose Cairo pixels (before the
    // watermark) `pixels` holds, `stride` pixels apart.
    static void measureFingerprintRows(Composition& composition, const VipsRect& area,
                                       const std::uint32_t* pixels, std::size_t stride);

    std::shared_ptr<Composition> composition_;
    vips::VImage pixels_;
};

} // namespace quillary
