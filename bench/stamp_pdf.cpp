// The whole export of one PDF as a command, for bench/pdf-stamp.sh to time beside
// `qpdf in.pdf out.pdf`: read the file, stamp every page with the default tiled watermark,
// optionally optimise losslessly, write the result.
//
//   build/bin/bench_stamp_pdf [--lossless] in.pdf out.pdf
//
// The result is written plainly (no fsync), as qpdf writes its own, so that the two commands
// do the same file work and differ only in what happens in between.

#include "core/errors/Failure.h"
#include "core/pdf/PDFOptimizer.h"
#include "core/pdf/StampPages.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    using namespace quillary;
    bool lossless = false;
    int first = 1;
    if (argc > 1 && std::string_view(argv[1]) == "--lossless") {
        lossless = true;
        first = 2;
    }
    if (argc - first != 2) {
        std::cerr << "usage: " << argv[0] << " [--lossless] in.pdf out.pdf\n";
        return 2;
    }
    try {
        SourceDocument source;
        source.url = std::filesystem::absolute(argv[first]);
        source.isPDF = true;
        const WatermarkSettings settings; // the default tiled watermark
        PDFBytes result = stampPDF(source, settings, {}, {});
        if (lossless)
            result = optimizePDF(std::move(result), {});
        std::ofstream out(argv[first + 1], std::ios::binary | std::ios::trunc);
        out.write(result.view().data(), static_cast<std::streamsize>(result.size()));
        out.close();
        if (!out) {
            std::cerr << "cannot write " << argv[first + 1] << "\n";
            return 1;
        }
    } catch (...) {
        std::cerr << Failure::capture(std::current_exception()).message() << "\n";
        return 1;
    }
    return 0;
}
