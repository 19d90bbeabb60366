#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillary {

/// What a picture file says about itself, read without decoding any pixel.
struct ImageHeader {
    /// The container's MIME type as recognised from the content: "image/jpeg", "image/png",
    /// "image/gif", "image/tiff", "image/webp", "image/heic" (HEVC in HEIF), "image/avif",
    /// "image/heif" (other HEIF codings), "image/jp2", "image/jxl" or "image/bmp".
    std::string mimeType;
    /// Frames or pages in the container (animation frames, TIFF pages, HEIF top-level
    /// pictures; at least 2 for a HEIF image sequence); 1 for a still picture.
    int frameCount = 1;
    /// The first picture's stored pixel size, before any orientation is applied.
    int width = 0;
    int height = 0;
    /// The TIFF/EXIF orientation (1 to 8) when the file records one.
    std::optional<int> orientation;
};

/// Reads the header of the picture in the file at the absolute path `path`. The container
/// is recognised from the content only, never from the name. Only the picture formats
/// listed for ImageHeader::mimeType are accepted: a PDF, an SVG or any other document that
/// an image library could rasterise is not a picture here.
///
/// Costs the same for any pixel count: a header that claims a gigantic picture is read
/// without allocating it. Throws WatermarkException(unreadable) when the path is not a
/// readable regular file, the content is not an accepted picture format, or its header is
/// damaged or truncated.
ImageHeader readImageHeader(const std::filesystem::path& path);

} // namespace quillary
