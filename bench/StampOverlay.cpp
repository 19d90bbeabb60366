// The stamp overlay and the lossless optimiser on real documents.
//
//   build/bin/bench_StampOverlay [benchmark flags] [file.pdf ...]
//
// Without files it uses two PDFs that Debian's documentation packages ship: a short one
// (shared-mime-info-spec.pdf, 17 pages) and a long one made in memory from three copies of
// libtasn1.pdf (108 pages). For every document it times
//   * AddStamps: quillary_add_stamps with a stamp document of one page per source page, each
//     holding a tiled watermark drawn once as a group and painted at every grid point;
//   * Floor: reading and writing the source with qpdf in memory, which is what
//     `qpdf in.pdf out.pdf` does without process start and disk: no overlay can be faster;
//   * FloorWithStamps: the same for the source and the stamp document together;
//   * Lossless: optimizePDF on the stamped result with the build tree's qpdf helper.
// Counters: pages, source bytes, stamped bytes, growth per page (stamped − source, per page),
// stamp document bytes, lossless bytes.

#include "pdfstamp/StampOverlay.h"

#include "core/pdf/PDFOptimizer.h"

#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <numbers>
#include <pango/pangocairo.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readAll(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

std::string written(QPDF& pdf) {
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

// Several copies of one file's pages in one document.
std::string repeated(const std::string& file, int copies) {
    const std::string bytes = readAll(file);
    QPDF source;
    source.processMemoryFile(file.c_str(), bytes.data(), bytes.size());
    QPDF result;
    result.emptyPDF();
    QPDFPageDocumentHelper pages(result);
    for (int copy = 0; copy < copies; ++copy) {
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(source).getAllPages())
            pages.addPage(page, false);
    }
    return written(result);
}

struct PageLayout {
    double width; // unrotated crop box
    double height;
    int quarterTurns; // display rotation ÷ 90, 0…3
};

std::vector<PageLayout> layouts(const std::string& pdf) {
    QPDF document;
    document.processMemoryFile("source", pdf.data(), pdf.size());
    std::vector<PageLayout> result;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(document).getAllPages()) {
        QPDFObjectHandle::Rectangle box = page.getCropBox().getArrayAsRectangle();
        QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
        int degrees = rotate.isInteger() ? rotate.getIntValueAsInt() : 0;
        result.push_back({std::abs(box.urx - box.llx), std::abs(box.ury - box.lly),
                          ((degrees % 360 + 360) % 360) / 90});
    }
    return result;
}

