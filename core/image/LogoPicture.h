#pragma once

#include "core/painting/WatermarkLogo.h"

#include <memory>
#include <string>

namespace quillary {

/// Decodes the logo file held in `bytes`: an SVG (plain or gzip-compressed) with librsvg, a
/// PNG, JPEG or WebP with libvips (turned upright, converted to sRGB with alpha). Fails as
/// readWatermarkLogo() does.
std::shared_ptr<const WatermarkLogo> decodeLogo(std::string bytes);

} // namespace quillary
