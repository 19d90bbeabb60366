#pragma once

#include "core/sources/SourceDocument.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillary {

/// The user's choice of output format for watermarked images.
enum class ImageFormat { original, png, jpeg, heic, tiff, bmp, gif };

/// Every format, in the order every list shows them.
inline constexpr std::array<ImageFormat, 7> allImageFormats{
    ImageFormat::original, ImageFormat::png, ImageFormat::jpeg, ImageFormat::heic,
    ImageFormat::tiff,     ImageFormat::bmp, ImageFormat::gif};

/// The raw value: the label and its translation key ("保持原格式", "PNG" … "GIF（静态）").
std::string_view rawValue(ImageFormat format);
/// The format with the raw value `raw`; nothing for any other text.
std::optional<ImageFormat> imageFormatFromRawValue(std::string_view raw);

/// The MIME type a format writes; none for original (the source's own type is used).
std::optional<std::string_view> typeIdentifier(ImageFormat format);

/// The formats offered in the format picker: original always, every other format only when
/// this machine can write its type (probing the encoders on first use).
std::vector<ImageFormat> availableImageFormats();

/// The MIME type written for `source` in `format`: "application/pdf" for a PDF source
/// whatever the format; the format's type, or for original the source's imageType.
/// Throws WatermarkException(unsupportedOutput) when there is no such type or this machine
/// cannot write it.
std::string contentType(ImageFormat format, const SourceDocument& source);

/// The extension (without a dot) proposed for the output: for original, the source's own
/// lower-cased extension when it names the written type (photo.JPEG keeps "jpeg", scan.TIF
/// "tif"); otherwise "jpg" for JPEG and the type's usual extension for the rest. Throws what
/// contentType throws.
std::string fileExtension(ImageFormat format, const SourceDocument& source);

/// True when the written type honours a lossy quality: JPEG, HEIC, HEIF and JPEG 2000.
/// False when contentType fails. Never fails.
bool supportsQuality(ImageFormat format, const SourceDocument& source);

} // namespace quillary
