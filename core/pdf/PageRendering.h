#pragma once

#include "core/platform/CairoHandles.h"

#include <filesystem>
#include <stop_token>
#include <vector>

namespace quillary {

/// Renders page `page` (0-based) of the PDF at `url` into a new opaque ARGB32 surface: the page's
/// crop box as it is displayed (its rotation applied), on white, scaled so that it fits a
/// square of `maxPixelSize` pixels with its proportions kept. Nothing is drawn on top.
///
/// The pages are those that inspection counts and the export stamps (qpdf's list). Poppler
/// draws them; when it cannot find the page in the file's own page tree (pages or tree
/// nodes held as direct objects, a wrong count, damage that qpdf repairs), it draws it from
/// a copy with a plain page tree made in memory by quillary_display_copy.
///
/// Throws WatermarkException with unreadable when neither poppler nor qpdf can read the file
/// as a PDF, lockedPDF when it needs a password, invalidPage when there is no such page, and
/// renderFailed when the surface cannot be made or drawn; std::system_error when reading
/// the file for the copy fails.
/// The page renderer's library (libquillary-pages, poppler) is opened on the first call;
/// std::runtime_error when it cannot be loaded (see openEngineModule).
CairoSurface renderPdfPage(const std::filesystem::path& url, long page, int maxPixelSize);

/// A page as renderPdfPages renders it: the surface, and the page's size as displayed (its
/// crop box, rotation applied), in points.
struct RenderedPage {
    long page = 0;
    CairoSurface surface;
    double width = 0;
    double height = 0;
};

/// Renders the pages `pages` (0-based; empty: every page) of the PDF at `url` as
/// renderPdfPage renders each, opening the file once. Throws what renderPdfPage throws, and
/// CancellationError when `stop` is requested (it is looked at before each page).
std::vector<RenderedPage> renderPdfPages(const std::filesystem::path& url,
                                         const std::vector<long>& pages, int maxPixelSize,
                                         const std::stop_token& stop = {});

/// What the page renderer's library implements: render() is renderPdfPage(), renderPages()
/// renderPdfPages().
class PageRenderer {
public:
    virtual ~PageRenderer() = default;
    virtual CairoSurface render(const std::filesystem::path& url, long page,
                                int maxPixelSize) const = 0;
    virtual std::vector<RenderedPage> renderPages(const std::filesystem::path& url,
                                                  const std::vector<long>& pages,
                                                  int maxPixelSize,
                                                  const std::stop_token& stop) const = 0;
};

} // namespace quillary

/// The page renderer's library entry: its one renderer, which lives as long as the process.
extern "C" const quillary::PageRenderer* quillary_page_renderer();
