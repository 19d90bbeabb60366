#include "core/image/LogoPicture.h"

#include "core/errors/Failure.h"
#include "core/image/PictureDecoding.h"
#include "core/platform/Vips.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <librsvg/rsvg.h>
#include <mutex>
#include <optional>
#include <string_view>

namespace quillary {
namespace {

[[noreturn]] void refuse() {
    throw WatermarkException(WatermarkError::unreadableLogo);
}

bool startsWith(const std::string& bytes, std::string_view prefix, std::size_t at = 0) {
    return bytes.size() >= at + prefix.size() && bytes.compare(at, prefix.size(), prefix) == 0;
}

bool isBitmapFile(const std::string& bytes) {
    using namespace std::string_view_literals;
    return startsWith(bytes, "\x89PNG\r\n\x1a\n"sv) || startsWith(bytes, "\xFF\xD8\xFF"sv) ||
           (startsWith(bytes, "RIFF"sv) && startsWith(bytes, "WEBP"sv, 8));
}

// Each logo's full-resolution image carries an identifier of its own, so that a PDF surface
// stores it once however many surfaces show its pixels.
std::string newImageIdentifier() {
    static std::atomic<unsigned long long> next{0};
    return "quillary-logo-" + std::to_string(++next);
}

// round(value × alpha ÷ 255), as Cairo and pixman compute it.
inline std::uint32_t multiply(std::uint32_t value, std::uint32_t alpha) {
    std::uint32_t t = value * alpha + 128;
    return ((t >> 8) + t) >> 8;
}

// Fills a new ARGB32 surface from `size` bytes of RGBA rows: premultiplied first when
// `premultiplied` is false; otherwise each colour is only kept within its alpha (a resampling
// kernel can ring past it). Null when the surface cannot be made.
CairoSurface surfaceFromRgba(const unsigned char* rgba, int width, int height, bool premultiplied) {
    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        const unsigned char* source = rgba + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x, source += 4) {
            const std::uint32_t alpha = source[3];
            std::uint32_t red = source[0], green = source[1], blue = source[2];
            if (premultiplied) {
                red = std::min(red, alpha);
                green = std::min(green, alpha);
                blue = std::min(blue, alpha);
            } else {
                red = multiply(red, alpha);
                green = multiply(green, alpha);
                blue = multiply(blue, alpha);
            }
            row[x] = alpha << 24 | red << 16 | green << 8 | blue;
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// The pixels of an 8-bit `image` with four bands, rows packed.
std::unique_ptr<void, decltype(&g_free)> rgbaBytes(const vips::VImage& image) {
    std::size_t size = 0;
    void* pixels =
        withVips(WatermarkError::renderFailed, [&] { return image.write_to_memory(&size); });
    std::unique_ptr<void, decltype(&g_free)> owned(pixels, &g_free);
    if (size != static_cast<std::size_t>(image.width()) * image.height() * 4)
        throw WatermarkException(WatermarkError::renderFailed);
    return owned;
}

// Maps the box (0, 0)–(width, height) of a y-up user space onto the pixels of `surface`, whose
// rows run top first, and paints it there.
void paintOverBox(cairo_t* context, cairo_surface_t* surface, double width, double height) {
    const int pixelWidth = cairo_image_surface_get_width(surface);
    const int pixelHeight = cairo_image_surface_get_height(surface);
    CairoPattern pattern(cairo_pattern_create_for_surface(surface));
    cairo_matrix_t toPixels;
    cairo_matrix_init(&toPixels, pixelWidth / width, 0, 0, -pixelHeight / height, 0, pixelHeight);
    cairo_pattern_set_matrix(pattern.get(), &toPixels);
    cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_GOOD);
    cairo_save(context);
    cairo_set_source(context, pattern.get());
    cairo_paint(context);
    cairo_restore(context);
}

class BitmapLogo final : public WatermarkLogo, public std::enable_shared_from_this<BitmapLogo> {
public:
    explicit BitmapLogo(vips::VImage pixels)
        : pixels_(std::move(pixels)), identifier_(newImageIdentifier()) {}

