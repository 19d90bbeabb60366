/*
 * Makes the benchmarks' input files and gives them a median and a way to wait for the application.
 * Pictures and PDFs are generated into the caller's folder under names built from their size or
 * page count, so the same call again writes to the same path. Waiting runs a Qt event loop in the
 * calling thread, so signals and timers go on being handled meanwhile, and an application object
 * must exist first.
 */
#include "bench/support/StoreBench.h"

#include "core/platform/Vips.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cairo-pdf.h>
#include <string>

namespace quillary::bench {

// With an even count this is the upper of the two middle values: 1, 2, 3, 4 gives values[2] = 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void waitUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // The condition is tested about once per millisecond, so a time measured around this call can
    // be that much too long.
    poll.start(1);
    if (!done())
        loop.exec();
}

std::filesystem::path photo(const std::filesystem::path& folder, int width, int height) {
    ensureVipsStarted();
    std::vector<vips::VImage> bands;
    for (int seed = 1; seed <= 3; ++seed)
        bands.push_back(vips::VImage::perlin(
            width, height,
            vips::VImage::option()->set("cell_size", 64 * seed)->set("uchar", true)->set("seed", seed)));
    vips::VImage picture = vips::VImage::bandjoin(bands).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // Some fine grain, as a camera gives.
    picture = (picture + vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 6)))
                  .cast(VIPS_FORMAT_UCHAR);
    const std::filesystem::path file =
        folder / ("photo-" + std::to_string(width) + "x" + std::to_string(height) + ".jpg");
    picture.jpegsave(file.c_str(), vips::VImage::option()->set("Q", 90));
    return file;
}

std::filesystem::path textPdf(const std::filesystem::path& folder, int pages) {
    const std::filesystem::path file = folder / ("manual-" + std::to_string(pages) + ".pdf");
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 595, 842);
    cairo_t* cairo = cairo_create(surface);
    cairo_select_font_face(cairo, "serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cairo, 10);
    for (int page = 0; page < pages; ++page) {
        // Baselines run from 60 to 60 + 59 × 12 = 768, inside the page height of 842.
        for (int line = 0; line < 60; ++line) {
            cairo_move_to(cairo, 60, 60 + line * 12);
            cairo_show_text(cairo, "The quick brown fox jumps over the lazy dog, page after page, "
                                   "line after line of a long manual.");
        }
        cairo_show_page(cairo);
    }
    cairo_destroy(cairo);
    // Destroying the surface finishes the PDF, so the file is complete before its path is
    // returned.
    cairo_surface_destroy(surface);
    return file;
}

QUrl urlOf(const std::filesystem::path& file) {
    return QUrl::fromLocalFile(QString::fromStdString(file.string()));
}

} // namespace quillary::bench
