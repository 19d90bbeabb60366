#pragma once

#include "core/image/EncodedImage.h"
#include "core/image/ImageExportOptions.h"
#include "core/image/ImageFormat.h"
#include "core/image/ImageHeader.h"
#include "core/image/RgbaBitmap.h"
#include "core/marks/PictureMark.h"
#include "core/marks/PictureMarkDetection.h"
#include "core/model/WatermarkSettings.h"
#include "core/sources/SourceDocument.h"

#include <cairo.h>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quillary {

struct PreviewShape;
class WatermarkLogo;

/// A decoded source picture kept for laying out previews again; only the picture library
/// knows what it holds.
struct PreviewPicture;

/// Pixels for a preview pane: `width` × `height` premultiplied 0xAARRGGBB words (Cairo's
/// ARGB32 in native byte order), and the decoded picture they came from when there is one.
struct PreviewPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> words;
    std::shared_ptr<const PreviewPicture> picture;
};

/// Everything the engine does with picture files, implemented by the picture library
/// (libquillary-pictures: libvips and its codecs), which picturePipeline() opens on first use.
/// Each member behaves as the function of the picture code it names and fails as that one
/// does: WatermarkException, CancellationError, std::system_error or std::bad_alloc.
class PicturePipeline {
public:
    virtual ~PicturePipeline() = default;

    /// readImageHeader().
    virtual ImageHeader readHeader(const std::filesystem::path& path) const = 0;

    /// canWrite(): whether this machine can write pictures of `mimeType`.
    virtual bool canWrite(std::string_view mimeType) const = 0;

    /// renderImage(): the watermarked, encoded copy of a picture source, with `mark` when
    /// given.
    virtual EncodedImage render(const SourceDocument& source, const WatermarkSettings& settings,
                                ImageFormat format, const ImageExportOptions& options,
                                const std::stop_token& stop,
                                std::shared_ptr<const PictureMark> mark = nullptr) const = 0;

    /// The source picture upright, fitted into `maxPixelSize`, as a PNG at `quality`.
    virtual std::string originalPng(const SourceDocument& source, std::int64_t maxPixelSize,
                                    double quality, const std::stop_token& stop) const = 0;

    /// The opaque pixels of an ARGB32 `surface` (a rendered page) as an RGB PNG at `quality`.
    virtual std::string surfacePng(cairo_surface_t* surface, double quality) const = 0;

    /// The encoded picture `data` fitted into `maxPixelSize`, as a PNG at `quality` or as
    /// RGBA pixels.
    virtual std::string thumbnailPng(const std::string& data, std::int64_t maxPixelSize,
                                     double quality, const std::stop_token& stop) const = 0;
    virtual RgbaBitmap thumbnailBitmap(const std::string& data, std::int64_t maxPixelSize,
                                       const std::stop_token& stop) const = 0;

    /// The source picture upright, fitted into `maxPixelSize`, with the decoded picture kept.
    virtual PreviewPixels previewPixels(const SourceDocument& source, std::int64_t maxPixelSize,
                                        const std::stop_token& stop) const = 0;

    /// `picture` laid out as `shape` says: turned, resampled, over white when asked.
    virtual PreviewPixels shapedPixels(const PreviewPicture& picture,
                                       const PreviewShape& shape) const = 0;
    /// readWatermarkLogo() once the file's `bytes` (at most logoByteLimit) are read.
    virtual std::shared_ptr<const WatermarkLogo> readLogo(std::string bytes) const = 0;

    /// copyFingerprint(), fingerprintMatch() and registerLeakedPicture()
    /// (core/image/MarkRegistration.h): the picture side of reading invisible marks.
    virtual std::string copyFingerprint(const SourceDocument& source, const MarkLayout& layout,
                                        const std::stop_token& stop) const = 0;
    virtual double fingerprintMatch(const std::string& fingerprint,
                                    const std::filesystem::path& leaked) const = 0;
    virtual RegisteredPicture registerLeaked(const std::filesystem::path& leaked,
                                             const SourceDocument& source, const MarkLayout& layout,
                                             const std::stop_token& stop) const = 0;
};

/// The picture pipeline, its library opened on the first call. Throws std::runtime_error
/// when the library cannot be loaded (see openEngineModule). Thread-safe.
const PicturePipeline& picturePipeline();

} // namespace quillary

/// The picture library's entry: its one pipeline, which lives as long as the process.
extern "C" const quillary::PicturePipeline* quillary_picture_pipeline();
