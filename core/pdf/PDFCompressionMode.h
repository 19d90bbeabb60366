#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quillary {

/// How a watermarked PDF is written: as stamped, or passed through optimizePDF first.
/// Not persisted: every launch starts with `standard`.
enum class PDFCompressionMode { standard, lossless };

/// Every mode, in the order the settings panel lists them.
inline constexpr std::array<PDFCompressionMode, 2> allPDFCompressionModes{
    PDFCompressionMode::standard, PDFCompressionMode::lossless};

/// The raw value: "常规保存" or "无损优化". It is also the label's translation key.
std::string_view rawValue(PDFCompressionMode mode);

/// The mode with the raw value `raw`; nothing for any other string.
std::optional<PDFCompressionMode> pdfCompressionModeFromRawValue(std::string_view raw);

} // namespace quillary
