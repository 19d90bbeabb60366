#pragma once

#include "core/model/Size.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quillary {

/// An input file that inspection accepted (WatermarkEngine::inspect): what kind of file it
/// is, how many pages it has, how large it is. A plain value.
struct SourceDocument {
    /// The file as it was given to inspect: an absolute local path.
    std::filesystem::path url;
    /// True when the file name's extension is "pdf" in any letter case.
    bool isPDF = false;
    /// PDF: the number of pages (at least 1). Image: 1.
    std::int64_t pageCount = 1;
    /// Image: the pixel size as displayed (stored width and height swapped for EXIF
    /// orientations 5 to 8). PDF: the first page's crop box in points, swapped when that
    /// page is turned by a quarter turn.
    Size size;
    /// Image: the MIME type of the container recognised from the file's content
    /// ("image/jpeg", "image/heic" …). PDF: absent.
    std::optional<std::string> imageType;
    /// The file's size in bytes as the file system reported it; 0 when it could not be read.
    std::int64_t fileSize = 0;

    /// The last path component: the file name with its extension.
    std::string name() const { return url.filename().string(); }

    /// Equal when all six fields are: paths compared as paths, sizes numerically.
    bool operator==(const SourceDocument&) const = default;
};

} // namespace quillary
