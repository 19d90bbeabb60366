#include "core/marks/PictureMark.h"

#include "core/ledger/Digest.h"
#include "core/marks/PictureMarkDetection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillary {

PictureMark PictureMark::fromKey(std::string_view key, double amplitude) {
    PictureMark mark;
    mark.amplitude = amplitude;
    int filled = 0;
    for (std::uint32_t counter = 0; filled < nodes; ++counter) {
        std::string message(key);
        for (int shift = 0; shift < 32; shift += 8)
            message.push_back(static_cast<char>((counter >> shift) & 0xFF));
        const Digest bits = sha256(message);
        for (std::uint8_t byte : bits) {
            for (int bit = 0; bit < 8 && filled < nodes; ++bit)
                mark.signs[static_cast<std::size_t>(filled++)] = (byte >> bit) & 1 ? 1 : -1;
        }
    }
    return mark;
}

std::string PictureMark::parametersJson() const {
    return nlohmann::json{{"scheme", "luma-grid"}, {"grid", grid}, {"amplitude", amplitude}}.dump();
}

MarkAxis::MarkAxis(int length) {
    const auto count = static_cast<std::size_t>(std::max(length, 0));
    node.resize(count);
    weight.resize(count);
    for (std::size_t p = 0; p < count; ++p) {
        const double t = (static_cast<double>(p) + 0.5) / length * (PictureMark::grid - 1);
        const int before = std::clamp(static_cast<int>(std::floor(t)), 0, PictureMark::grid - 2);
        const double f = std::clamp(t - before, 0.0, 1.0);
        node[p] = before;
        weight[p] = static_cast<float>(f * f * (3 - 2 * f)); // smoothstep
    }
    stretchEnd.resize(count);
    for (std::size_t p = count; p-- > 0;)
        stretchEnd[p] = p + 1 < count && node[p + 1] == node[p] ? stretchEnd[p + 1]
                                                                : static_cast<std::int32_t>(p + 1);
}

namespace {

// Adds `delta` to the colour channels of one premultiplied pixel, scaled by its alpha and
// clamped to 0…alpha.
inline std::uint32_t movedPixel(std::uint32_t pixel, int delta) {
    const int alpha = static_cast<int>(pixel >> 24);
    if (alpha == 0)
        return pixel;
    const int change = alpha == 255 ? delta : (delta * alpha + (delta > 0 ? 127 : -127)) / 255;
    auto moved = [&](int shift) {
        const int channel = static_cast<int>((pixel >> shift) & 0xFF) + change;
        return static_cast<std::uint32_t>(std::clamp(channel, 0, alpha)) << shift;
    };
    return (pixel & 0xFF000000u) | moved(16) | moved(8) | moved(0);
}

// Adds `delta` to pixels [from, to): four opaque pixels at a time with saturating byte
// arithmetic (the alpha byte gets 0), the others one by one.
void moveRun(std::uint32_t* pixels, int from, int to, int delta) {
    int x = from;
#if defined(__SSE2__)
    const auto amount = static_cast<std::uint32_t>(std::min(std::abs(delta), 255));
    const __m128i step = _mm_set1_epi32(static_cast<int>(amount * 0x010101u));
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; x + 4 <= to; x += 4) {
        auto* four = reinterpret_cast<__m128i*>(pixels + x);
        __m128i values = _mm_loadu_si128(four);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(values, opaque), opaque)) != 0xFFFF) {
            for (int lane = 0; lane < 4; ++lane)
                pixels[x + lane] = movedPixel(pixels[x + lane], delta);
            continue;
        }
        values = delta > 0 ? _mm_adds_epu8(values, step) : _mm_subs_epu8(values, step);
        _mm_storeu_si128(four, values);
    }
#endif
    for (; x < to; ++x)
        pixels[x] = movedPixel(pixels[x], delta);
}

} // namespace

void addMarkToRow(const PictureMark& mark, const MarkAxis& columns, int firstColumn, int row,
                  int height, std::uint32_t* pixels, int width) {
    constexpr int grid = PictureMark::grid;
    // The pattern along this row at every node column, amplitude included.
    const double t = (row + 0.5) / height * (grid - 1);
    const int j = std::clamp(static_cast<int>(std::floor(t)), 0, grid - 2);
    const double f = std::clamp(t - j, 0.0, 1.0);
    const float wy = static_cast<float>(f * f * (3 - 2 * f));
    float values[grid];
    for (int i = 0; i < grid; ++i) {
        const float above = mark.signs[static_cast<std::size_t>(j * grid + i)];
        const float below = mark.signs[static_cast<std::size_t>((j + 1) * grid + i)];
        values[i] = static_cast<float>(mark.amplitude) * (above + wy * (below - above));
    }
    const std::int32_t* node = columns.node.data();
    const float* weight = columns.weight.data();
    auto deltaAt = [&](int column) {
        const float left = values[node[column]];
        const float value = left + weight[column] * (values[node[column] + 1] - left);
        return static_cast<int>(std::floor(value + 0.5f));
    };
    // Between two node columns the pattern runs monotonically from one node's value to the
    // next one's: where it rounds alike at both ends of that stretch, the whole stretch
    // moves by one amount; elsewhere the runs of each amount are found by binary search.
    const int end = firstColumn + width;
    for (int column = firstColumn; column < end;) {
        const int stretchEnd =
            std::min(end, static_cast<int>(columns.stretchEnd[static_cast<std::size_t>(column)]));
        const int first = deltaAt(column);
        if (first == deltaAt(stretchEnd - 1)) {
            if (first != 0)
                moveRun(pixels, column - firstColumn, stretchEnd - firstColumn, first);
            column = stretchEnd;
            continue;
        }
        while (column < stretchEnd) {
            // The amounts are monotonic along the stretch: the run of this one ends where a
            // binary search finds the next.
            const int delta = deltaAt(column);
            int low = column + 1;  // every pixel before it moves by `delta`
            int high = stretchEnd; // the run ends at or before it
            while (low < high) {
                const int middle = low + (high - low) / 2;
                if (deltaAt(middle) == delta)
                    low = middle + 1;
                else
                    high = middle;
            }
            if (delta != 0)
                moveRun(pixels, column - firstColumn, low - firstColumn, delta);
            column = low;
        }
    }
}

} // namespace quillary

namespace quillary {

double markScore(const PictureMark& mark, const std::vector<double>& projections) {
    if (projections.size() != static_cast<std::size_t>(PictureMark::nodes))
        return 0;
    double correlation = 0;
    double energy = 0;
    for (std::size_t node = 0; node < projections.size(); ++node) {
        correlation += mark.signs[node] * projections[node];
        energy += projections[node] * projections[node];
    }
    return energy > 0 ? correlation / std::sqrt(energy) : 0;
}

double markThreshold(std::size_t candidates, double falseAccusationRate) {
    const double count = static_cast<double>(std::max<std::size_t>(candidates, 1));
    return std::sqrt(2 * std::log(count / falseAccusationRate));
}

} // namespace quillary
