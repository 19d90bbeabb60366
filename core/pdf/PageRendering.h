#pragma once

#include "core/platform/CairoHandles.h"

#include <filesystem>

namespace quillary {

/// Renders page `page` (0-based) of the PDF at `url` into a new opaque ARGB32 surface: the page's
/// crop box as it is displayed (its rotation applied), on white, scaled so that it fits a
/// square of `maxPixelSize` pixels with its proportions kept. Nothing is drawn on top.
///
/// Throws WatermarkException with unreadable when the file is not a PDF poppler can open,
/// lockedPDF when it needs a password, invalidPage when there is no such page, and
/// renderFailed when the surface cannot be made or drawn.
CairoSurface renderPdfPage(const std::filesystem::path& url, long page, int maxPixelSize);

} // namespace quillary
