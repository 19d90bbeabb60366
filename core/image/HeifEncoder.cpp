#include "core/errors/Failure.h"
#include "core/image/Encoders.h"
#include "core/image/Yuv420.h"

#include <cstdint>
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
struct NclxDeleter {
    void operator()(heif_color_profile_nclx* profile) const {
        heif_nclx_color_profile_free(profile);
    }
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

    // The picture goes to libheif as the 4:2:0 YCbCr planes the encoders take, converted here
    // a row at a time as it streams from the canvas. Handing libheif RGB instead makes it
    // hold the whole RGB picture and convert it into a second, planar copy: for a
    // 12-megapixel photo some 50 MB more at the peak.
    heif_image* rawImage = nullptr;
    check(heif_image_create(width, height, heif_colorspace_YCbCr, heif_chroma_420, &rawImage));
    std::unique_ptr<heif_image, ImageDeleter> image(rawImage);
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    check(heif_image_add_plane(image.get(), heif_channel_Y, width, height, 8));
    check(heif_image_add_plane(image.get(), heif_channel_Cb, chromaWidth, chromaHeight, 8));
    check(heif_image_add_plane(image.get(), heif_channel_Cr, chromaWidth, chromaHeight, 8));
    if (alpha)
        check(heif_image_add_plane(image.get(), heif_channel_Alpha, width, height, 8));
    // What the planes mean: sRGB primaries and transfer, BT.601 matrix, full range, which is
    // what libheif itself writes for RGB input; decoders convert back with it.
    std::unique_ptr<heif_color_profile_nclx, NclxDeleter> colours(heif_nclx_color_profile_alloc());
    if (!colours)
        throw std::bad_alloc();
    colours->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
    colours->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
    colours->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
    colours->full_range_flag = 1;
    check(heif_image_set_nclx_color_profile(image.get(), colours.get()));

    auto plane = [&](heif_channel channel, std::uint8_t*& data, std::ptrdiff_t& stride) {
        int rowBytes = 0;
        data = heif_image_get_plane(image.get(), channel, &rowBytes);
        if (data == nullptr)
            throw WatermarkException(WatermarkError::renderFailed);
        stride = rowBytes;
    };
    YuvPlanes planes;
    plane(heif_channel_Y, planes.luma, planes.lumaStride);
    plane(heif_channel_Cb, planes.blue, planes.blueStride);
    plane(heif_channel_Cr, planes.red, planes.redStride);
    if (alpha)
        plane(heif_channel_Alpha, planes.alpha, planes.alphaStride);
    static constexpr YuvMatrix fullRangeBt601{
        0, {0.299, 0.587, 0.114}, {-0.168736, -0.331264, 0.5}, {0.5, -0.418688, -0.081312}, 1};
    writeYuv420(picture, fullRangeBt601, planes);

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
