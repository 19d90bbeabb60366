/*
 * Puts the image functions of this library behind the PicturePipeline interface, through one
 * object without state that the function at the end hands out. Calls that yield a file pass a
 * picture to encodeImage; calls that yield pixels have libvips write the picture to a buffer,
 * check its size and copy it out. A preview takes two steps: previewPixels decodes the source and
 * keeps the picture inside its result, and shapedPixels later resamples that kept picture, so a
 * new shape needs no second decoding.
 */
#include "core/engine/PreviewCanvas.h"
#include "core/errors/Failure.h"
#include "core/image/Composition.h"
#include "core/image/ImageCodec.h"
#include "core/image/PictureDecoding.h"
#include "core/image/LogoPicture.h"
#include "core/image/MarkRegistration.h"
#include "core/image/PicturePipeline.h"
#include "core/platform/Vips.h"

#include <algorithm>
#include <cstring>
#include <glib.h>
#include <memory>
#include <vector>

namespace quillary {

// A preview's decoded picture: 8-bit RGBA, alpha not premultiplied.
struct PreviewPicture {
    // A VImage is a reference-counted handle, so moving one in here copies no pixels.
    vips::VImage rgba;
};

namespace {

// round(value × alpha ÷ 255) without a division, as Cairo and pixman compute it.
inline std::uint32_t multiply(std::uint32_t value, std::uint32_t alpha) {
    // Adding t's own high byte corrects the division by 256 to one by 255. For value 200 and alpha
    // 128, t is 25728, and (100 + 25728) >> 8 is 100, the rounding of 100.39. Alpha 255 returns
    // the value unchanged.
    std::uint32_t t = value * alpha + 128;
    return ((t >> 8) + t) >> 8;
}

// One RGBA pixel as Cairo keeps it: premultiplied, or over opaque white (the colour plus the
// white its alpha leaves uncovered).
inline std::uint32_t cairoPixel(const unsigned char* rgba, bool overWhite) {
    // A premultiplied colour never exceeds its alpha, so adding 255 - alpha stays within 255 and
    // cannot carry into the neighbouring channel. Red 200 with green and blue 0 at alpha 128 gives
    // 100, 0, 0; over white, which adds 127, that is 227, 127, 127, the word 0xFFE37F7F.
    const std::uint32_t alpha = rgba[3];
    const std::uint32_t red = multiply(rgba[0], alpha);
    const std::uint32_t green = multiply(rgba[1], alpha);
    const std::uint32_t blue = multiply(rgba[2], alpha);
    if (!overWhite)
        return alpha << 24 | red << 16 | green << 8 | blue;
    const std::uint32_t white = 255 - alpha;
    return 0xFF000000u | (red + white) << 16 | (green + white) << 8 | (blue + white);
}

// An 8-bit RGBA picture in memory as Cairo pixels.
PreviewPixels cairoPixels(const vips::VImage& rgba, bool overWhite) {
    std::size_t size = 0;
    void* memory = withVips(WatermarkError::renderFailed, [&] { return rgba.write_to_memory(&size); });
    // The buffer comes from GLib's allocator and belongs to the caller. It is owned from here on,
    // so the throw below and a failing vector allocation both release it.
    std::unique_ptr<void, decltype(&g_free)> owned(memory, &g_free);
    const std::size_t count =
        static_cast<std::size_t>(rgba.width()) * static_cast<std::size_t>(rgba.height());
    // The loop below reads four bytes for each pixel. The size test also catches samples wider
    // than 8 bits: a 16-bit RGBA picture would have count * 8 bytes.
    if (rgba.bands() != 4 || size != count * 4)
        throw WatermarkException(WatermarkError::renderFailed);
    // The last member, the kept picture, starts empty; previewPixels fills it in afterwards.
    PreviewPixels pixels{rgba.width(), rgba.height(), std::vector<std::uint32_t>(count), {}};
    const auto* samples = static_cast<const unsigned char*>(memory);
    for (std::size_t i = 0; i < count; ++i, samples += 4)
        pixels.words[i] = cairoPixel(samples, overWhite);
    return pixels;
}

// The pixels of an opaque ARGB32 surface as an 8-bit sRGB picture of 3 bands that reads the
// surface's memory (which must outlive it). Opaque pixels are the same premultiplied or not.
vips::VImage opaquePixels(cairo_surface_t* surface) {
    // A surface can arrive here before any picture has been decoded, so libvips is started before
    // its first use.
    ensureVipsStarted();
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // The picture is declared stride / 4 pixels wide, not width, so that each row begins where
    // Cairo put it; the crop below removes any surplus columns at the right.
    vips::VImage words =
        vips::VImage::new_from_memory(cairo_image_surface_get_data(surface),
                                      static_cast<size_t>(stride) * static_cast<size_t>(height),
                                      stride / 4, height, 4, VIPS_FORMAT_UCHAR);
    // ARGB32 words in native byte order: B, G, R, A in memory on little-endian machines.
    const bool littleEndian = G_BYTE_ORDER == G_LITTLE_ENDIAN;
    // On big-endian machines the bytes run A, R, G, B, hence bands 1, 2 and 3. The alpha band is
    // left out in both cases.
    vips::VImage red = words.extract_band(littleEndian ? 2 : 1);
    vips::VImage green = words.extract_band(littleEndian ? 1 : 2);
    vips::VImage blue = words.extract_band(littleEndian ? 0 : 3);
    // The static bandjoin of a list: red.bandjoin({green, blue}) would call it too and drop red.
    return vips::VImage::bandjoin(std::vector<vips::VImage>{red, green, blue})
        .crop(0, 0, width, height)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

vips::VImage thumbnailPicture(const std::string& data, std::int64_t maxPixelSize,
                              const std::stop_token& stop) {
    throwIfCancelled(stop);
    // Checked before the size is narrowed to int. The minimum below is taken in 64 bits, so a
    // request beyond the int range becomes 30000 instead of wrapping.
    if (maxPixelSize < 1)
        throw WatermarkException(WatermarkError::renderFailed);
    // No picture written here is larger than 30000 pixels a side.
    const int limit = static_cast<int>(std::min<std::int64_t>(maxPixelSize, 30000));
    return decodeThumbnail(data, limit);
}

class VipsPicturePipeline final : public PicturePipeline {
public:
    ImageHeader readHeader(const std::filesystem::path& path) const override {
        return readImageHeader(path);
    }

    bool canWrite(std::string_view mimeType) const override {
        // The namespace qualifier is needed: a plain canWrite would find this member and call
        // itself without end. The same holds for the two fingerprint methods below.
        return quillary::canWrite(mimeType);
    }

    EncodedImage render(const SourceDocument& source, const WatermarkSettings& settings,
                        ImageFormat format, const ImageExportOptions& options,
                        const std::stop_token& stop,
                        std::shared_ptr<const PictureMark> mark) const override {
        return renderImage(source, settings, format, options, stop, std::move(mark));
    }

    std::string copyFingerprint(const SourceDocument& source, const MarkLayout& layout,
                                const std::stop_token& stop) const override {
        return quillary::copyFingerprint(source, layout, stop);
    }

    double fingerprintMatch(const std::string& fingerprint,
                            const std::filesystem::path& leaked) const override {
        return quillary::fingerprintMatch(fingerprint, leaked);
    }

    RegisteredPicture registerLeaked(const std::filesystem::path& leaked,
                                     const SourceDocument& source, const MarkLayout& layout,
                                     const std::stop_token& stop) const override {
        return registerLeakedPicture(leaked, source, layout, stop);
    }

    std::string originalPng(const SourceDocument& source, std::int64_t maxPixelSize,
                            double quality, const std::stop_token& stop) const override {
        // The stop token reaches only the loading; once encoding has begun, this call runs to its
        // end.
        return encodeImage(loadImage(source, maxPixelSize, stop), "image/png", quality);
    }

    std::shared_ptr<const WatermarkLogo> readLogo(std::string bytes) const override {
        return decodeLogo(std::move(bytes));
    }

    std::string surfacePng(cairo_surface_t* surface, double quality) const override {
        // opaquePixels calls libvips without withVips, so its VError is turned into the pipeline's
        // own exception here. The picture reads the surface's memory directly, and encoding
        // finishes before this returns, so the caller need keep the surface only for the length of
        // the call.
        try {
            return encodeImage(opaquePixels(surface), "image/png", quality);
        } catch (const vips::VError&) {
            throw WatermarkException(WatermarkError::renderFailed);
        }
    }

    std::string thumbnailPng(const std::string& data, std::int64_t maxPixelSize, double quality,
                             const std::stop_token& stop) const override {
        return encodeImage(thumbnailPicture(data, maxPixelSize, stop), "image/png", quality);
    }

    RgbaBitmap thumbnailBitmap(const std::string& data, std::int64_t maxPixelSize,
                               const std::stop_token& stop) const override {
        const vips::VImage picture = thumbnailPicture(data, maxPixelSize, stop);
        RgbaBitmap bitmap{picture.width(), picture.height(), {}};
        // The factors are widened before multiplying because the byte count can exceed an int:
        // 30000 × 30000 × 4 is 3,600,000,000.
        bitmap.pixels.resize(static_cast<std::size_t>(bitmap.width) *
                             static_cast<std::size_t>(bitmap.height) * 4);
        std::size_t size = 0;
        // Any work the picture has deferred runs during this write, so a decoding failure can
        // still surface here, and it is reported as renderFailed.
        void* pixels = withVips(WatermarkError::renderFailed,
                                [&] { return picture.write_to_memory(&size); });
        std::unique_ptr<void, decltype(&g_free)> owned(pixels, &g_free);
        // Guards the copy below against a picture that is not 8-bit with four bands: 10 × 10
        // pixels must give 400 bytes, while three bands would give 300.
        if (size != bitmap.pixels.size())
            throw WatermarkException(WatermarkError::renderFailed);
        std::memcpy(bitmap.pixels.data(), pixels, size);
        return bitmap;
    }

    PreviewPixels previewPixels(const SourceDocument& source, std::int64_t maxPixelSize,
                                const std::stop_token& stop) const override {
        vips::VImage upright = loadImage(source, maxPixelSize, stop);
        // A stop requested during loading is noticed here, before the pixels are written out and
        // converted.
        throwIfCancelled(stop);
        // Without the white backing, transparency survives in the premultiplied words.
        PreviewPixels pixels = cairoPixels(upright, false);
        // The picture is moved away last, because the conversion above still reads it.
        pixels.picture = std::make_shared<const PreviewPicture>(PreviewPicture{std::move(upright)});
        return pixels;
    }

    PreviewPixels shapedPixels(const PreviewPicture& picture,
                               const PreviewShape& shape) const override {
        // Each shape is resampled from the kept picture, not from an earlier shape, so repeated
        // changes do not add up their losses. The result carries no picture of its own: a caller
        // that wants further shapes must hold on to the one from previewPixels.
        vips::VImage laidOut =
            resampleImage(picture.rgba, shape.quarterTurns, shape.width, shape.height);
        return cairoPixels(laidOut, shape.overWhite);
    }
};

} // namespace
} // namespace quillary

const quillary::PicturePipeline* quillary_picture_pipeline() {
    // Constructed at the first call, which is thread-safe for a local static. The pointer stays
    // valid until the process exits, and the caller must not delete it.
    static const quillary::VipsPicturePipeline pipeline;
    return &pipeline;
}
