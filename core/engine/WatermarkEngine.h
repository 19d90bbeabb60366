#pragma once

#include "core/image/ImageExportOptions.h"
#include "core/image/ImageFormat.h"
#include "core/image/PreparedImage.h"
#include "core/model/WatermarkSettings.h"
#include "core/sources/SourceDocument.h"

#include <filesystem>
#include <stop_token>

namespace quillary {

/// The core's facade: stateless, synchronous operations, each safe to run on any thread and
/// for several inputs at once. Every operation returns its result or throws one of the
/// core's three kinds of failure (core/errors/Failure.h).
class WatermarkEngine {
public:
    WatermarkEngine() = delete;

    /// Reads the file at `url` and describes it. The file is only read, never changed.
    ///
    /// `url` must be an absolute local path: a relative path (including one that looks like
    /// a web address such as "https://host/a.png") is refused before anything is read.
    /// A name ending in ".pdf" in any letter case is read as a PDF; every other file is read
    /// as a single still picture, whatever its name says: only its header is read (no pixel
    /// is decoded), and the container type comes from the content.
    ///
    /// Throws WatermarkException with
    ///  * unreadable — not an absolute path, not a readable regular file, no supported
    ///    picture or PDF in it, a damaged header, a PDF without pages;
    ///  * animatedImage — a picture file holding several frames or pages (animated GIF,
    ///    PNG or WebP, multi-page TIFF, HEIF collections);
    ///  * lockedPDF — a PDF that needs a password to open.
    static SourceDocument inspect(const std::filesystem::path& url);

    /// The finished export of the picture `source` with these inputs, kept in memory: the
    /// bytes renderImage produces (core/image/Composition.h) and their pixel size. Writes
    /// nothing. Throws what renderImage throws, unchanged: invalidSettings, unreadable (also
    /// for a PDF), animatedImage, unsupportedOutput, invalidImageOptions, renderFailed,
    /// targetTooSmall, or CancellationError when `stop` is requested.
    static PreparedImage prepareImage(const SourceDocument& source,
                                      const WatermarkSettings& settings, ImageFormat format,
                                      const ImageExportOptions& imageOptions,
                                      const std::stop_token& stop = {});

    /// Writes `prepared.data()` to `destination` atomically: the file there afterwards is
    /// either the whole new file or what it was before, and a file already there is
    /// replaced. Whether the prepared image still matches the current settings is the
    /// caller's business.
    ///
    /// Throws, before anything is written: WatermarkException(originalFile) when
    /// `destination` names the file of `source` (checkNotOriginal,
    /// core/platform/FileIdentity.h); CancellationError when `stop` is requested. A write
    /// failure is the system's std::system_error; it leaves no temporary file behind.
    static void writePreparedImage(const PreparedImage& prepared, const SourceDocument& source,
                                   const std::filesystem::path& destination,
                                   const std::stop_token& stop = {});
};

} // namespace quillary
