#include "core/pdf/PageRendering.h"

#include "core/errors/Failure.h"
#include "core/platform/PangoHandles.h"
#include "core/platform/ReadableFile.h"
#include "pdfstamp/DisplayCopy.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <poppler.h>
#include <string>

namespace quillary {
namespace {

struct GErrorRelease {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GBytesRelease {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};

// A document poppler opened, or none when it cannot read the file. Throws
// WatermarkException(lockedPDF) when the file needs a password.
GObjectHandle<PopplerDocument> checkedDocument(PopplerDocument* opened, GError* rawError) {
    std::unique_ptr<GError, GErrorRelease> error(rawError);
    GObjectHandle<PopplerDocument> document(opened);
    if (!document && error && error->domain == POPPLER_ERROR &&
        error->code == POPPLER_ERROR_ENCRYPTED)
        throw WatermarkException(WatermarkError::lockedPDF);
    return document;
}

GObjectHandle<PopplerDocument> openFile(const std::filesystem::path& url) {
    GError* rawError = nullptr;
    GMemoryHandle<char> uri(g_filename_to_uri(url.c_str(), nullptr, &rawError));
    std::unique_ptr<GError, GErrorRelease> error(rawError);
    if (!uri)
        throw WatermarkException(WatermarkError::unreadable);
    rawError = nullptr;
    // Each call is a statement of its own, so that the error is read after it is set.
    PopplerDocument* document = poppler_document_new_from_file(uri.get(), nullptr, &rawError);
    return checkedDocument(document, rawError);
}

// The whole file at `url`, which must be a regular file.
std::string readFile(const std::filesystem::path& url) {
    FileDescriptor file = openRegularFile(url);
    std::string bytes(std::size_t{1} << 20, '\0');
    std::size_t filled = 0;
    for (;;) {
        filled += readFully(file.get(), bytes.data() + filled, bytes.size() - filled, url);
        if (filled < bytes.size())
            break;
        bytes.resize(bytes.size() * 2);
    }
    bytes.resize(filled);
    return bytes;
}

// Poppler on the display copy of the file (pdfstamp/DisplayCopy.h): the pages qpdf lists
// under a plain page tree. Throws WatermarkException(unreadable) when qpdf cannot read the
// file either.
GObjectHandle<PopplerDocument> openDisplayCopy(const std::filesystem::path& url) {
    const std::string original = readFile(url);
    std::size_t length = 0;
    std::uint8_t* block = quillary_display_copy(
        reinterpret_cast<const std::uint8_t*>(original.data()), original.size(), &length);
    if (block == nullptr || length == 0) {
        std::free(block);
        throw WatermarkException(WatermarkError::unreadable);
    }
    // The bytes own the block from here on; the document keeps its own reference to them.
    std::unique_ptr<GBytes, GBytesRelease> bytes(
        g_bytes_new_with_free_func(block, length, std::free, block));
    GError* rawError = nullptr;
    PopplerDocument* opened = poppler_document_new_from_bytes(bytes.get(), nullptr, &rawError);
    GObjectHandle<PopplerDocument> document = checkedDocument(opened, rawError);
    if (!document)
        throw WatermarkException(WatermarkError::unreadable);
    return document;
}

// Page `page` of `document`, or none when poppler has no such page (or cannot read it).
GObjectHandle<PopplerPage> pageOf(PopplerDocument* document, long page) {
    if (document == nullptr || page >= poppler_document_get_n_pages(document))
        return nullptr;
    return GObjectHandle<PopplerPage>(poppler_document_get_page(document, int(page)));
}

// Page `page` of `document` drawn into a new surface (see renderPdfPage).
RenderedPage drawPage(PopplerPage* pdfPage, long page, int maxPixelSize) {
    // poppler reports the size as displayed, its rotation applied.
    double width = 0, height = 0;
    poppler_page_get_size(pdfPage, &width, &height);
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
    poppler_page_render(pdfPage, context.get());
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
        throw WatermarkException(WatermarkError::renderFailed);
    context.reset();
    cairo_surface_flush(surface.get());
    return {page, std::move(surface), width, height};
}

// The pages `pages` of the file at `url` (empty: all), the file opened once; each page
// poppler cannot find in the file's own page tree is drawn from the display copy.
std::vector<RenderedPage> renderWithPoppler(const std::filesystem::path& url,
                                            std::vector<long> pages, int maxPixelSize,
                                            const std::stop_token& stop) {
    for (long page : pages)
        if (page < 0 || page > INT_MAX)
            throw WatermarkException(WatermarkError::invalidPage);
    GObjectHandle<PopplerDocument> document = openFile(url);
    GObjectHandle<PopplerDocument> displayCopy;
    if (pages.empty()) {
        // Every page: the count qpdf lists when poppler does not read the page tree whole.
        long count = document ? poppler_document_get_n_pages(document.get()) : 0;
        if (count < 1) {
            displayCopy = openDisplayCopy(url);
            count = poppler_document_get_n_pages(displayCopy.get());
        }
        for (long page = 0; page < count; ++page)
            pages.push_back(page);
    }
    std::vector<RenderedPage> rendered;
    rendered.reserve(pages.size());
    for (long page : pages) {
        throwIfCancelled(stop);
        GObjectHandle<PopplerPage> pdfPage = pageOf(document.get(), page);
        if (!pdfPage) {
            // Poppler gives up on some page trees that qpdf reads, and so the export stamps:
            // pages or tree nodes held as direct objects, a wrong /Count, damage that qpdf
            // repairs. Asking qpdf only now keeps its walk through the page tree, which takes
            // seconds on long documents, off the usual path. Poppler walks the tree in the
            // same order, so a page it does find is the same page.
            if (!displayCopy)
                displayCopy = openDisplayCopy(url);
            pdfPage = pageOf(displayCopy.get(), page);
            if (!pdfPage)
                throw WatermarkException(WatermarkError::invalidPage);
        }
        rendered.push_back(drawPage(pdfPage.get(), page, maxPixelSize));
    }
    return rendered;
}

class PopplerPageRenderer final : public PageRenderer {
public:
    CairoSurface render(const std::filesystem::path& url, long page,
                        int maxPixelSize) const override {
        std::vector<RenderedPage> pages = renderWithPoppler(url, {page}, maxPixelSize, {});
        return std::move(pages.front().surface);
    }

    std::vector<RenderedPage> renderPages(const std::filesystem::path& url,
                                          const std::vector<long>& pages, int maxPixelSize,
                                          const std::stop_token& stop) const override {
        return renderWithPoppler(url, pages, maxPixelSize, stop);
    }
};

} // namespace
} // namespace quillary

const quillary::PageRenderer* quillary_page_renderer() {
    static const quillary::PopplerPageRenderer renderer;
    return &renderer;
}
