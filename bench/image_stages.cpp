// The steps of one image export timed one by one, wall and CPU time, to see where an
// export's time goes:
//
//   bench_image_stages <source> [format] [quality]
//
// format: jpeg (default), png, heic, tiff, bmp, webp. Steps: inspect; lay the default
// watermark out; compose (decode, lay on the canvas, paint) into memory; encode from memory;
// the whole export streamed from the file to the encoder as an export does it; write (with
// fsync). Prints one line per step.

#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/image/Canvas.h"
#include "core/image/Encoding.h"
#include "core/image/PictureDecoding.h"
#include "core/painting/DrawWatermark.h"
#include "core/platform/Vips.h"
#include "localization/AtomicFile.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <string>

namespace {

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class Step {
public:
    explicit Step(const char* name)
        : name_(name), wall_(std::chrono::steady_clock::now()), cpu_(processSeconds()) {}
    ~Step() {
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
        std::printf("%-10s %7.1f ms wall %7.1f ms CPU\n", name_, wall * 1000,
                    (processSeconds() - cpu_) * 1000);
    }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    const char* name_;
    std::chrono::steady_clock::time_point wall_;
    double cpu_;
};

} // namespace

int main(int argc, char** argv) {
    using namespace quillary;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s source [jpeg|png|heic|tiff|bmp|webp] [quality]\n", argv[0]);
        return 2;
    }
    try {
        ensureVipsStarted();
        const std::string name = argc > 2 ? argv[2] : "jpeg";
        const std::string type = "image/" + name;
        const double quality = argc > 3 ? std::stod(argv[3]) : 0.9;
        const bool opaque = name == "jpeg" || name == "bmp";
        const auto total = std::make_unique<Step>("total");

        SourceDocument source = [&] {
            Step step("inspect");
            return WatermarkEngine::inspect(std::filesystem::absolute(argv[1]));
        }();
        const int width = static_cast<int>(source.size.width);
        const int height = static_cast<int>(source.size.height);
        ImageHeader header = openSourcePicture(source);
        auto painter = [&] {
            Step step("layout");
            return std::make_shared<const WatermarkPainter>(WatermarkSettings(), width, height);
        }();
        auto canvas = [&] {
            DecodedPicture decoded = decodeStoredPicture(source, header, width, height);
            // As an export decides: no alpha for JPEG and BMP, nor for opaque HEIC.
            const bool dropAlpha = opaque || (decoded.opaque && name == "heic");
            return Canvas(decoded.pixels, opaque, dropAlpha, painter, {});
        };
        vips::VImage composed = [&] {
            Step step("compose");
            return canvas().pixels().copy_memory();
        }();
        {
            Step step("encode");
            encodeImage(composed, type, quality);
        }
        std::string bytes = [&] {
            Step step("streamed");
            return encodeImage(canvas().pixels(), type, quality);
        }();
        {
            Step step("write");
            writeFileAtomically(std::filesystem::temp_directory_path() / ("stages." + name), bytes);
        }
        std::printf("%zu bytes\n", bytes.size());
        return 0;
    } catch (const std::exception&) {
        Failure failure = Failure::capture(std::current_exception());
        std::fprintf(stderr, "failed: %s\n", failure.message().c_str());
        return 1;
    }
}
