/*
 * Forwards both render calls to one shared renderer, fetched from a library on first use.
 */
#include "core/pdf/PageRendering.h"

#include "core/platform/EngineModules.h"

namespace quillary {

namespace {

const PageRenderer& pageRenderer() {
    // Initialised once, even when first calls race; if opening throws, nothing is kept and the
    // next call tries again.
    static const PageRenderer* const renderer = [] {
        // decltype only reads the declared type, so this cast adds no link-time reference to the
        // entry.
        auto* entry = reinterpret_cast<decltype(&quillary_page_renderer)>(
            openEngineModule("libquillary-pages.so", "quillary_page_renderer"));
        return entry();
    }();
    return *renderer;
}

} // namespace

CairoSurface renderPdfPage(const std::filesystem::path& url, long page, int maxPixelSize) {
    return pageRenderer().render(url, page, maxPixelSize);
}

std::vector<RenderedPage> renderPdfPages(const std::filesystem::path& url,
                                         const std::vector<long>& pages, int maxPixelSize,
                                         const std::stop_token& stop) {
    return pageRenderer().renderPages(url, pages, maxPixelSize, stop);
}

} // namespace quillary
