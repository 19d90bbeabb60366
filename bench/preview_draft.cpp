// The preview's draft: how fast the watermark follows a change. Reports medians:
//  (a) painting the watermark over a 1500-pixel canvas (core only: copy the kept picture,
//      draw the tiled watermark), 100 changes of opacity and angle;
//  (b) from a change of the store's watermark to the draft on display, through the real
//      store and preview run, 100 changes (goal < 16 ms, one frame at 60 Hz);
//  (c) from a page change of a 100-page text PDF to the new page with its watermark on
//      display, pages never shown before (goal < 150 ms).
//
// build/bin/bench_preview_draft [CHANGES]   (default 100; files are made in a temporary folder)

#include "app/store/PreviewController.h"
#include "app/store/WatermarkStore.h"
#include "bench/support/StoreBench.h"
#include "core/engine/PreviewCanvas.h"
#include "core/platform/Vips.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

using namespace quillary;
using namespace quillary::app;
using namespace quillary::bench;

namespace {

double milliseconds(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// The settings of the i-th change: what a dragged slider does.
WatermarkSettings changed(WatermarkSettings settings, int i) {
    settings.opacity = 0.2 + 0.005 * (i % 100);
    settings.angle = -45 + (i % 90);
    return settings;
}

void corePainting(const std::filesystem::path& file, int changes) {
    const SourceDocument source = WatermarkEngine::inspect(file);
    const std::optional<PreviewShape> shape = PreviewShape::of(source, {}, ImageFormat::original, 1500);
    const PreviewCanvas canvas = PreviewCanvas::picture(source, 1500).shaped(*shape);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(canvas.width()) *
                                      static_cast<std::size_t>(canvas.height()) * 4);
    WatermarkSettings settings;
    settings.text = "Quillary · Draft";
    std::vector<double> times;
    for (int i = 0; i < changes; ++i) {
        const WatermarkSettings next = changed(settings, i);
        QElapsedTimer clock;
        clock.start();
        canvas.paint(&next, pixels.data(), canvas.width() * 4);
        times.push_back(milliseconds(clock));
    }
    std::printf("(a) paint a tiled watermark over %d × %d: %.2f ms\n", canvas.width(),
                canvas.height(), median(times));
}

void draftThroughTheStore(const std::filesystem::path& file, int changes) {
    WatermarkStore store;
    PreviewController preview;
    preview.setStore(&store);
    preview.setActive(true);
    store.files()->enqueue({urlOf(file)});
    int drafts = 0;
    QObject::connect(&preview, &PreviewController::draftShown, [&] { ++drafts; });
    waitUntil([&] { return store.output()->currentPreparedImage().has_value(); });
    // The first change lays the picture out once; the ones measured find it ready.
    store.watermark()->setSettings(changed(store.watermark()->settings(), 0));
    waitUntil([&] { return drafts > 0; });

    std::vector<double> times;
    std::vector<double> assignments;
    for (int i = 1; i <= changes; ++i) {
        const int before = drafts;
        QElapsedTimer clock;
        clock.start();
        store.watermark()->setSettings(changed(store.watermark()->settings(), i));
        assignments.push_back(milliseconds(clock));
        waitUntil([&] { return drafts > before; });
        times.push_back(milliseconds(clock));
    }
    std::printf("(b) watermark change → draft on display (%d × %d photo): %.2f ms (goal < 16 ms); "
                "of which the store's assignment %.2f ms\n",
                static_cast<int>(store.files()->selectedSource()->size.width),
                static_cast<int>(store.files()->selectedSource()->size.height), median(times),
                median(assignments));
}

void pdfPages(const std::filesystem::path& file, int runs) {
    WatermarkStore store;
    PreviewController preview;
    preview.setStore(&store);
    preview.setActive(true);
    WatermarkSettings settings;
    settings.text = "Quillary · Draft";
    store.watermark()->setSettings(settings);
    store.files()->enqueue({urlOf(file)});
    waitUntil([&] { return store.files()->selectedSource().has_value() && !preview.isRendering() && preview.hasImage(); });
    int finished = 0;
    QObject::connect(&preview, &PreviewController::runFinished, [&] { ++finished; });
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const int before = finished;
        QElapsedTimer clock;
        clock.start();
        store.files()->setPage(1 + run % 99);
        waitUntil([&] { return finished > before; });
        times.push_back(milliseconds(clock));
    }
    std::printf("(c) PDF page change → new page on display (100-page text PDF): %.1f ms "
                "(goal < 150 ms)\n",
                median(times));
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir configuration;
    qputenv("XDG_CONFIG_HOME", configuration.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const int changes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;

    QTemporaryDir work;
    const std::filesystem::path folder = work.path().toStdString();
    const std::filesystem::path picture = photo(folder, 4000, 3000);
    corePainting(picture, changes);
    draftThroughTheStore(picture, changes);
    pdfPages(textPdf(folder, 100), std::min(changes, 30));
    return 0;
}
