// Drives the real application store without a window and reports medians:
//  (a) from a watermark change to the new prepared image of a 12- and a 24-megapixel JPEG
//      (the pause before encoding reported on its own), beside a whole `quillary-cli export`
//      of the same file;
//  (b) the preview of a middle page of a 100-page text PDF;
//  (c) loading 500 files (pictures and PDFs) from enqueue to the filled list.
//
// build/bin/bench_store [RUNS]   (default 5 runs; files are made in a temporary folder)

#include "app/store/PreviewController.h"
#include "app/store/WatermarkStore.h"
#include "bench/support/StoreBench.h"
#include "core/platform/Vips.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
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

// Each run splits one settings change at the encodingStarted signal: the time up to it is the
// pause, the rest until the image is there is the work. Only the work is compared with the
// command's export, so medians of 550 ms and 500 ms give a ratio of 1.10.
void preparation(const std::filesystem::path& file, int runs, const QString& cli) {
    WatermarkStore store;
    PreviewController preview;
    preview.setStore(&store);
    preview.setActive(true);
    store.files()->enqueue({urlOf(file)});
    // Loading the file and preparing its first image end here, so neither counts in the first run.
    waitUntil([&] { return store.output()->currentPreparedImage().has_value(); });

    std::vector<double> pauses;
    std::vector<double> work;
    for (int run = 0; run < runs; ++run) {
        bool started = false;
        QElapsedTimer clock;
        double startedAt = 0;
        // The lambda refers to this iteration's locals, so the connection must be cut before the
        // iteration ends; a later signal would otherwise write to variables that are gone.
        QMetaObject::Connection connection =
            QObject::connect(&preview, &PreviewController::encodingStarted, [&] {
                started = true;
                startedAt = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            });
        WatermarkSettings settings = store.watermark()->settings();
        // Opacity goes from 0.20 to 0.39 and starts again after 20 runs, while the angle rises by
        // 1 each run, so no two runs share the same settings.
        settings.opacity = 0.2 + 0.01 * (run % 20);
        settings.angle = 20 + run;
        clock.start();
        store.watermark()->setSettings(settings);
        // An image was already there before the change, so has_value() alone could end the wait
        // with the old one; started also asks for an encoding begun in this run.
        waitUntil([&] { return started && store.output()->currentPreparedImage().has_value(); });
        const double finishedAt = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        QObject::disconnect(connection);
        pauses.push_back(startedAt);
        work.push_back(finishedAt - startedAt);
    }

    std::vector<double> exports;
    const QString output = QString::fromStdString((file.parent_path() / "cli-export.jpg").string());
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        QProcess::execute(cli, {QStringLiteral("export"), QString::fromStdString(file.string()),
                                QStringLiteral("-o"), output});
        exports.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    const double prepared = median(work);
    const double whole = median(exports);
    std::printf("(a) %-16s change → prepared image %7.1f ms (pause %.1f ms before it); "
                "quillary-cli export %7.1f ms; ratio %.2f (goal ≤ 1.1)\n",
                file.filename().c_str(), prepared, median(pauses), whole, prepared / whole);
}

void pdfPage(const std::filesystem::path& file, int runs) {
    WatermarkStore store;
    PreviewController preview;
    preview.setStore(&store);
    preview.setActive(true);
    store.files()->enqueue({urlOf(file)});
    // The first rendering has to be over before runFinished is connected, or its signal could end
    // the first measured run early.
    waitUntil([&] { return store.files()->selectedSource().has_value() && !preview.isRendering() && preview.hasImage(); });
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        bool finished = false;
        QMetaObject::Connection connection =
            QObject::connect(&preview, &PreviewController::runFinished, [&] { finished = true; });
        QElapsedTimer clock;
        clock.start();
        // Runs ask for 45 to 54, which the printed line calls pages 46–55; from the eleventh run
        // on, the same pages come round again.
        store.files()->setPage(45 + run % 10);
        waitUntil([&] { return finished; });
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        QObject::disconnect(connection);
    }
    std::printf("(b) PDF page preview (100-page text PDF, pages 46–55): %.1f ms (goal < 150 ms)\n",
                median(times));
}

void loading(const std::filesystem::path& folder, int runs) {
    const std::filesystem::path pictures = folder / "many";
    std::filesystem::create_directories(pictures);
    ensureVipsStarted();
    vips::VImage small = vips::VImage::black(640, 480).new_from_image({120, 80, 40}).cast(VIPS_FORMAT_UCHAR);
    QList<QUrl> urls;
    const std::filesystem::path pdf = textPdf(pictures, 3);
    for (int i = 0; i < 500; ++i) {
        std::filesystem::path file;
        // The last of every five files is a PDF (i = 4, 9, 14 and so on, 100 in all); of the other
        // 400, odd numbers become PNG and even ones JPEG.
        if (i % 5 == 4) {
            file = pictures / ("document-" + std::to_string(i) + ".pdf");
            // copy_file throws when the target exists, so the folder must not hold the files of an
            // earlier call.
            std::filesystem::copy_file(pdf, file);
        } else {
            file = pictures / ("picture-" + std::to_string(i) + (i % 2 ? ".png" : ".jpg"));
            small.write_to_file(file.c_str());
        }
        urls << urlOf(file);
    }
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        WatermarkStore store;
        QElapsedTimer clock;
        clock.start();
        store.files()->enqueue(urls);
        // waitUntil tests its condition at once, so this relies on isLoading() being true by the
        // time enqueue() returns.
        waitUntil([&] { return !store.files()->isLoading(); });
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        if (store.files()->sourceCount() != 500)
            std::printf("    (only %d of 500 files loaded)\n", store.files()->sourceCount());
    }
    std::printf("(c) loading 500 files (400 pictures, 100 PDFs): %.0f ms (goal < 1000 ms)\n",
                median(times));
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir configuration;
    // Both variables must be set before the QGuiApplication is built, since it picks its platform
    // plugin then; offscreen needs no display.
    qputenv("XDG_CONFIG_HOME", configuration.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // atoi gives 0 for text that is no number, and max lifts that to 1, so each median has at
    // least one value.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/quillary-cli");

    QTemporaryDir work;
    const std::filesystem::path folder = work.path().toStdString();
    preparation(photo(folder, 4000, 3000), runs, cli);
    preparation(photo(folder, 6000, 4000), runs, cli);
    pdfPage(textPdf(folder, 100), runs);
    loading(folder, runs);
    return 0;
}
