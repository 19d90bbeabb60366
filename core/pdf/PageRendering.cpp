#include "core/pdf/PageRendering.h"

#include "core/platform/EngineModules.h"

namespace quillary {

CairoSurface renderPdfPage(const std::filesystem::path& url, long page, int maxPixelSize) {
    static const PageRenderer* const renderer = [] {
        auto* entry = reinterpret_cast<decltype(&quillary_page_renderer)>(
            openEngineModule("libquillary-pages.so", "quillary_page_renderer"));
        return entry();
    }();
    return renderer->render(url, page, maxPixelSize);
}

} // namespace quillary
