#include "core/image/PictureDecoding.h"

#include "core/errors/Failure.h"
#include "core/image/BmpDecoder.h"
#include "core/image/ColourProfile.h"
#include "core/image/WebpDecoder.h"
#include "core/platform/ReadableFile.h"
#include "core/platform/Vips.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace quillary {
namespace {

// A BMP of the largest picture the pipeline takes (100,000,000 pixels of 32 bits) and a
// generous allowance for headers and palette; no WebP file of such a picture is larger.
constexpr std::int64_t wholeFileLimit = 400'000'000 + (1 << 20);

std::string readWholeFile(const std::filesystem::path& path) {
    FileDescriptor file = openRegularFile(path);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw WatermarkException(WatermarkError::unreadable);
    if (status.st_size > wholeFileLimit)
        throw WatermarkException(WatermarkError::invalidImageOptions);
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t count = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    bytes.resize(done);
    return bytes;
}

// Truncated and damaged files are errors rather than pictures with grey holes.
vips::VOption* thumbnailOptions(int height, VipsSize size, bool upright = false) {
    return vips::VImage::option()
        ->set("height", height)
        ->set("size", size)
        ->set("no_rotate", !upright)
        ->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
}

// When thumbnailing a source, libvips hands its own fail_on to the loader only through the
// loader's option string, which only the source form has.
vips::VOption* loadOptions(int height, VipsSize size, bool upright = false) {
    return thumbnailOptions(height, size, upright)->set("option_string", "fail_on=truncated");
}

} // namespace

ImageHeader openSourcePicture(const SourceDocument& source) {
    if (source.isPDF)
        throw WatermarkException(WatermarkError::unreadable);
    ImageHeader header = readImageHeader(source.url);
    if (header.frameCount > 1)
        throw WatermarkException(WatermarkError::animatedImage);
    return header;
}

namespace {

// `picture` as 8-bit sRGB with 3 bands, or 4 when it has alpha (not premultiplied). Lazy.
vips::VImage toSrgb(const vips::VImage& picture) {
    vips::VImage pixels = picture;
    VipsInterpretation interpretation = pixels.interpretation();
    if (pixels.bands() < 3 ||
        (interpretation != VIPS_INTERPRETATION_sRGB && interpretation != VIPS_INTERPRETATION_RGB))
        pixels = pixels.colourspace(VIPS_INTERPRETATION_sRGB);
    if (pixels.format() == VIPS_FORMAT_USHORT) // 16-bit samples labelled as 8-bit sRGB
        pixels =
            pixels.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))
                .colourspace(VIPS_INTERPRETATION_sRGB);
    if (pixels.bands() > 4)
        pixels = pixels.extract_band(0, vips::VImage::option()->set("n", 4));
    return pixels.cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

} // namespace

vips::VImage toSrgbRgba(const vips::VImage& picture) {
    vips::VImage pixels = toSrgb(picture);
    if (pixels.bands() == 3)
        pixels = pixels.bandjoin_const({255}).copy(
            vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return pixels;
}

namespace {

// A picture decoded whole by our own reader, scaled to `width` × `height`. At its own size it
// is used as it is: libvips' thumbnail would still run it through floating-point
// premultiplication, each step holding a float buffer of every strip asked for, several times
// the memory of the strip itself (for a 5640 × 3172 WebP some 40 MB at the peak).
vips::VImage scaledWhole(const vips::VImage& stored, int width, int height) {
    if (stored.width() == width && stored.height() == height)
        return stored;
    return stored.thumbnail_image(width, thumbnailOptions(height, VIPS_SIZE_FORCE));
}

} // namespace

DecodedPicture decodeStoredPicture(const SourceDocument& source, const ImageHeader& header,
                                   int width, int height) {
    auto decoded = [](const vips::VImage& picture) {
        vips::VImage pixels = toSrgb(withProfileApplied(picture));
        return DecodedPicture{pixels, pixels.bands() == 3};
    };
    if (header.mimeType == "image/bmp") {
        // Our own BMP reader decodes the whole picture: about what the file holds for
        // uncompressed rows, at most the largest picture the pipeline takes for coded ones.
        vips::VImage stored = decodeBmp(readWholeFile(source.url));
        return withVips(WatermarkError::unreadable,
                        [&] { return decoded(scaledWhole(stored, width, height)); });
    }
    if (header.mimeType == "image/webp") {
        // Our own WebP reader decodes into one picture of the file's bands; libvips' loader
        // needs two with alpha (see WebpDecoder.h).
        vips::VImage stored = decodeWebp(readWholeFile(source.url));
        return withVips(WatermarkError::unreadable,
                        [&] { return decoded(scaledWhole(stored, width, height)); });
    }
    FileDescriptor file = openRegularFile(source.url);
    return withVips(WatermarkError::unreadable, [&] {
        // The source keeps its own duplicate of the descriptor for the lazy decode.
        vips::VSource bytes = vips::VSource::new_from_descriptor(file.get());
        return decoded(
            vips::VImage::thumbnail_source(bytes, width, loadOptions(height, VIPS_SIZE_FORCE)));
    });
}

vips::VImage decodeThumbnail(std::string_view bytes, int maxPixelSize) {
    try {
        ensureVipsStarted();
        if (bytes.substr(0, 2) == "BM") {
            vips::VImage stored = decodeBmp(bytes);
            return withVips(WatermarkError::renderFailed, [&] {
                return toSrgbRgba(
                           withProfileApplied(stored.thumbnail_image(
                               maxPixelSize, thumbnailOptions(maxPixelSize, VIPS_SIZE_DOWN))))
                    .copy_memory();
            });
        }
        return withVips(WatermarkError::renderFailed, [&] {
            vips::VSource source = vips::VSource::new_from_memory(bytes.data(), bytes.size());
            return toSrgbRgba(
                       withProfileApplied(vips::VImage::thumbnail_source(
                           source, maxPixelSize, loadOptions(maxPixelSize, VIPS_SIZE_DOWN, true))))
                .copy_memory();
        });
    } catch (const WatermarkException&) {
        throw WatermarkException(WatermarkError::renderFailed);
    }
}

} // namespace quillary
