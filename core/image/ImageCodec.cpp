#include "core/image/ImageCodec.h"

#include "core/errors/Failure.h"
#include "core/image/Encoders.h"
#include "core/platform/Vips.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>

namespace quillary {
namespace {

enum class Writer { png, jpeg, heic, avif, tiff, bmp, gif, webp, jp2, jxl };

struct EncoderEntry {
    std::string_view mimeType;
    Writer writer;
};

// The order of encoderTypes(). HEIF pictures we write are HEVC-coded, which is what both
// image/heic and image/heif sources hold in practice.
constexpr std::array<EncoderEntry, 11> encoders{{
    {"image/png", Writer::png},
    {"image/jpeg", Writer::jpeg},
    {"image/heic", Writer::heic},
    {"image/heif", Writer::heic},
    {"image/tiff", Writer::tiff},
    {"image/bmp", Writer::bmp},
    {"image/gif", Writer::gif},
    {"image/webp", Writer::webp},
    {"image/jp2", Writer::jp2},
    {"image/avif", Writer::avif},
    {"image/jxl", Writer::jxl},
}};

const EncoderEntry* findEncoder(std::string_view mimeType) {
    auto entry = std::find_if(encoders.begin(), encoders.end(),
                              [&](const EncoderEntry& e) { return e.mimeType == mimeType; });
    return entry == encoders.end() ? nullptr : &*entry;
}

struct BlobDeleter {
    void operator()(VipsBlob* blob) const { vips_area_unref(VIPS_AREA(blob)); }
};

std::string bytesOf(VipsBlob* rawBlob) {
    std::unique_ptr<VipsBlob, BlobDeleter> blob(rawBlob);
    std::size_t size = 0;
    const void* data = vips_blob_get(blob.get(), &size);
    if (data == nullptr || size == 0)
        throw WatermarkException(WatermarkError::renderFailed);
    return std::string(static_cast<const char*>(data), size);
}

// Encoded bytes appended straight to one string whose capacity is reserved up front: libvips'
// memory target grows a GString by doubling, copying what it holds at each step, and its blob
// was then copied once more. Reserved capacity that is never written costs no memory.
class StringTarget {
public:
    explicit StringTarget(std::size_t expectedBytes)
        : target_(VIPS_TARGET(vips_target_custom_new()), vips::STEAL) {
        bytes_.reserve(expectedBytes);
        g_signal_connect(target_.get_target(), "write", G_CALLBACK(&StringTarget::append), this);
    }

    const vips::VTarget& target() const { return target_; }

    std::string take() {
        if (bytes_.empty())
            throw WatermarkException(WatermarkError::renderFailed);
        return std::move(bytes_);
    }

private:
    static gint64 append(VipsTargetCustom*, const void* data, gint64 length, StringTarget* self) {
        try {
            self->bytes_.append(static_cast<const char*>(data), static_cast<std::size_t>(length));
            return length;
        } catch (const std::bad_alloc&) {
            return -1; // the saver fails, and so does the encoding
        }
    }

    vips::VTarget target_;
    std::string bytes_;
};

// Room for an 8-bit picture's pixels and headers: more than any JPEG or PNG of it needs but
// for pathological ones, which then grow the string.
std::size_t pixelBytes(const vips::VImage& picture) {
    return static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.height()) *
               static_cast<std::size_t>(picture.bands()) +
           65536;
}

int percent(double quality) {
    return static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0));
}

// The HEVC encoder's quality (0 to 100; libheif hands x265 a constant rate factor of
// (100 − it) ÷ 2) for an export quality of 0 to 1: the lowest that gives, at every calibration
// point, a luma SSIM against the source at least that of the JPEG copy at the same export
// quality, on four real photos (bench/heic-calibration.txt). Linear between the points. A
// linear map (the export quality in percent) gave files twice the JPEG's size at 0.9.
int heicQuality(double quality) {
    struct Point {
        double quality;
        double heic;
    };
    static constexpr std::array<Point, 7> points{
        {{0.0, 5}, {0.5, 35}, {0.7, 45}, {0.8, 55}, {0.9, 65}, {0.95, 75}, {1.0, 90}}};
    const double q = std::clamp(quality, 0.0, 1.0);
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (q <= points[i].quality) {
            const Point& low = points[i - 1];
            const Point& high = points[i];
            const double share = (q - low.quality) / (high.quality - low.quality);
            return static_cast<int>(std::lround(low.heic + share * (high.heic - low.heic)));
        }
    }
    return static_cast<int>(points.back().heic);
}

// A copy of the picture with every metadata field removed (EXIF, XMP, ICC profile,
// orientation, page height …), so that nothing of a source reaches the output and a
// multi-page layout can never turn into an animation.
vips::VImage withoutMetadata(const vips::VImage& picture) {
    vips::VImage clean =
        picture.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    gchar** fields = vips_image_get_fields(clean.get_image());
    for (gchar** field = fields; field != nullptr && *field != nullptr; ++field)
        vips_image_remove(clean.get_image(), *field); // fixed header fields stay
    g_strfreev(fields);
    return clean;
}

