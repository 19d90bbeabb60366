// Calibrates the HEIC encoder's quality against JPEG on real photos: for every photo given
// and every export quality q, the JPEG copy at q and the HEIC copy at q (as exports make
// them), each with its bytes, its SSIM against the photo and its encoding time; with
// --sweep, also HEIC at every raw encoder quality from 30 to 95, to choose the mapping from.
//
// SSIM is the mean of the SSIM map (Gaussian window, σ = 1.5, the usual constants), of the
// luma (the usual figure) and, averaged, of the red, green and blue bands (which also counts
// lost colour detail). Times are wall-clock times of one encoding in this process, after one
// warm-up; on a busy machine only their ratios mean anything.
//
// Usage: bench_heic_quality [--sweep] [--shrink N] PHOTO...
// Prints a table per photo; writes nothing. --shrink N first scales each photo down by N.
//        bench_heic_quality --compare REFERENCE FILE...
// Prints the bytes and SSIM against REFERENCE of each encoded FILE (for whole exports).
#include "core/image/Encoders.h"
#include "core/image/Encoding.h"
#include "core/platform/Vips.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <vips/vips8>

namespace {

using quillary::encodeHeif;
using quillary::encodeImage;
using quillary::HeifCoding;

// The mean SSIM of one band pair (float images).
double bandSsim(const vips::VImage& x, const vips::VImage& y) {
    constexpr double c1 = (0.01 * 255) * (0.01 * 255);
    constexpr double c2 = (0.03 * 255) * (0.03 * 255);
    auto blur = [](const vips::VImage& image) {
        return image.gaussblur(1.5, vips::VImage::option()->set("precision", VIPS_PRECISION_FLOAT));
    };
    vips::VImage muX = blur(x);
    vips::VImage muY = blur(y);
    vips::VImage sigmaXX = blur(x * x) - muX * muX;
    vips::VImage sigmaYY = blur(y * y) - muY * muY;
    vips::VImage sigmaXY = blur(x * y) - muX * muY;
    vips::VImage map = ((2 * muX * muY + c1) * (2 * sigmaXY + c2)) /
                       ((muX * muX + muY * muY + c1) * (sigmaXX + sigmaYY + c2));
    return map.avg();
}

// Luma of 8-bit sRGB (BT.601 weights), as float.
vips::VImage luma(const vips::VImage& rgb) {
    return rgb.cast(VIPS_FORMAT_FLOAT).recomb(vips::VImage::new_matrixv(3, 1, 0.299, 0.587, 0.114));
}

struct Similarity {
    double luma = 0; // SSIM of the luma: the usual figure
    double rgb = 0;  // mean SSIM of red, green and blue: also counts lost colour detail
};

Similarity ssim(const vips::VImage& reference, const std::string& encoded) {
    vips::VImage decoded = vips::VImage::new_from_buffer(encoded.data(), encoded.size(), "")
                               .colourspace(VIPS_INTERPRETATION_sRGB)
                               .extract_band(0, vips::VImage::option()->set("n", 3))
                               .copy_memory();
    Similarity result;
    result.luma = bandSsim(luma(reference), luma(decoded));
    vips::VImage original = reference.cast(VIPS_FORMAT_FLOAT);
    vips::VImage copy = decoded.cast(VIPS_FORMAT_FLOAT);
    for (int band = 0; band < 3; ++band)
        result.rgb += bandSsim(original.extract_band(band), copy.extract_band(band)) / 3;
    return result;
}

struct Measure {
    std::size_t bytes = 0;
    Similarity ssim;
    double seconds = 0;
};

template <class Encode> Measure measure(const vips::VImage& photo, Encode&& encode) {
    auto start = std::chrono::steady_clock::now();
    std::string encoded = encode();
    auto end = std::chrono::steady_clock::now();
    return {encoded.size(), ssim(photo, encoded),
            std::chrono::duration<double>(end - start).count()};
}

} // namespace