// A stamp document of the kind the engine draws for the default tiled watermark: per page,
// one tile of glyph outlines (size 0.055 of the shorter side, 30°, opacity 0.22, gap 0.18)
// recorded once and painted over a grid that covers the page as displayed.
std::string stampDocument(const std::vector<PageLayout>& pages, const std::string& text) {
    std::string bytes;
    cairo_write_func_t append = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &bytes, 100, 100);
    cairo_t* cr = cairo_create(surface);
    for (const PageLayout& page : pages) {
        cairo_pdf_surface_set_size(surface, page.width, page.height);
        const bool turned = page.quarterTurns % 2 == 1;
        const double width = turned ? page.height : page.width;
        const double height = turned ? page.width : page.height;
        const double shorter = std::min(width, height);

        cairo_save(cr);
        cairo_translate(cr, page.width / 2, page.height / 2);
        cairo_rotate(cr, -page.quarterTurns * std::numbers::pi / 2);
        cairo_translate(cr, -width / 2, -height / 2);

        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string("Noto Sans CJK SC");
        pango_font_description_set_absolute_size(font, shorter * 0.055 * PANGO_SCALE);
        pango_font_description_set_weight(font, PANGO_WEIGHT_SEMIBOLD);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_text(layout, text.c_str(), -1);
        int textWidth = 0;
        int textHeight = 0;
        pango_layout_get_pixel_size(layout, &textWidth, &textHeight);

        const double stepX = textWidth + shorter * 0.18;
        const double stepY = textHeight + shorter * 0.18;
        cairo_push_group(cr);
        cairo_move_to(cr, 0, 0);
        pango_cairo_layout_path(cr, layout);
        cairo_set_source_rgb(cr, 0.18, 0.36, 0.72);
        cairo_fill(cr);
        cairo_pattern_t* tile = cairo_pop_group(cr);

        cairo_translate(cr, width / 2, height / 2);
        cairo_rotate(cr, -30 * std::numbers::pi / 180);
        const double reach = std::hypot(width, height) / 2 + stepX;
        for (double y = -reach; y < reach; y += stepY) {
            for (double x = -reach; x < reach; x += stepX) {
                cairo_save(cr);
                cairo_translate(cr, x, y);
                cairo_set_source(cr, tile);
                cairo_paint_with_alpha(cr, 0.22);
                cairo_restore(cr);
            }
        }
        cairo_pattern_destroy(tile);
        pango_font_description_free(font);
        g_object_unref(layout);
        cairo_restore(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return bytes;
}

struct Document {
    std::string name;
    std::string source;
    std::string stamps;
    size_t pages = 0;
};

std::string stamped(const Document& document, const std::string& text) {
    size_t length = 0;
    uint8_t* block = quillary_add_stamps(
        reinterpret_cast<const uint8_t*>(document.source.data()), document.source.size(),
        reinterpret_cast<const uint8_t*>(document.stamps.data()), document.stamps.size(),
        reinterpret_cast<const uint8_t*>(text.data()), text.size(), &length);
    if (block == nullptr)
        return {};
    std::string result(reinterpret_cast<const char*>(block), length);
    std::free(block);
    return result;
}

const std::string watermarkText = "仅供指定用途使用";

void addStamps(benchmark::State& state, const Document& document) {
    std::string result;
    for (auto _ : state) {
        result = stamped(document, watermarkText);
        benchmark::DoNotOptimize(result.data());
    }
    if (result.empty()) {
        state.SkipWithError("quillary_add_stamps failed");
        return;
    }
    state.counters["pages"] = static_cast<double>(document.pages);
    state.counters["sourceBytes"] = static_cast<double>(document.source.size());
    state.counters["stampDocumentBytes"] = static_cast<double>(document.stamps.size());
    state.counters["stampedBytes"] = static_cast<double>(result.size());
    state.counters["growthPerPage"] =
        (static_cast<double>(result.size()) - static_cast<double>(document.source.size())) /
        static_cast<double>(document.pages);
}

void qpdfFloor(benchmark::State& state, const Document& document) {
    for (auto _ : state) {
        QPDF pdf;
        pdf.processMemoryFile("document", document.source.data(), document.source.size());
        std::string bytes = written(pdf);
        benchmark::DoNotOptimize(bytes.data());
    }
}

// Reading and writing both the source and the stamp document: the least work any overlay
// that copies the stamp pages into the source must do.
void qpdfFloorBoth(benchmark::State& state, const Document& document) {
    for (auto _ : state) {
        for (const std::string* bytes : {&document.source, &document.stamps}) {
            QPDF pdf;
            pdf.processMemoryFile("document", bytes->data(), bytes->size());
            std::string out = written(pdf);
            benchmark::DoNotOptimize(out.data());
        }
    }
}

void lossless(benchmark::State& state, const Document& document) {
    const std::string input = stamped(document, watermarkText);
    size_t size = 0;
    for (auto _ : state) {
        quillary::PDFBytes result = quillary::optimizePDF(
            quillary::PDFBytes::copyOf(
                {reinterpret_cast<const uint8_t*>(input.data()), input.size()}),
            {});
        size = result.size();
    }
    state.counters["stampedBytes"] = static_cast<double>(input.size());
    state.counters["losslessBytes"] = static_cast<double>(size);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<Document> documents;
    try {
        if (argc > 1) {
            for (int i = 1; i < argc; ++i)
                documents.push_back({argv[i], readAll(argv[i]), {}, 0});
        } else {
            documents.push_back(
                {"short",
                 readAll("/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"),
                 {},
                 0});
            documents.push_back(
                {"long", repeated("/usr/share/doc/libtasn1-doc/libtasn1.pdf", 3), {}, 0});
        }
        for (Document& document : documents) {
            std::vector<PageLayout> pages = layouts(document.source);
            document.pages = pages.size();
            document.stamps = stampDocument(pages, watermarkText);
        }
    } catch (const std::exception& failure) {
        std::cerr << "cannot prepare the documents: " << failure.what() << "\n";
        return 1;
    }
    for (const Document& document : documents) {
        benchmark::RegisterBenchmark(("AddStamps/" + document.name).c_str(), addStamps, document)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Floor/" + document.name).c_str(), qpdfFloor, document)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("FloorWithStamps/" + document.name).c_str(), qpdfFloorBoth,
                                     document)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Lossless/" + document.name).c_str(), lossless, document)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