    double width() const override { return pixels_.width(); }
    double height() const override { return pixels_.height(); }
    bool isVector() const override { return false; }

    CairoSurface bitmap(int pixelWidth, int pixelHeight) const override {
        if (pixelWidth < 1 || pixelHeight < 1)
            return nullptr;
        if (pixelWidth == pixels_.width() && pixelHeight == pixels_.height())
            return surfaceFromRgba(static_cast<const unsigned char*>(rgbaBytes(pixels_).get()),
                                   pixelWidth, pixelHeight, false);
        // Resampled premultiplied, so that the colour of transparent pixels does not bleed
        // into the edges; Lanczos averages the whole footprint of each new pixel.
        const vips::VImage scaled = withVips(WatermarkError::renderFailed, [&] {
            vips::VImage resized = pixels_.premultiply().resize(
                pixelWidth / width(), vips::VImage::option()
                                          ->set("vscale", pixelHeight / height())
                                          ->set("kernel", VIPS_KERNEL_LANCZOS3));
            if (resized.width() != pixelWidth || resized.height() != pixelHeight)
                resized = resized.embed(0, 0, pixelWidth, pixelHeight,
                                        vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
            return (resized + 0.5).cast(VIPS_FORMAT_UCHAR);
        });
        return surfaceFromRgba(static_cast<const unsigned char*>(rgbaBytes(scaled).get()),
                               pixelWidth, pixelHeight, true);
    }

    void drawVector(cairo_t* context, double width, double height) const override {
        std::call_once(fullMade_, [&] {
            // Full resolution, within the largest image Cairo makes.
            const double fit =
                std::min(1.0, largestSurfaceSide / std::max(this->width(), this->height()));
            full_ = bitmap(std::max(1, static_cast<int>(std::lround(this->width() * fit))),
                           std::max(1, static_cast<int>(std::lround(this->height() * fit))));
        });
        if (!full_)
            return;
        // A surface of this call's own over the shared pixels: Cairo changes a source surface
        // (snapshots) while a recording or PDF surface uses it, so one surface object is never
        // shared between threads. The pixels stay alive as long as the view.
        CairoSurface view(cairo_image_surface_create_for_data(
            cairo_image_surface_get_data(full_.get()), CAIRO_FORMAT_ARGB32,
            cairo_image_surface_get_width(full_.get()), cairo_image_surface_get_height(full_.get()),
            cairo_image_surface_get_stride(full_.get())));
        if (cairo_surface_status(view.get()) != CAIRO_STATUS_SUCCESS)
            return;
        static const cairo_user_data_key_t keeper{};
        auto* owner = new std::shared_ptr<const BitmapLogo>(shared_from_this());
        if (cairo_surface_set_user_data(view.get(), &keeper, owner, [](void* data) {
                delete static_cast<std::shared_ptr<const BitmapLogo>*>(data);
            }) != CAIRO_STATUS_SUCCESS) {
            delete owner;
            return;
        }
        cairo_surface_set_mime_data(view.get(), CAIRO_MIME_TYPE_UNIQUE_ID,
                                    reinterpret_cast<const unsigned char*>(identifier_.data()),
                                    identifier_.size(), nullptr, nullptr);
        paintOverBox(context, view.get(), width, height);
    }

private:
    static constexpr double largestSurfaceSide = 32767;

    vips::VImage pixels_; // upright 8-bit sRGB with alpha, not premultiplied, in memory
    std::string identifier_;
    mutable std::once_flag fullMade_;
    mutable CairoSurface full_;
};

struct GObjectRelease {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
using SvgHandle = std::unique_ptr<RsvgHandle, GObjectRelease>;

class SvgLogo final : public WatermarkLogo {
public:
    SvgLogo(SvgHandle handle, double width, double height)
        : handle_(std::move(handle)), width_(width), height_(height) {}

    double width() const override { return width_; }
    double height() const override { return height_; }
    bool isVector() const override { return true; }

