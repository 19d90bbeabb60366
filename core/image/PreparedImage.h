#pragma once

#include "core/image/RgbaBitmap.h"
#include "core/model/Size.h"

#include <cstdint>
#include <stop_token>
#include <string>

namespace quillary {

class WatermarkEngine;

/// A finished image export kept ready: the exact bytes that exporting would write and the
/// pixel size of the picture they hold (after turning, resizing and any shrinking to meet a
/// size target). Made only by WatermarkEngine::prepareImage; an immutable value that may be
/// copied and handed between threads. It does not say what it was prepared from: the
/// caller keeps that.
class PreparedImage {
public:
    /// The complete encoded file.
    const std::string& data() const { return data_; }
    /// The encoded picture's width and height in pixels.
    Size size() const { return size_; }

    /// A PNG of the prepared picture, upright, fitted without enlarging into `maxPixelSize`
    /// × `maxPixelSize` pixels (the preview asks for 1500), whatever type `data` holds.
    ///
    /// Throws CancellationError when `stop` is requested before it starts;
    /// WatermarkException(renderFailed) when `maxPixelSize` is below 1 or the bytes cannot
    /// be decoded or encoded.
    std::string thumbnail(std::int64_t maxPixelSize, const std::stop_token& stop = {}) const;

    /// The same picture as thumbnail(), as pixels rather than a PNG: what a window shows,
    /// without encoding and decoding a file in between. Fails as thumbnail() does.
    RgbaBitmap thumbnailBitmap(std::int64_t maxPixelSize, const std::stop_token& stop = {}) const;

    bool operator==(const PreparedImage&) const = default;

private:
    friend class WatermarkEngine;
    PreparedImage(std::string data, Size size) : data_(std::move(data)), size_(size) {}

    std::string data_;
    Size size_;
};

} // namespace quillary
