// What the record of copies sent and the invisible marks cost: an export of a 24-megapixel
// photo with and without its mark, a 236-page PDF's 20 copies with and without their
// identifiers and page marks, tracing a page of one rendered to a picture against their
// records, and tracing a leaked picture against a record of 1,000 copies.
//
// Usage: bench_copy_marks PHOTO.jpg DOCUMENT.pdf [RUNS]   (bench/copy-marks.sh makes both)
// Prints the median of RUNS runs (5) of each step, in milliseconds.

#include "core/engine/CopyTracing.h"
#include "core/engine/WatermarkEngine.h"
#include "core/image/Composition.h"
#include "core/image/MarkRegistration.h"
#include "core/ledger/CopyLedger.h"
#include "core/ledger/Digest.h"
#include "core/marks/PageMark.h"
#include "core/pdf/PageRendering.h"
#include "core/pdf/StampPages.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vips/vips8>

using namespace quillary;

namespace {

double cpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The median wall-clock time of `runs` runs of `work`; `cpu` gets the median processor time
// (every thread's), which a machine busy with other work inflates less.
double medianMilliseconds(int runs, const std::function<void()>& work, double* cpu = nullptr) {
    std::vector<double> times, processor;
    for (int run = 0; run < runs; ++run) {
        const double cpuStart = cpuMilliseconds();
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        processor.push_back(cpuMilliseconds() - cpuStart);
    }
    std::sort(times.begin(), times.end());
    std::sort(processor.begin(), processor.end());
    if (cpu != nullptr)
        *cpu = processor[processor.size() / 2];
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PHOTO.jpg DOCUMENT.pdf [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    const SourceDocument photo = WatermarkEngine::inspect(std::filesystem::absolute(argv[1]));
    const SourceDocument document = WatermarkEngine::inspect(std::filesystem::absolute(argv[2]));
    vips_cache_set_max(0); // libvips was started by the inspection of the photo
    WatermarkSettings settings;
    settings.text = "Confidential · Recipient 7";
    ImageExportOptions options;

    // The photo: one export (decode, watermark, encode) with and without the mark (with the
    // mark, the fingerprint is measured on the way too), and what a batch adds once per
    // source (its digest) and once per copy (the copy's digest).
    std::string bytes;
    double plainCpu = 0, markedCpu = 0;
    const double plain = medianMilliseconds(
        runs, [&] { bytes = renderImage(photo, settings, ImageFormat::original, options).data; },
        &plainCpu);
    const auto mark = std::make_shared<const PictureMark>(PictureMark::fromKey("bench"));
    const double marked = medianMilliseconds(
        runs,
        [&] {
            bytes = renderImage(photo, settings, ImageFormat::original, options, {}, mark).data;
        },
        &markedCpu);
    const double copyDigest = medianMilliseconds(runs, [&] { (void)sha256(bytes); });
    const double sourceFacts = medianMilliseconds(runs, [&] { (void)sha256OfFile(photo.url); });
    std::printf("photo %gx%g: export %.0f ms, with mark %.0f ms (+%.1f %%), copy digest %.1f ms, "
                "per source (digest) %.0f ms; per copy of 20 recipients +%.1f %%\n",
                photo.size.width, photo.size.height, plain, marked, 100 * (marked - plain) / plain,
                copyDigest, sourceFacts,
                100 * (marked + copyDigest + sourceFacts / 20 - plain) / plain);
    std::printf("photo, processor time: export %.0f ms, with mark %.0f ms (+%.1f %%)\n", plainCpu,
                markedCpu, 100 * (markedCpu - plainCpu) / plainCpu);

    // One recipient's copy through the export (its record, the source's digest and
    // fingerprint found while the copy is made, the mark), against the same copy exported
    // without recipients; the two take turns.
    {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / "quillary-bench-photo";
        std::filesystem::remove_all(folder);
        WatermarkSettings named = settings;
        named.text = "Confidential · {name}";
        auto exportOne = [&](bool recorded) {
            std::filesystem::remove_all(folder / "out");
            std::filesystem::create_directories(folder / "out");
            const std::vector<std::string> recipients =
                recorded ? std::vector<std::string>{"Recipient 7"} : std::vector<std::string>{};
            (void)WatermarkEngine::exportBatch(
                {photo}, folder / "out", recorded ? named : settings, ImageFormat::original, {},
                PDFCompressionMode::standard, {}, {}, {}, PDFWatermarkMode::annotation, recipients,
                folder / "copies.sqlite");
        };
        exportOne(true); // the record exists, as it does after the first export
        std::array<std::vector<double>, 2> times;
        for (int run = 0; run < runs; ++run)
            for (int recorded = 0; recorded < 2; ++recorded)
                times[static_cast<std::size_t>(recorded)].push_back(
                    medianMilliseconds(1, [&] { exportOne(recorded == 1); }));
        for (std::vector<double>& each : times)
            std::sort(each.begin(), each.end());
        const double alone = times[0][times[0].size() / 2];
        const double recorded = times[1][times[1].size() / 2];
        std::printf("photo through the export, one recipient: %.0f ms against %.0f ms without "
                    "recipients (+%.1f %%)\n",
                    recorded, alone, 100 * (recorded - alone) / alone);
        std::filesystem::remove_all(folder);
    }

    // The mark alone, on one thread: what it adds to the strips of a 24-megapixel canvas.
    {
        const int width = static_cast<int>(photo.size.width);
        const int height = static_cast<int>(photo.size.height);
        std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
        const MarkAxis columns(width);
        double markCpu = 0;
        const double markOnly = medianMilliseconds(
            runs,
            [&] {
                for (int y = 0; y < height; ++y) {
                    std::fill(row.begin(), row.end(), 0xFF807060u);
                    addMarkToRow(*mark, columns, 0, y, height, row.data(), width);
                }
            },
            &markCpu);
        std::printf("the mark alone on %d x %d pixels, one thread: %.0f ms (processor %.0f ms)\n",
                    width, height, markOnly, markCpu);
    }

    // The PDF: 20 copies from one reading: plain, with their identifiers, and with their
    // identifiers and page marks, made as the export makes them: on two threads, each
    // drawing its copy's watermark on its own and taking turns with the stamper.
    auto copies = [&](int marks) {
        PdfStamper stamper(document);
        std::mutex stamperUse;
        auto stampCopy = [&](int copy) {
            const PageMark pageMark{std::string(32, static_cast<char>(copy + 1))};
            const std::string documentId =
                marks > 0 ? std::string(16, static_cast<char>(copy + 1)) : std::string();
            const PageMark* drawnMark = marks > 1 ? &pageMark : nullptr;
            PDFBytes pdf;
            if (copy == 0) {
                pdf = stamper.stamp(settings, {}, {}, {}, documentId, nullptr, drawnMark);
            } else {
                const StampDrawing drawing =
                    PdfStamper::draw(*stamper.pageShapes(), settings, {}, {}, {}, drawnMark);
                std::lock_guard lock(stamperUse);
                pdf = stamper.stamp(drawing, {}, documentId);
            }
            if (marks > 0)
                (void)sha256(pdf.view());
        };
        stampCopy(0); // checks the pages
        std::atomic<int> next{1};
        auto work = [&] {
            for (int copy = next++; copy < 20; copy = next++)
                stampCopy(copy);
        };
        std::thread helper(work);
        work();
        helper.join();
    };
    copies(2); // the file in the page cache, the fonts loaded: every variant starts warm
    // The three variants take turns, run after run, so that a machine whose load changes
    // meanwhile weighs on each alike.
    std::array<std::vector<double>, 3> wall, processor;
    for (int run = 0; run < runs; ++run) {
        for (int marks = 0; marks < 3; ++marks) {
            double cpu = 0;
            wall[static_cast<std::size_t>(marks)].push_back(
                medianMilliseconds(1, [&] { copies(marks); }, &cpu));
            processor[static_cast<std::size_t>(marks)].push_back(cpu);
        }
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double pdfPlain = median(wall[0]), pdfIdentified = median(wall[1]),
                 pdfMarked = median(wall[2]);
    const double pdfPlainCpu = median(processor[0]), pdfIdentifiedCpu = median(processor[1]),
                 pdfMarkedCpu = median(processor[2]);
    std::printf("PDF of %lld pages, 20 copies: %.0f ms, identified and digested %.0f ms (+%.1f "
                "%%), with page marks too %.0f ms (+%.1f %%); processor %.0f, %.0f (+%.1f %%) "
                "and %.0f ms (+%.1f %%)\n",
                static_cast<long long>(document.pageCount), pdfPlain, pdfIdentified,
                100 * (pdfIdentified - pdfPlain) / pdfPlain, pdfMarked,
                100 * (pdfMarked - pdfPlain) / pdfPlain, pdfPlainCpu, pdfIdentifiedCpu,
                100 * (pdfIdentifiedCpu - pdfPlainCpu) / pdfPlainCpu, pdfMarkedCpu,
                100 * (pdfMarkedCpu - pdfPlainCpu) / pdfPlainCpu);
    {
        PdfStamper stamper(document);
        const PageMark pageMark{"bench"};
        const std::size_t plainSize = stamper.stamp(settings, {}, {}, {}).view().size();
        const std::size_t markedSize =
            stamper.stamp(settings, {}, {}, {}, std::string(16, 'x'), nullptr, &pageMark)
                .view().size();
        std::printf("PDF copy: %zu bytes, with its page mark %zu bytes (+%.1f %%)\n", plainSize,
                    markedSize, 100.0 * (static_cast<double>(markedSize) - static_cast<double>(plainSize)) /
                                    static_cast<double>(plainSize));
    }

    // Tracing a page of one of the PDF's 20 copies, rendered at 150 dpi and saved as JPEG at
    // quality 75, against their records.
    {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / "quillary-bench-pages";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "out");
        std::vector<std::string> recipients;
        for (int copy = 0; copy < 20; ++copy)
            recipients.push_back("Recipient " + std::to_string(copy));
        WatermarkSettings named = settings;
        named.text = "Confidential · {name}";
        const BatchExportResult batch = WatermarkEngine::exportBatch(
            {document}, folder / "out", named, ImageFormat::original, {},
            PDFCompressionMode::standard, {}, {}, {}, PDFWatermarkMode::annotation, recipients,
            folder / "copies.sqlite");
        CairoSurface page = renderPdfPage(batch.files.at(7), 9, 1754);
        cairo_surface_write_to_png(page.get(), (folder / "page.png").c_str());
        vips::VImage::new_from_file((folder / "page.png").c_str())
            .write_to_file((folder / "page.jpg[Q=75]").c_str());
        const double render = medianMilliseconds(runs, [&] {
            (void)renderPdfPage(batch.files.at(7), 9, 1754);
        });
        TraceResult result;
        double traceCpu = 0;
        const double trace = medianMilliseconds(
            runs,
            [&] {
                CopyLedger ledger(folder / "copies.sqlite");
                result = traceCopy(folder / "page.jpg", ledger);
            },
            &traceCpu);
        std::printf("trace of page 10 rendered to JPEG against 20 PDF records: %.0f ms "
                    "(processor %.0f ms; one page render at 150 dpi %.0f ms), %s (score %.1f, "
                    "threshold %.1f, second %.1f)\n",
                    trace, traceCpu, render,
                    result.record ? result.record->recipient.c_str() : "nobody", result.bestScore,
                    result.threshold, result.secondScore);
        std::filesystem::remove_all(folder);
    }

    // Tracing: a record of 1,000 copies of the photo, one of them the leaked one (saved
    // again at half size as JPEG at quality 75).
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "quillary-bench-marks";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        CopyLedger ledger(folder / "copies.sqlite");
        const std::string sourceDigest = hexText(sha256OfFile(photo.url));
        const MarkLayout layout{static_cast<int>(photo.size.width),
                                static_cast<int>(photo.size.height), 0};
        const std::string fingerprint = copyFingerprint(photo, layout);
        std::string leakedCopy;
        for (int copy = 0; copy < 1000; ++copy) {
            CopyRecord record;
            record.copyId = CopyLedger::newCopyId();
            record.recipient = "Recipient " + std::to_string(copy);
            record.sourcePath = photo.url.string();
            record.sourceSize = photo.fileSize;
            record.sourceSha256 = sourceDigest;
            record.copyPath = (folder / (record.recipient + ".jpg")).string();
            record.copySha256 = hexText(sha256(record.copyId));
            record.settingsJson = record.optionsJson = "{}";
            record.kind = "picture";
            record.markJson = "{\"scheme\":\"luma-grid\",\"grid\":32,\"amplitude\":2.4,\"width\":" +
                              std::to_string(layout.width) +
                              ",\"height\":" + std::to_string(layout.height) +
                              ",\"quarterTurns\":0}";
            record.fingerprint = fingerprint;
            ledger.addPending(record);
            ledger.complete(record.copyId);
            if (copy == 700) {
                const auto key = std::make_shared<const PictureMark>(
                    PictureMark::fromKey(ledger.markKey(record.copyId, "picture")));
                leakedCopy =
                    renderImage(photo, settings, ImageFormat::original, options, {}, key).data;
            }
        }
        vips::VImage::new_from_buffer(leakedCopy.data(), leakedCopy.size(), "")
            .resize(0.5)
            .write_to_file((folder / "leaked.jpg[Q=75]").c_str());
    }
    TraceResult result;
    double traceCpu = 0;
    const double trace = medianMilliseconds(
        runs,
        [&] {
            CopyLedger ledger(folder / "copies.sqlite");
            result = traceCopy(folder / "leaked.jpg", ledger);
        },
        &traceCpu);
    std::printf("trace against 1000 records: %.0f ms (processor %.0f ms), %s (score %.1f, "
                "threshold %.1f, second "
                "%.1f)\n",
                trace, traceCpu, result.record ? result.record->recipient.c_str() : "nobody",
                result.bestScore, result.threshold, result.secondScore);
    std::filesystem::remove_all(folder);
    return 0;
}
