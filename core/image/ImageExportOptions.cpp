/*
 * Turns an export's settings into the figures and labels it needs: pixel size, byte limit,
 * starting quality and the format to write. byteLimit and outputSize run isValid first and throw
 * on unusable settings, whereas effectiveQuality, changeSizeUnit and outputFormat work on whatever
 * the fields hold. The byte limit and the unit conversions share multiplier, so a size entered in
 * one unit and shown in another rests on the same factors. Labels double as raw values, which the
 * lookup functions turn back into enumerators.
 */
#include "core/image/ImageExportOptions.h"

#include "core/errors/Failure.h"
#include "core/image/ImageFormat.h"
#include "core/language/AppLanguage.h"

#include <cmath>
#include <cstdlib>
#include <unicode/numberformatter.h>

namespace quillary {
namespace {

// For nearly square pictures the pixel limit binds long before the side limit: 10000 × 10000 just
// passes, while 30000 × 30000 would be nine times too many.
constexpr double maximumSide = 30000;
constexpr double maximumPixels = 100'000'000;
constexpr double maximumTargetBytes = 104'857'600; // 100 MB

// Both ends belong to the range, so a quality of exactly 0.05 or 1 passes.
bool within(double value, double lowest, double highest) {
    return value >= lowest && value <= highest; // false for NaN
}

[[noreturn]] void invalidOptions() {
    throw WatermarkException(WatermarkError::invalidImageOptions);
}

} // namespace

std::string_view rawValue(CompressionMode mode) {
    switch (mode) {
    case CompressionMode::highestQuality:
        return "最高画质";
    case CompressionMode::quality:
        return "手动画质";
    case CompressionMode::targetSize:
        return "目标文件大小";
    case CompressionMode::relativeSize:
        return "按原体积比例";
    case CompressionMode::lossless:
        return "无损编码（PNG/TIFF）";
    }
    return {};
}

// Searches through rawValue instead of keeping a second table, so the two directions cannot
// disagree. A mode left out of allCompressionModes would not be found here.
std::optional<CompressionMode> compressionModeFromRawValue(std::string_view raw) {
    for (CompressionMode mode : allCompressionModes) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

std::string_view rawValue(FileSizeUnit unit) {
    switch (unit) {
    case FileSizeUnit::automatic:
        return "自动";
    case FileSizeUnit::bytes:
        return "B";
    case FileSizeUnit::kilobytes:
        return "KB";
    case FileSizeUnit::megabytes:
        return "MB";
    }
    return {};
}

std::optional<FileSizeUnit> fileSizeUnitFromRawValue(std::string_view raw) {
    for (FileSizeUnit unit : allFileSizeUnits) {
        if (rawValue(unit) == raw)
            return unit;
    }
    return std::nullopt;
}

// Never returns 0, so callers may divide by the result. Automatic counts as plain bytes.
double multiplier(FileSizeUnit unit) {
    switch (unit) {
    case FileSizeUnit::automatic:
    case FileSizeUnit::bytes:
        return 1;
    case FileSizeUnit::kilobytes:
        return 1024;
    case FileSizeUnit::megabytes:
        return 1048576;
    }
    return 1;
}

std::string format(FileSizeUnit unit, std::int64_t bytes) {
    return format(unit, bytes, AppLanguage::current().locale());
}

std::string format(FileSizeUnit unit, std::int64_t bytes, const icu::Locale& locale) {
    FileSizeUnit shown = unit;
    if (unit == FileSizeUnit::automatic) {
        // The magnitude as unsigned, so that the most negative count has one too.
        std::uint64_t magnitude =
            bytes < 0 ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
        // The unit is chosen before rounding, so 1048575 bytes stays in KB and reads "1,024 KB" in
        // an English locale.
        shown = magnitude >= 1048576 ? FileSizeUnit::megabytes
                : magnitude > 1023   ? FileSizeUnit::kilobytes
                                     : FileSizeUnit::bytes;
    }
    // Six digits keep small differences visible at MB scale: 1048577 bytes reads "1.000001 MB" in
    // an English locale.
    int fractionDigits = shown == FileSizeUnit::megabytes   ? 6
                         : shown == FileSizeUnit::kilobytes ? 2
                                                            : 0;
    // Divides the signed count, not the magnitude, so a negative count keeps its sign.
    double value = static_cast<double>(bytes) / multiplier(shown);

    using namespace icu::number;
    // ICU calls do nothing once the status holds a failure, so one check after the whole chain is
    // enough.
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text = NumberFormatter::withLocale(locale)
                                  .precision(Precision::minMaxFraction(0, fractionDigits))
                                  .formatDouble(value, status)
                                  .toString(status);
    std::string number;
    if (U_SUCCESS(status))
        text.toUTF8String(number);
    else // ICU without locale data: plain digits are still correct
        number = std::to_string(std::llround(value));
    return number + " " + std::string(rawValue(shown));
}

// Fields of a mode that is not selected are ignored, so a leftover targetSize or a width without
// resize cannot make the options invalid.
bool ImageExportOptions::isValid() const {
    if (quarterTurns < 0 || quarterTurns > 3)
        return false;
    if (!within(quality, 0.05, 1))
        return false;
    if (resize) {
        if (width < 1 || width > 30000 || height < 1 || height > 30000)
            return false;
        if (static_cast<double>(width) * static_cast<double>(height) > maximumPixels)
            return false;
    }
    if (compression == CompressionMode::relativeSize && !within(relativeSize, 1, 100))
        return false;
    // Automatic has to be refused explicitly, because its multiplier of 1 would let the amount
    // pass as bytes. The range is checked in bytes: 500 KB is tested as 512000.
    if (compression == CompressionMode::targetSize) {
        if (sizeUnit == FileSizeUnit::automatic ||
            !within(targetSize * multiplier(sizeUnit), 1, maximumTargetBytes))
            return false;
    }
    return true;
}

double ImageExportOptions::effectiveQuality() const {
    return compression == CompressionMode::highestQuality ||
                   compression == CompressionMode::lossless
               ? 1.0
               : quality;
}

// originalBytes matters only in relativeSize mode: 50 percent of 1001 bytes is 500.5, which
// becomes 500. An empty source gives 0 there and throws.
std::optional<std::int64_t> ImageExportOptions::byteLimit(std::int64_t originalBytes) const {
    if (!isValid())
        invalidOptions();
    double limit = 0;
    switch (compression) {
    case CompressionMode::highestQuality:
    case CompressionMode::quality:
    case CompressionMode::lossless:
        return std::nullopt;
    case CompressionMode::targetSize:
        limit = targetSize * multiplier(sizeUnit);
        break;
    case CompressionMode::relativeSize:
        limit = relativeSize * static_cast<double>(originalBytes) / 100;
        break;
    }
    // The last bound is 2^63, the first double too large for the signed 64-bit result; converting
    // it or anything beyond would be undefined behaviour.
    if (!std::isfinite(limit) || limit < 1 || limit >= 9223372036854775808.0)
        invalidOptions();
    return static_cast<std::int64_t>(std::floor(limit));
}

Size ImageExportOptions::outputSize(Size source) const {
    // Written as negations so that NaN fails too.
    if (!isValid() || !(source.width > 0) || !(source.height > 0))
        invalidOptions();
    // Swapping the sides comes before fitting, so width and height describe the picture as it
    // appears after turning.
    Size turned = quarterTurns % 2 == 1 ? Size{source.height, source.width} : source;
    Size result = turned;
    if (resize && keepAspectRatio) {
        // The smaller ratio makes both sides fit: 4000 × 3000 into 1920 × 1080 gives min(0.48,
        // 0.36), hence 1440 × 1080. The scale may exceed 1, so small pictures are enlarged.
        double scale = std::min(static_cast<double>(width) / turned.width,
                                static_cast<double>(height) / turned.height);
        // A very flat picture could round to nothing: 10000 × 2 scaled by 0.192 has a height of
        // 0.384, which is raised to 1.
        result = {std::max(std::round(turned.width * scale), 1.0),
                  std::max(std::round(turned.height * scale), 1.0)};
    } else if (resize) {
        result = {static_cast<double>(width), static_cast<double>(height)};
    }
    // Needed even though isValid passed, because without resize the source's own size arrives here
    // unchecked: 12000 × 9000 is 108,000,000 pixels and throws.
    if (!std::isfinite(result.width) || !std::isfinite(result.height) ||
        result.width > maximumSide || result.height > maximumSide ||
        result.width * result.height > maximumPixels)
        invalidOptions();
    return result;
}

void ImageExportOptions::changeSizeUnit(FileSizeUnit unit) {
    if (unit == FileSizeUnit::automatic)
        return;
    // Must run before sizeUnit is overwritten, since it reads the old unit: 500 KB becomes 512000
    // / 1048576 = 0.48828125 MB.
    targetSize = targetSize * multiplier(sizeUnit) / multiplier(unit);
    sizeUnit = unit;
}

ImageFormat ImageExportOptions::outputFormat(ImageFormat format,
                                             const SourceDocument& source) const {
    if (compression != CompressionMode::lossless || source.isPDF)
        return format;
    std::optional<std::string> type;
    if (auto identifier = typeIdentifier(format))
        type = std::string(*identifier);
    else
        type = source.imageType;
    // An absent type equals neither string and so ends as PNG. For an original PNG or TIFF the
    // result is still `original`, not the concrete format.
    if (type == "image/png" || type == "image/tiff")
        return format;
    return ImageFormat::png;
}

} // namespace quillary
