#pragma once

#include "core/platform/CairoHandles.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quillary {

/// A picture used as the watermark in place of the text: an SVG, a PNG (with its
/// transparency), a JPEG or a WebP, decoded once when it is read and drawn at any size from
/// then on. Immutable; every member may be called from several threads at once.
class WatermarkLogo {
public:
    virtual ~WatermarkLogo() = default;

    /// The logo's own size: pixels of a bitmap, the intrinsic size of an SVG in CSS pixels
    /// (its viewBox when it gives no width and height). Both positive and finite.
    virtual double width() const = 0;
    virtual double height() const = 0;

    /// True for an SVG, which vector surfaces get as paths.
    virtual bool isVector() const = 0;

    /// The logo filling exactly `pixelWidth` × `pixelHeight` pixels (both at least 1), as an
    /// ARGB32 premultiplied surface, top row first: a bitmap resampled with a good filter (a
    /// reduction averages every source pixel, so thin lines do not break up), an SVG
    /// rendered at that size. Null when the surface cannot be made (too large for memory).
    virtual CairoSurface bitmap(int pixelWidth, int pixelHeight) const = 0;

    /// Draws the logo over the box (0, 0)–(`width`, `height`) of `context`'s user space,
    /// whose y axis points up, for a vector surface (PDF, recording): an SVG as paths, a
    /// bitmap as its one decoded image at full resolution. The image is the same Cairo
    /// surface at every call, so a PDF surface stores it once, its alpha as a soft mask,
    /// however many pages or tiles show it. The context's state is as it was on return.
    virtual void drawVector(cairo_t* context, double width, double height) const = 0;
};

/// The largest logo file that is read, in bytes: 20 MB.
inline constexpr std::uintmax_t logoByteLimit = 20 * 1024 * 1024;
/// The most pixels a bitmap logo may have: 50 megapixels.
inline constexpr std::int64_t logoPixelLimit = 50'000'000;

/// The name patterns of the files a logo can be read from, for file dialogs.
inline constexpr std::array<std::string_view, 6> logoFilePatterns{"*.svg",  "*.png",  "*.jpg",
                                                                  "*.jpeg", "*.webp", "*.svgz"};

/// Reads and decodes the logo at `path`, its format told by its content, not its name.
///
/// Throws WatermarkException with `unreadableLogo` when the file cannot be read or is not
/// an SVG, PNG, JPEG or WebP picture that decodes, with `logoTooLarge` when the file is
/// larger than logoByteLimit or a bitmap has more than logoPixelLimit pixels (told from
/// its header, before it is decoded); std::runtime_error when the picture library cannot be
/// loaded; std::bad_alloc. Safe on any thread.
std::shared_ptr<const WatermarkLogo> readWatermarkLogo(const std::filesystem::path& path);

/// The bytes of the logo file at `path`, not decoded: what a preset keeps of its logo.
/// Throws WatermarkException with `unreadableLogo` when the file cannot be read, with
/// `logoTooLarge` when it is larger than logoByteLimit (told without reading it all).
std::string readWatermarkLogoFile(const std::filesystem::path& path);

/// Decodes a logo file held in memory (`bytes`, as readWatermarkLogoFile() gives them),
/// failing as readWatermarkLogo() does: `logoTooLarge` for more than logoByteLimit bytes or a
/// bitmap of more than logoPixelLimit pixels, `unreadableLogo` for anything that is not a
/// picture of the four kinds. Safe on any thread.
std::shared_ptr<const WatermarkLogo> decodeWatermarkLogo(std::string bytes);

} // namespace quillary
