#pragma once

#include <string_view>
#include <vips/vips8>

namespace quillary {

// Embedded ICC colour profiles of source pictures: pixels are converted to sRGB once, as they
// are decoded, so that the watermark is drawn over, and the copy shows, the colours the file
// means. Copies are written without a profile, which readers take as sRGB.

/// Whether the ICC profile `profile` describes sRGB: an RGB profile whose colorants and tone
/// curves are those of sRGB (within what 8-bit samples can tell apart), so that converting
/// pixels from it to sRGB changes nothing. A profile that cannot be read, or that describes
/// sRGB by other means (lookup tables), is not taken for sRGB.
bool describesSrgb(std::string_view profile);

/// `picture` with its embedded ICC profile applied: pixels converted from the profile to sRGB
/// (relative colorimetric), with 8-bit or, for 16-bit pictures, 16-bit samples; greyscale
/// pictures become RGB, and an alpha band is kept as it was. The result carries no profile.
///
/// Comes back with pixels unchanged: a picture without a profile or with an sRGB one, and one
/// whose profile is damaged or made for another colour space than its pixels (the pixels are
/// then taken as sRGB, and the profile is removed). A CMYK picture comes back as it is,
/// profile included, for libvips' CMYK conversion to use.
///
/// Lazy. Throws vips::VError only when libvips fails outside the profile's own checks.
vips::VImage withProfileApplied(const vips::VImage& picture);

} // namespace quillary
