// Painting the watermark: the default tiled watermark onto a 6000 × 4000 bitmap (a 24 MP
// photo), as an image export does, and onto an A4 PDF stamp page with a layer.

#include "core/painting/DrawWatermark.h"
#include "core/platform/CairoHandles.h"
#include "core/platform/CanvasSpace.h"

#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <string>

namespace {

using namespace quillary;

void paintDefaultTiledOnPhoto(benchmark::State& state) {
    const WatermarkSettings settings; // the defaults: tiled, 30°, text of the saved language
    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 6000, 4000));
    CairoContext context(cairo_create(surface.get()));
    useUpwardYAxis(context.get(), 4000);
    for (auto _ : state) {
        drawWatermark(context.get(), settings, false, 6000, 4000);
        cairo_surface_flush(surface.get());
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface.get()));
    }
}
BENCHMARK(paintDefaultTiledOnPhoto)->Unit(benchmark::kMillisecond);

cairo_status_t discard(void* closure, const unsigned char*, unsigned int length) {
    *static_cast<std::size_t*>(closure) += length;
    return CAIRO_STATUS_SUCCESS;
}

void paintDefaultTiledOnPdfPage(benchmark::State& state) {
    const WatermarkSettings settings;
    std::size_t bytes = 0;
    for (auto _ : state) {
        CairoSurface surface(cairo_pdf_surface_create_for_stream(discard, &bytes, 595, 842));
        CairoContext context(cairo_create(surface.get()));
        useUpwardYAxis(context.get(), 842);
        drawWatermark(context.get(), settings, true, 595, 842);
        cairo_show_page(context.get());
        cairo_surface_finish(surface.get());
    }
    state.counters["bytes/page"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(paintDefaultTiledOnPdfPage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
