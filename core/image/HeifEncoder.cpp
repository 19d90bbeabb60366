#include "core/errors/Failure.h"
#include "core/image/Encoders.h"
#include "core/image/PixelRows.h"

#include <cstring>
#include <libheif/heif.h>
#include <memory>
#include <mutex>

namespace quillary {
namespace {

// libheif loads its codec plugins in heif_init; we keep them for the life of the process.
void ensureHeifStarted() {
    static std::once_flag started;
    std::call_once(started, [] { heif_init(nullptr); });
}

heif_compression_format format(HeifCoding coding) {
    return coding == HeifCoding::hevc ? heif_compression_HEVC : heif_compression_AV1;
}

void check(const heif_error& error) {
    if (error.code != heif_error_Ok)
        throw WatermarkException(WatermarkError::renderFailed);
}

struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct EncoderDeleter {
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
struct OptionsDeleter {
    void operator()(heif_encoding_options* options) const { heif_encoding_options_free(options); }
};

heif_error appendTo(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

bool hasHeifEncoder(HeifCoding coding) {
    ensureHeifStarted();
    return heif_have_encoder_for_format(format(coding)) != 0;
}

std::string encodeHeif(const vips::VImage& picture, HeifCoding coding, int quality) {
    ensureHeifStarted();
    const bool alpha = picture.bands() == 4;
    const int width = picture.width();
    const int height = picture.height();

    heif_image* rawImage = nullptr;
    check(heif_image_create(width, height, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                            &rawImage));
    std::unique_ptr<heif_image, ImageDeleter> image(rawImage);
    check(heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8));
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (plane == nullptr)
        throw WatermarkException(WatermarkError::renderFailed);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * (alpha ? 4 : 3);
    forEachPixelRow(picture, [&](int y, const unsigned char* pixels) {
        std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * stride, pixels, rowBytes);
    });

    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context)
        throw std::bad_alloc();
    heif_encoder* rawEncoder = nullptr;
    check(heif_context_get_encoder_for_format(context.get(), format(coding), &rawEncoder));
    std::unique_ptr<heif_encoder, EncoderDeleter> encoder(rawEncoder);
    check(heif_encoder_set_lossy_quality(encoder.get(), quality));
    // The encoders' default effort is far slower than a desktop export should be (x265's
    // "slow" preset takes 5 to 8 seconds for a 12-megapixel photo). x265's fastest preset
    // is three times faster than "faster" at the same quality setting, for files of about
    // the same size and 0.5 to 1.5 dB less PSNR. Not every plug-in knows every parameter,
    // so a refusal is not an error.
    if (coding == HeifCoding::hevc)
        heif_encoder_set_parameter_string(encoder.get(), "preset", "ultrafast");
    else
        heif_encoder_set_parameter_integer(encoder.get(), "speed", 6);

    std::unique_ptr<heif_encoding_options, OptionsDeleter> options(heif_encoding_options_alloc());
    if (!options)
        throw std::bad_alloc();
    options->save_alpha_channel = alpha ? 1 : 0;
    check(heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(),
                                    nullptr));

    std::string bytes;
    heif_writer writer{1, appendTo};
    check(heif_context_write(context.get(), &writer, &bytes));
    if (bytes.empty())
        throw WatermarkException(WatermarkError::renderFailed);
    return bytes;
}

} // namespace quillary
