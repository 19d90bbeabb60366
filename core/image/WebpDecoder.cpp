/*
 * Decodes a still WebP file straight into one buffer that the returned libvips picture then owns.
 * The header is examined first, so animations and oversized pictures are refused before pixel
 * memory is allocated. The colour profile is fetched in a separate pass over the same bytes and
 * attached last.
 */
#include "core/image/WebpDecoder.h"

#include "core/errors/Failure.h"
#include "core/platform/Vips.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <webp/decode.h>
#include <webp/demux.h>

namespace quillary {
namespace {

// With four bands this bounds the pixel buffer at 400,000,000 bytes.
constexpr std::uint64_t pixelLimit = 100'000'000;

struct DemuxerDeleter {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};

// Copies the file's ICC profile, if it has one, onto `picture`.
void attachColourProfile(std::string_view bytes, vips::VImage& picture) {
    WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    std::unique_ptr<WebPDemuxer, DemuxerDeleter> demuxer(WebPDemux(&data));
    // A file the demuxer rejects is treated like one without a profile: the pixels already decoded
    // are still returned.
    if (!demuxer || (WebPDemuxGetI(demuxer.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) == 0)
        return;
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(demuxer.get(), "ICCP", 1, &chunk))
        return;
    // The chunk points into the file's bytes, which the picture may outlive, so the profile is
    // copied.
    if (chunk.chunk.size > 0)
        vips_image_set_blob_copy(picture.get_image(), VIPS_META_ICC_NAME, chunk.chunk.bytes,
                                 chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
}

} // namespace

vips::VImage decodeWebp(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK || features.has_animation ||
        features.width < 1 || features.height < 1)
        throw WatermarkException(WatermarkError::unreadable);
    const auto width = static_cast<std::uint64_t>(features.width);
    const auto height = static_cast<std::uint64_t>(features.height);
    if (width * height > pixelLimit)
        throw WatermarkException(WatermarkError::invalidImageOptions);

    // malloc'd, because the vips image takes the buffer over and releases it with free().
    const int bands = features.has_alpha ? 4 : 3;
    // Rows are packed without padding, as libvips expects of memory it takes over: 1001 RGB pixels
    // make a stride of 3003.
    const std::size_t stride = width * static_cast<std::size_t>(bands);
    const std::size_t size = stride * height;
    std::unique_ptr<std::uint8_t, decltype(&std::free)> pixels(
        static_cast<std::uint8_t*>(std::malloc(size)), &std::free);
    if (!pixels)
        throw std::bad_alloc();
    const std::uint8_t* decoded =
        features.has_alpha
            ? WebPDecodeRGBAInto(data, bytes.size(), pixels.get(), size, static_cast<int>(stride))
            : WebPDecodeRGBInto(data, bytes.size(), pixels.get(), size, static_cast<int>(stride));
    if (decoded == nullptr)
        throw WatermarkException(WatermarkError::unreadable);

    ensureVipsStarted();
    return withVips(WatermarkError::unreadable, [&] {
        vips::VImage image =
            vips::VImage::new_from_memory_steal(pixels.get(), size, static_cast<int>(width),
                                                static_cast<int>(height), bands, VIPS_FORMAT_UCHAR);
        // Ownership is given up only after the image exists. Releasing earlier would leak the
        // buffer if the call above threw; not releasing would free it twice.
        pixels.release();
        vips::VImage picture =
            image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        attachColourProfile(bytes, picture);
        return picture;
    });
}

} // namespace quillary