    CairoSurface bitmap(int pixelWidth, int pixelHeight) const override {
        if (pixelWidth < 1 || pixelHeight < 1)
            return nullptr;
        CairoSurface surface(
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            return nullptr;
        CairoContext context(cairo_create(surface.get()));
        render(context.get(), pixelWidth, pixelHeight);
        cairo_surface_flush(surface.get());
        return surface;
    }

    void drawVector(cairo_t* context, double width, double height) const override {
        cairo_save(context);
        cairo_translate(context, 0, height);
        cairo_scale(context, 1, -1);
        render(context, width, height);
        cairo_restore(context);
    }

    // Draws the document into (0, 0)–(width, height) of the current user space, y down.
    // False when librsvg reports a failure.
    bool render(cairo_t* context, double width, double height) const {
        const RsvgRectangle viewport{0, 0, width, height};
        GError* error = nullptr;
        // A handle must not be used by two threads at once.
        const std::lock_guard lock(use_);
        const bool drawn = rsvg_handle_render_document(handle_.get(), context, &viewport, &error);
        if (error != nullptr)
            g_error_free(error);
        return drawn;
    }

private:
    SvgHandle handle_;
    double width_;
    double height_;
    mutable std::mutex use_;
};

// The SVG's own size in CSS pixels: its width and height when they are absolute lengths,
// else its viewBox. Nothing when it has neither.
std::optional<std::pair<double, double>> svgSize(RsvgHandle* handle) {
    double width = 0, height = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
        gboolean hasWidth = false, hasHeight = false, hasViewBox = false;
        RsvgLength widthLength{}, heightLength{};
        RsvgRectangle viewBox{};
        rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &widthLength, &hasHeight,
                                             &heightLength, &hasViewBox, &viewBox);
        if (!hasViewBox)
            return std::nullopt;
        width = viewBox.width;
        height = viewBox.height;
    }
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        return std::nullopt;
    return std::make_pair(width, height);
}

std::shared_ptr<const WatermarkLogo> decodeSvg(const std::string& bytes) {
    GError* error = nullptr;
    // Made from memory, without a base location, librsvg loads no other file the document
    // refers to.
    SvgHandle handle(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()),
                                               bytes.size(), &error));
    if (error != nullptr)
        g_error_free(error);
    if (!handle)
        refuse();
    rsvg_handle_set_dpi(handle.get(), 96);
    const std::optional<std::pair<double, double>> size = svgSize(handle.get());
    if (!size)
        refuse();
    auto logo = std::make_shared<const SvgLogo>(std::move(handle), size->first, size->second);
    // Drawn once small, so that a document librsvg cannot render is refused now.
    CairoSurface trial(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16));
    CairoContext context(cairo_create(trial.get()));
    if (!logo->render(context.get(), 16, 16))
        refuse();
    return logo;
}

std::shared_ptr<const WatermarkLogo> decodeBitmap(const std::string& bytes) {
    return withVips(WatermarkError::unreadableLogo, [&]() -> std::shared_ptr<const WatermarkLogo> {
        // The header is read first; the pixels only when their number is within the limit.
        vips::VImage picture =
            vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "",
                                          vips::VImage::option()
                                              ->set("access", VIPS_ACCESS_RANDOM)
                                              ->set("fail_on", VIPS_FAIL_ON_ERROR));
        if (static_cast<std::int64_t>(picture.width()) * picture.height() > logoPixelLimit)
            throw WatermarkException(WatermarkError::logoTooLarge);
        // Decoded now, while `bytes` is alive; the logo keeps only the pixels.
        vips::VImage pixels = toSrgbRgba(picture.autorot()).copy_memory();
        return std::make_shared<const BitmapLogo>(std::move(pixels));
    });
}

} // namespace

std::shared_ptr<const WatermarkLogo> decodeLogo(std::string bytes) {
    if (isBitmapFile(bytes))
        return decodeBitmap(bytes);
    return decodeSvg(bytes);
}

} // namespace quillary