int main(int argc, char** argv) {
    quillary::ensureVipsStarted();
    if (argc >= 3 && std::string(argv[1]) == "--compare") {
        vips::VImage reference = vips::VImage::new_from_file(argv[2])
                                     .colourspace(VIPS_INTERPRETATION_sRGB)
                                     .extract_band(0, vips::VImage::option()->set("n", 3))
                                     .copy_memory();
        for (int i = 3; i < argc; ++i) {
            std::string bytes;
            {
                std::FILE* input = std::fopen(argv[i], "rb");
                if (input == nullptr)
                    return 1;
                char buffer[1 << 16];
                std::size_t count = 0;
                while ((count = std::fread(buffer, 1, sizeof buffer, input)) > 0)
                    bytes.append(buffer, count);
                std::fclose(input);
            }
            Similarity similarity = ssim(reference, bytes);
            std::printf("%s %zu %.5f %.5f\n", argv[i], bytes.size(), similarity.luma,
                        similarity.rgb);
        }
        return 0;
    }
    bool sweep = false;
    double shrink = 1;
    std::vector<std::string> photos;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--sweep")
            sweep = true;
        else if (argument == "--shrink" && i + 1 < argc)
            shrink = std::stod(argv[++i]);
        else
            photos.push_back(argument);
    }
    if (photos.empty()) {
        std::fprintf(stderr, "usage: bench_heic_quality [--sweep] PHOTO...\n");
        return 2;
    }
    const std::vector<double> qualities{0.5, 0.6, 0.7, 0.8, 0.9, 0.95, 1.0};
    for (const std::string& path : photos) {
        // Shrinking a JPEG photo by 2 or more leaves little of its own block artefacts,
        // which a JPEG re-encoding on the same grid would otherwise reproduce for free.
        vips::VImage photo = vips::VImage::new_from_file(path.c_str())
                                 .colourspace(VIPS_INTERPRETATION_sRGB)
                                 .resize(1 / shrink)
                                 .cast(VIPS_FORMAT_UCHAR)
                                 .copy_memory();
        std::printf("\n%s (%d x %d)\n", path.c_str(), photo.width(), photo.height());
        encodeImage(photo, "image/heic", 0.5); // warm-up: loads the codecs
        std::printf("%-7s %9s %7s %7s %6s | %9s %7s %7s %6s | %5s %7s %7s %5s\n", "quality",
                    "JPEG B", "SSIM-Y", "SSIM-RGB", "s", "HEIC B", "SSIM-Y", "SSIM-RGB", "s",
                    "bytes", "dSSIM-Y", "dSSIM-RGB", "time");
        for (double q : qualities) {
            Measure jpeg = measure(photo, [&] { return encodeImage(photo, "image/jpeg", q); });
            Measure heic = measure(photo, [&] { return encodeImage(photo, "image/heic", q); });
            std::printf("%-7.2f %9zu %7.5f %7.5f %6.3f | %9zu %7.5f %7.5f %6.3f | %5.2f %+7.4f "
                        "%+7.4f %5.1f\n",
                        q, jpeg.bytes, jpeg.ssim.luma, jpeg.ssim.rgb, jpeg.seconds, heic.bytes,
                        heic.ssim.luma, heic.ssim.rgb, heic.seconds,
                        static_cast<double>(heic.bytes) / static_cast<double>(jpeg.bytes),
                        heic.ssim.luma - jpeg.ssim.luma, heic.ssim.rgb - jpeg.ssim.rgb,
                        heic.seconds / jpeg.seconds);
        }
        if (sweep) {
            std::printf("raw HEIC encoder quality:\n%-7s %9s %7s %7s %6s\n", "raw", "bytes",
                        "SSIM-Y", "SSIM-RGB", "s");
            for (int raw = 30; raw <= 95; raw += 5) {
                Measure heic =
                    measure(photo, [&] { return encodeHeif(photo, HeifCoding::hevc, raw); });
                std::printf("%-7d %9zu %7.5f %7.5f %6.3f\n", raw, heic.bytes, heic.ssim.luma,
                            heic.ssim.rgb, heic.seconds);
            }
        }
        std::fflush(stdout);
    }
    return 0;
}
