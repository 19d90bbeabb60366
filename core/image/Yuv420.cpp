/*
 * Converts a picture to 4:2:0 planes in one pass. Each row writes its luma and alpha at once and
 * adds its colours to running sums; the second row of a pair, or a last unpaired row, turns the
 * sums into a chroma row and clears them. This depends on forEachPixelRow delivering the rows in
 * order.
 */
#include "core/image/Yuv420.h"

#include "core/image/PixelRows.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillary {

void writeYuv420(const vips::VImage& picture, const YuvMatrix& matrix, const YuvPlanes& planes) {
    const int width = picture.width();
    const int height = picture.height();
    const bool alpha = picture.bands() == 4;
    const int bands = alpha ? 4 : 3;
    // A width of 5 gives 3 chroma columns, the last covering a single pixel column.
    const int chromaWidth = (width + 1) / 2;
    auto toByte = [](double value) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
    };
    auto weigh = [&](const std::array<double, 3>& weights, double r, double g, double b) {
        return (weights[0] * r + weights[1] * g + weights[2] * b) / matrix.divisor;
    };
    // Sums of red, green, blue and the pixel count over the pair of rows a chroma row covers.
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(chromaWidth) * 4, 0);
    forEachPixelRow(picture, [&](int y, const unsigned char* pixels) {
        std::uint8_t* lumaRow = planes.luma + y * planes.lumaStride;
        for (int x = 0; x < width; ++x) {
            const unsigned char* pixel = pixels + static_cast<std::ptrdiff_t>(x) * bands;
            // With the WebP encoder's matrix, white gives 16 + 219 = 235.
            lumaRow[x] =
                toByte(matrix.lumaOffset + weigh(matrix.luma, pixel[0], pixel[1], pixel[2]));
            std::uint32_t* sum = &sums[static_cast<std::size_t>(x / 2) * 4];
            sum[0] += pixel[0];
            sum[1] += pixel[1];
            sum[2] += pixel[2];
            sum[3] += 1;
        }
        if (alpha) {
            std::uint8_t* alphaRow = planes.alpha + y * planes.alphaStride;
            for (int x = 0; x < width; ++x)
                alphaRow[x] = pixels[static_cast<std::ptrdiff_t>(x) * 4 + 3];
        }
        // For a height of 5, rows 1, 3 and 4 go on to write chroma rows 0, 1 and 2.
        if (y % 2 == 0 && y + 1 < height)
            return; // the block's second row is still to come
        const std::ptrdiff_t row = y / 2;
        for (int x = 0; x < chromaWidth; ++x) {
            std::uint32_t* sum = &sums[static_cast<std::size_t>(x) * 4];
            // The count is 4, 2 or 1, never 0, since every chroma column covers at least one
            // pixel.
            const double count = sum[3];
            const double r = sum[0] / count;
            const double g = sum[1] / count;
            const double b = sum[2] / count;
            planes.blue[row * planes.blueStride + x] = toByte(128 + weigh(matrix.blue, r, g, b));
            planes.red[row * planes.redStride + x] = toByte(128 + weigh(matrix.red, r, g, b));
            sum[0] = sum[1] = sum[2] = sum[3] = 0;
        }
    });
}

} // namespace quillary
