#pragma once

#include "core/image/ImageExportOptions.h"
#include "core/image/ImageFormat.h"
#include "core/model/WatermarkSettings.h"
#include "core/sources/SourceDocument.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

namespace quillary {

struct PreviewPixels;

/// How the export of a picture is laid out, reduced to what a preview needs: the quarter
/// turns, the preview's size in pixels (the export's output size fitted without enlarging into
/// the preview limit, so its proportions are the output's) and whether the picture lies on
/// white (JPEG and BMP have no transparency).
struct PreviewShape {
    std::int64_t quarterTurns = 0;
    int width = 0;
    int height = 0;
    bool overWhite = false;

    bool operator==(const PreviewShape&) const = default;

    /// The shape of the export of `source` with `options` and `format`, fitted into
    /// `maxPixelSize` × `maxPixelSize`; none when that export would fail on these inputs
    /// (options not valid, an output size out of range, a type this machine cannot write).
    /// Never fails.
    static std::optional<PreviewShape> of(const SourceDocument& source,
                                          const ImageExportOptions& options, ImageFormat format,
                                          std::int64_t maxPixelSize);
};

/// A file's preview without its watermark, kept so that the watermark can be painted over it
/// again each time it changes, at once: while a slider is dragged the preview follows without
/// decoding or rendering the file again. The watermark is painted by drawWatermark, the code
/// that paints the export, on a canvas of the export's proportions, so it lands where the
/// export puts it.
///
/// Pixels handed out are native-endian 32-bit words 0xAARRGGBB with premultiplied alpha, rows
/// from the top: the form Cairo draws into (CAIRO_FORMAT_ARGB32) and that windows paint
/// without converting (Qt's Format_ARGB32_Premultiplied).
///
/// An immutable value, cheap to copy (copies share the pixels); paint() may run on several
/// threads at once. Making one is the slow part (decoding, rendering, resampling): do that off
/// the interface thread and paint on it.
class PreviewCanvas {
public:
    /// Page `page` (0-based) of the PDF `source` as displayed, on white, fitted into
    /// `maxPixelSize` × `maxPixelSize`: the page WatermarkEngine::preview paints on.
    ///
    /// Throws what renderPdfPage throws (unreadable, lockedPDF, invalidPage, renderFailed);
    /// CancellationError when `stop` is requested before rendering.
    static PreviewCanvas pdfPage(const SourceDocument& source, long page, int maxPixelSize,
                                 const std::stop_token& stop = {});

    /// The picture `source` decoded upright (its orientation applied), fitted without
    /// enlarging into `maxPixelSize` × `maxPixelSize`, transparency kept: the untouched
    /// preview, and what shaped() turns and resizes. Decoding is the slow step; keep the
    /// result for as long as the same file is shown.
    ///
    /// Throws what loadImage throws (unreadable, animatedImage, renderFailed,
    /// invalidImageOptions; CancellationError).
    static PreviewCanvas picture(const SourceDocument& source, std::int64_t maxPixelSize,
                                 const std::stop_token& stop = {});

    /// This picture laid out as `shape` says: turned, resampled to the shape's size (stretched
    /// when the export stretches) with the export's filter, and over white when asked. Only
    /// for canvases made by picture().
    ///
    /// Throws WatermarkException(renderFailed) for a PDF page's canvas,
    /// WatermarkException(invalidImageOptions) for a shape without pixels or too large.
    PreviewCanvas shaped(const PreviewShape& shape) const;

    int width() const;
    int height() const;

    /// Copies the canvas into `pixels` (height rows of `stride` bytes, at least width × 4)
    /// and paints the watermark of `settings` over it as drawWatermark paints a bitmap. Paints
    /// no watermark when `settings` is null or not valid.
    ///
    /// Throws WatermarkException(renderFailed) when `stride` is too small or Cairo cannot draw
    /// into the memory.
    void paint(const WatermarkSettings* settings, unsigned char* pixels,
               std::ptrdiff_t stride) const;

private:
    explicit PreviewCanvas(std::shared_ptr<const PreviewPixels> pixels)
        : pixels_(std::move(pixels)) {}

    std::shared_ptr<const PreviewPixels> pixels_;
};

} // namespace quillary