// 8-bit sRGB with 3 or 4 bands, without metadata.
vips::VImage normalised(const vips::VImage& picture) {
    if (picture.bands() < 1 || picture.bands() > 4)
        throw WatermarkException(WatermarkError::renderFailed);
    vips::VImage pixels =
        picture.format() == VIPS_FORMAT_UCHAR ? picture : picture.cast(VIPS_FORMAT_UCHAR);
    if (pixels.bands() <= 2) { // grey (and alpha): repeat the grey into red, green and blue
        vips::VImage grey = pixels.extract_band(0);
        vips::VImage rgb = vips::VImage::bandjoin(std::vector<vips::VImage>{grey, grey, grey});
        pixels = pixels.bands() == 2 ? rgb.bandjoin(pixels.extract_band(1)) : rgb;
    }
    return withoutMetadata(pixels);
}

vips::VImage overWhite(const vips::VImage& picture) {
    if (picture.bands() != 4)
        return picture;
    return withoutMetadata(
        picture
            .flatten(vips::VImage::option()->set("background", std::vector<double>{255, 255, 255}))
            .cast(VIPS_FORMAT_UCHAR));
}

std::string write(const vips::VImage& source, Writer writer, double quality) {
    vips::VImage picture = normalised(source);
    auto options = [] { return vips::VImage::option()->set("strip", true); };
    switch (writer) {
    case Writer::png: {
        StringTarget output(pixelBytes(picture));
        picture.pngsave_target(output.target(), options()->set("compression", 6));
        return output.take();
    }
    case Writer::jpeg: {
        const vips::VImage opaque = overWhite(picture);
        StringTarget output(pixelBytes(opaque));
        opaque.jpegsave_target(output.target(), options()->set("Q", std::max(1, percent(quality))));
        return output.take();
    }
    case Writer::heic:
        return encodeHeif(picture, HeifCoding::hevc, heicQuality(quality));
    case Writer::avif:
        return encodeHeif(picture, HeifCoding::av1, percent(quality));
    case Writer::tiff:
        return bytesOf(picture.tiffsave_buffer(
            options()
                ->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_LZW)
                ->set("predictor", VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL)));
    case Writer::bmp:
        return encodeBmp(overWhite(picture));
    case Writer::gif:
        return encodeGif(picture);
    case Writer::webp:
        return encodeWebp(picture, percent(quality));
    case Writer::jp2:
        return bytesOf(picture.jp2ksave_buffer(options()->set("Q", std::max(1, percent(quality)))));
    case Writer::jxl:
        return bytesOf(picture.jxlsave_buffer(options()->set("Q", std::max(1, percent(quality)))));
    }
    throw WatermarkException(WatermarkError::renderFailed);
}

// Whether the libraries behind `writer` are present: saver classes of libvips are looked up
// by name, HEIF codings asked of libheif.
bool librariesPresent(Writer writer) {
    auto vipsHas = [](const char* saver) { return vips_type_find("VipsOperation", saver) != 0; };
    switch (writer) {
    case Writer::png:
        return vipsHas("pngsave_buffer");
    case Writer::jpeg:
        return vipsHas("jpegsave_buffer");
    case Writer::heic:
        return hasHeifEncoder(HeifCoding::hevc);
    case Writer::avif:
        return hasHeifEncoder(HeifCoding::av1);
    case Writer::tiff:
        return vipsHas("tiffsave_buffer");
    case Writer::bmp:
        return true;
    case Writer::gif:
        return true;
    case Writer::webp:
        return true;
    case Writer::jp2:
        return vipsHas("jp2ksave_buffer");
    case Writer::jxl:
        return vipsHas("jxlsave_buffer");
    }
    return false;
}

// Libraries can be present and still fail (a plug-in without its codec), so the probe
// encodes a small picture with transparency for real.
bool probe(Writer writer) {
    try {
        ensureVipsStarted();
        if (!librariesPresent(writer))
            return false;
        vips::VImage sample = vips::VImage::black(16, 16, vips::VImage::option()->set("bands", 4))
                                  .cast(VIPS_FORMAT_UCHAR);
        return !withVips(WatermarkError::renderFailed, [&] {
                    return write(sample, writer, 0.5);
                }).empty();
    } catch (const std::exception&) {
        return false;
    }
}

struct ProbeResult {
    std::once_flag once;
    bool writable = false;
};

// One probe per writer: image/heic and image/heif share theirs.
ProbeResult& probeResult(Writer writer) {
    static std::array<ProbeResult, static_cast<std::size_t>(Writer::jxl) + 1> results;
    return results[static_cast<std::size_t>(writer)];
}

} // namespace

const std::vector<std::string_view>& encoderTypes() {
    static const std::vector<std::string_view> types = [] {
        std::vector<std::string_view> list;
        for (const auto& entry : encoders)
            list.push_back(entry.mimeType);
        return list;
    }();
    return types;
}

bool canWrite(std::string_view mimeType) {
    const EncoderEntry* entry = findEncoder(mimeType);
    if (entry == nullptr)
        return false;
    ProbeResult& result = probeResult(entry->writer);
    std::call_once(result.once, [&] { result.writable = probe(entry->writer); });
    return result.writable;
}

std::vector<std::string> writableTypes() {
    std::vector<std::string> types;
    for (const auto& entry : encoders) {
        if (canWrite(entry.mimeType))
            types.emplace_back(entry.mimeType);
    }
    return types;
}

std::string encode(const vips::VImage& picture, std::string_view mimeType,
                   std::optional<double> quality) {
    if (!canWrite(mimeType))
        throw WatermarkException(WatermarkError::renderFailed);
    const EncoderEntry* entry = findEncoder(mimeType);
    double value = quality.value_or(0.9);
    if (!std::isfinite(value))
        value = 0.9;
    return withVips(WatermarkError::renderFailed,
                    [&] { return write(picture, entry->writer, value); });
}

} // namespace quillary
