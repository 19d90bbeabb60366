/*
 * Encodes a finished bitmap and, when the options set a byte limit, looks for an encoding that
 * fits it. Quality is given up before pixels: the ceiling quality is tried first, then the floor,
 * with a bisection between them if the floor fits. If even that is too large, or the type has no
 * quality setting, the bitmap is shrunk and the whole sequence starts again at the ceiling.
 */
#include "core/image/Encoding.h"

#include "core/errors/Failure.h"
#include "core/image/Composition.h"
#include "core/image/ImageCodec.h"

#include <algorithm>
#include <cmath>

namespace quillary {
namespace {

constexpr double qualityFloor = 0.05;
constexpr int searchSteps = 8;

// The highest quality between the floor (known to fit) and the ceiling (known not to) whose
// encoding fits, to within (ceiling − floor) ÷ 2⁸.
std::string searchQuality(const vips::VImage& picture, std::string_view type, double ceiling,
                          std::int64_t limit, std::string floorEncoding,
                          const std::stop_token& stop) {
    double low = qualityFloor;
    double high = ceiling;
    // Holds the encoding made at `low` throughout, so the result fits even if every middle quality
    // turns out too large.
    std::string best = std::move(floorEncoding);
    for (int step = 0; step < searchSteps; ++step) {
        throwIfCancelled(stop);
        // With a ceiling of 0.85 the first try is 0.45; if that fits, the next is 0.65, otherwise
        // 0.25.
        double middle = (low + high) / 2;
        std::string encoded = encodeImage(picture, type, middle);
        if (static_cast<std::int64_t>(encoded.size()) <= limit) {
            best = std::move(encoded);
            low = middle;
        } else {
            high = middle;
        }
    }
    return best;
}

} // namespace

std::string encodeImage(const vips::VImage& bitmap, std::string_view typeIdentifier,
                        double quality) {
    return encode(bitmap, typeIdentifier, quality);
}

EncodedImage encodeWithinLimit(const vips::VImage& bitmap, std::string_view typeIdentifier,
                               const ImageExportOptions& options, bool supportsQuality,
                               std::int64_t originalBytes, const std::stop_token& stop) {
    const std::optional<std::int64_t> limit = options.byteLimit(originalBytes);
    throwIfCancelled(stop);
    const double ceiling = options.effectiveQuality();
    // Dereferences `limit`, so call it only once a limit is known to exist; the `!limit ||` test
    // below ensures that.
    auto fits = [&](const std::string& encoded) {
        return static_cast<std::int64_t>(encoded.size()) <= *limit;
    };

    vips::VImage current = bitmap;
    for (;;) {
        const Size size{static_cast<double>(current.width()),
                        static_cast<double>(current.height())};
        std::string encoded = encodeImage(current, typeIdentifier, ceiling);
        if (!limit || fits(encoded))
            return {std::move(encoded), size, {}};

        // The byte count the shrink factor is based on: the smallest encoding made at this size,
        // hence the floor's when quality can vary.
        auto reference = static_cast<double>(encoded.size());
        if (supportsQuality) {
            std::string floorEncoding = encodeImage(current, typeIdentifier, qualityFloor);
            if (fits(floorEncoding))
                return {searchQuality(current, typeIdentifier, ceiling, *limit,
                                      std::move(floorEncoding), stop),
                        size,
                        {}};
            reference = static_cast<double>(floorEncoding.size());
        }

        if (current.width() <= 1 && current.height() <= 1)
            throw WatermarkException(WatermarkError::targetTooSmall);
        // Each pass removes at least 15 % of each side, so the loop ends.
        const double factor =
            std::min(0.9 * std::sqrt(static_cast<double>(*limit) / reference), 0.85);
        // Bytes are taken to grow with area, hence the square root: a limit a quarter of
        // `reference` gives 0.9 × 0.5 = 0.45, so 2000 pixels become 900. The minimum of 1 keeps a
        // thin picture within what resampleImage accepts.
        const double width = std::max(std::floor(factor * size.width), 1.0);
        const double height = std::max(std::floor(factor * size.height), 1.0);
        current = resampleImage(current, 0, width, height);
        throwIfCancelled(stop);
    }
}

} // namespace quillary
