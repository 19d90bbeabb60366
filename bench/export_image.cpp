// One image export through the engine, for timing and peak memory from outside:
//
//   bench_export_image <source> <destination> [format] [quality | targetKB]
//
// format: png, jpeg (default), heic, tiff, bmp, gif or original. A number below 1 is the
// quality (default 0.9); "<n>kb" sets a target size of n KB instead. The watermark is the
// default tiled one. Prints the wall time of the export and the output's size.

#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/platform/Vips.h"
#include "localization/AtomicFile.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    using namespace quillary;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s source destination [format] [quality|<n>kb]\n", argv[0]);
        return 2;
    }
    try {
        ensureVipsStarted();
        ImageFormat format = ImageFormat::jpeg;
        if (argc > 3) {
            std::string name = argv[3];
            for (ImageFormat candidate : allImageFormats) {
                std::string raw(rawValue(candidate));
                for (char& c : raw)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (raw.rfind(name, 0) == 0)
                    format = candidate;
            }
            if (name == "original")
                format = ImageFormat::original;
        }
        ImageExportOptions options;
        if (argc > 4) {
            std::string value = argv[4];
            if (value.size() > 2 && value.substr(value.size() - 2) == "kb") {
                options.compression = CompressionMode::targetSize;
                options.targetSize = std::stod(value.substr(0, value.size() - 2));
            } else {
                options.quality = std::stod(value);
            }
        }
        const auto start = std::chrono::steady_clock::now();
        // The engine takes absolute paths only.
        SourceDocument source = WatermarkEngine::inspect(std::filesystem::absolute(argv[1]));
        PreparedImage prepared =
            WatermarkEngine::prepareImage(source, WatermarkSettings(), format, options);
        WatermarkEngine::writePreparedImage(prepared, source, std::filesystem::absolute(argv[2]));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%.0f ms %zu bytes %.0fx%.0f\n", seconds * 1000, prepared.data().size(),
                    prepared.size().width, prepared.size().height);
        return 0;
    } catch (const std::exception&) {
        Failure failure = Failure::capture(std::current_exception());
        std::fprintf(stderr, "export failed: %s\n", failure.message().c_str());
        return 1;
    }
}
