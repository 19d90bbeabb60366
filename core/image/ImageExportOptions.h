#pragma once

#include "core/model/Size.h"
#include "core/sources/SourceDocument.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unicode/locid.h>

namespace quillary {

enum class ImageFormat;

/// How the encoded size of an image is controlled.
enum class CompressionMode { highestQuality, quality, targetSize, relativeSize, lossless };

/// Every mode, in the order the mode picker lists them.
inline constexpr std::array<CompressionMode, 5> allCompressionModes{
    CompressionMode::highestQuality, CompressionMode::quality, CompressionMode::targetSize,
    CompressionMode::relativeSize, CompressionMode::lossless};

/// The raw value: the label and its translation key ("最高画质" …).
std::string_view rawValue(CompressionMode mode);
/// The mode with the raw value `raw`; nothing for any other text.
std::optional<CompressionMode> compressionModeFromRawValue(std::string_view raw);

/// A unit of byte counts. KB and MB are 1024 and 1048576 bytes.
enum class FileSizeUnit { automatic, bytes, kilobytes, megabytes };

/// Every unit, in order.
inline constexpr std::array<FileSizeUnit, 4> allFileSizeUnits{
    FileSizeUnit::automatic, FileSizeUnit::bytes, FileSizeUnit::kilobytes, FileSizeUnit::megabytes};
/// The units a target size can be entered in (automatic is for display only).
inline constexpr std::array<FileSizeUnit, 3> inputFileSizeUnits{
    FileSizeUnit::bytes, FileSizeUnit::kilobytes, FileSizeUnit::megabytes};

/// The raw value: "自动", "B", "KB" or "MB".
std::string_view rawValue(FileSizeUnit unit);
/// The unit with the raw value `raw`; nothing for any other text.
std::optional<FileSizeUnit> fileSizeUnitFromRawValue(std::string_view raw);
/// Bytes per unit: 1, 1, 1024, 1048576.
double multiplier(FileSizeUnit unit);

/// `bytes` written for the user in `unit` ("1.5 KB", "1,024 KB", "0 B"): automatic picks MB
/// from 1048576 bytes, KB above 1023 bytes and B otherwise (by absolute value); at most 0 (B),
/// 2 (KB) or 6 (MB) fraction digits without trailing zeros; digit grouping and decimal sign
/// of the interface language saved in the preferences, read at each call. Never fails.
std::string format(FileSizeUnit unit, std::int64_t bytes);

/// format() in a given locale rather than the saved interface language's.
std::string format(FileSizeUnit unit, std::int64_t bytes, const icu::Locale& locale);

/// How every image of an export is written: turning, resizing and compression. A plain value.
struct ImageExportOptions {
    std::int64_t quarterTurns = 0; ///< clockwise quarter turns, 0 to 3
    bool resize = false;           ///< whether width and height decide the output size
    std::int64_t width = 1920;     ///< target width in pixels, 1 to 30000 (with resize)
    std::int64_t height = 1080;    ///< target height in pixels, 1 to 30000 (with resize)
    bool keepAspectRatio = true;   ///< fit into width × height (true) or stretch to it
    double quality = 0.9;          ///< lossy quality 0.05 to 1; the ceiling in size targets
    CompressionMode compression = CompressionMode::quality;
    double targetSize = 500; ///< in sizeUnit, 1 B to 100 MB (targetSize mode)
    FileSizeUnit sizeUnit = FileSizeUnit::kilobytes;
    double relativeSize = 50; ///< percent of the source's byte size, 1 to 100

    /// True when the options can be used: quarterTurns 0…3; quality finite in 0.05…1 (in
    /// every mode); with resize, both sides 1…30000 and at most 100,000,000 pixels; in
    /// relativeSize mode 1…100 percent; in targetSize mode a unit other than automatic and
    /// 1 byte to 100 MB.
    bool isValid() const;

    /// The quality the encoder starts from: 1 for highestQuality and lossless, else quality.
    double effectiveQuality() const;

    /// The byte limit the encoded file must meet: none in highestQuality, quality and
    /// lossless; targetSize × unit, or relativeSize percent of `originalBytes`, rounded down.
    /// Throws WatermarkException(invalidImageOptions) when the options are not valid or the
    /// limit is below 1 byte (or not representable).
    std::optional<std::int64_t> byteLimit(std::int64_t originalBytes) const;

    /// The output pixel size for a source picture of `source` pixels (as inspected): turned
    /// for odd quarter turns, then fitted into (halves rounded away from zero, at least 1) or
    /// stretched to width × height when resizing. Throws
    /// WatermarkException(invalidImageOptions) when the options are not valid, `source` has
    /// a side that is not positive, or the result has a side above 30000 or more than
    /// 100,000,000 pixels.
    Size outputSize(Size source) const;

    /// Expresses targetSize in `unit` without changing the byte amount (unrounded); nothing
    /// changes for automatic.
    void changeSizeUnit(FileSizeUnit unit);

    /// The format actually written for `format` and `source`: in lossless mode a picture
    /// whose chosen (or, for original, own) type is not PNG or TIFF is written as PNG;
    /// otherwise, and for PDFs, `format` unchanged.
    ImageFormat outputFormat(ImageFormat format, const SourceDocument& source) const;

    bool operator==(const ImageExportOptions&) const = default;
};

} // namespace quillary
