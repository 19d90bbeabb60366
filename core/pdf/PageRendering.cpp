#include "core/pdf/PageRendering.h"

#include "core/errors/Failure.h"
#include "core/platform/PangoHandles.h"

#include <algorithm>
#include <cmath>
#include <poppler.h>

namespace quillary {
namespace {

struct GErrorRelease {
    void operator()(GError* error) const { g_error_free(error); }
};

GObjectHandle<PopplerDocument> openDocument(const std::filesystem::path& url) {
    GError* rawError = nullptr;
    GMemoryHandle<char> uri(g_filename_to_uri(url.c_str(), nullptr, &rawError));
    std::unique_ptr<GError, GErrorRelease> error(rawError);
    if (!uri)
        throw WatermarkException(WatermarkError::unreadable);
    rawError = nullptr;
    GObjectHandle<PopplerDocument> document(
        poppler_document_new_from_file(uri.get(), nullptr, &rawError));
    error.reset(rawError);
    if (!document) {
        bool locked =
            error && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED;
        throw WatermarkException(locked ? WatermarkError::lockedPDF : WatermarkError::unreadable);
    }
    return document;
}

} // namespace

CairoSurface renderPdfPage(const std::filesystem::path& url, long page, int maxPixelSize) {
    GObjectHandle<PopplerDocument> document = openDocument(url);
    int pageCount = poppler_document_get_n_pages(document.get());
    if (pageCount < 1)
        throw WatermarkException(WatermarkError::unreadable);
    if (page < 0 || page >= pageCount)
        throw WatermarkException(WatermarkError::invalidPage);
    GObjectHandle<PopplerPage> pdfPage(poppler_document_get_page(document.get(), int(page)));
    if (!pdfPage)
        throw WatermarkException(WatermarkError::invalidPage);

    // poppler reports the size as displayed, its rotation applied.
    double width = 0, height = 0;
    poppler_page_get_size(pdfPage.get(), &width, &height);
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        throw WatermarkException(WatermarkError::invalidPage);
    double scale = std::min(maxPixelSize / width, maxPixelSize / height);
    int pixelWidth = std::clamp(static_cast<int>(std::lround(width * scale)), 1, maxPixelSize);
    int pixelHeight = std::clamp(static_cast<int>(std::lround(height * scale)), 1, maxPixelSize);

    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw WatermarkException(WatermarkError::renderFailed);
    CairoContext context(cairo_create(surface.get()));
    // The page background is transparent unless painted first.
    cairo_set_source_rgb(context.get(), 1, 1, 1);
    cairo_paint(context.get());
    cairo_scale(context.get(), pixelWidth / width, pixelHeight / height);
    poppler_page_render(pdfPage.get(), context.get());
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
        throw WatermarkException(WatermarkError::renderFailed);
    context.reset();
    cairo_surface_flush(surface.get());
    return surface;
}

} // namespace quillary
