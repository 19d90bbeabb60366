#include "core/marks/PictureMark.h"

#include "core/ledger/Digest.h"
#include "core/marks/PictureMarkDetection.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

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
}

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
    const std::int32_t* node = columns.node.data() + firstColumn;
    const float* weight = columns.weight.data() + firstColumn;
    for (int x = 0; x < width; ++x) {
        const float left = values[node[x]];
        const float value = left + weight[x] * (values[node[x] + 1] - left);
        const int delta = static_cast<int>(std::floor(value + 0.5f));
        if (delta == 0)
            continue;
        const std::uint32_t pixel = pixels[x];
        const int alpha = static_cast<int>(pixel >> 24);
        if (alpha == 0)
            continue;
        const int change = alpha == 255 ? delta : (delta * alpha + (delta > 0 ? 127 : -127)) / 255;
        auto moved = [&](int shift) {
            const int channel = static_cast<int>((pixel >> shift) & 0xFF) + change;
            return static_cast<std::uint32_t>(std::clamp(channel, 0, alpha)) << shift;
        };
        pixels[x] = (pixel & 0xFF000000u) | moved(16) | moved(8) | moved(0);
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
