// Inspecting a picture reads its header only, so its cost must not grow with the pixel
// count. Compares a 1-megapixel and a 24-megapixel JPEG, both made at start-up.
//   build/bin/bench_inspect --benchmark_min_time=1

#include "core/engine/WatermarkEngine.h"
#include "core/platform/Vips.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <unistd.h>

namespace {

std::filesystem::path makeJpeg(int width, int height) {
    quillary::ensureVipsStarted();
    auto path = std::filesystem::temp_directory_path() /
                ("quillary-bench-" + std::to_string(::getpid()) + "-" + std::to_string(width) +
                 "x" + std::to_string(height) + ".jpg");
    vips::VImage noise = vips::VImage::gaussnoise(width, height).cast(VIPS_FORMAT_UCHAR);
    vips::VImage::bandjoin(std::vector<vips::VImage>{noise, noise, noise}).jpegsave(path.c_str());
    return path;
}

void inspectJpeg(benchmark::State& state, int width, int height) {
    std::filesystem::path path = makeJpeg(width, height);
    for (auto _ : state)
        benchmark::DoNotOptimize(quillary::WatermarkEngine::inspect(path));
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

BENCHMARK_CAPTURE(inspectJpeg, 1_megapixel, 1155, 866)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(inspectJpeg, 24_megapixels, 6000, 4000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
