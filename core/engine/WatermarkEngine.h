#pragma once

#include "core/sources/SourceDocument.h"

#include <filesystem>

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
};

} // namespace quillary
