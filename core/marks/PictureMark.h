#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillary {

/// The invisible mark of a picture copy: a smooth keyed pattern added to the luminance.
///
/// The pattern is defined in the picture's normalised coordinates (u, v in 0…1 across its
/// width and height), so that a crop or a rescale keeps it where it was relative to the
/// picture: a grid of `grid` × `grid` nodes, node (i, j) at u = i ÷ (grid − 1),
/// v = j ÷ (grid − 1), each holding +1 or −1 drawn from the key, interpolated between nodes
/// with smoothstep weights (no creases along the grid lines). The value added to each of R,
/// G and B is `amplitude` times the pattern, rounded: a change of at most a few levels,
/// spread over cells a thirty-second of the picture wide, which JPEG, resampling and
/// screenshots keep because it is of so low a frequency, and which the eye does not see.
///
/// Reading it back needs the source (see PictureMarkDetection.h): the leaked picture is
/// registered against the source, the source is subtracted, and the residual is projected
/// on the grid's interpolation functions; each candidate's signs are then correlated with
/// those projections.
struct PictureMark {
    static constexpr int grid = 32;
    static constexpr int nodes = grid * grid;
    /// Levels of 255: 2.4 keeps the mark's PSNR above 42 dB (its mean square is about
    /// 0.55 × amplitude², plus the rounding).
    static constexpr double defaultAmplitude = 2.4;

    double amplitude = defaultAmplitude;
    /// +1 or −1 for node (i, j) at index j × grid + i.
    std::array<std::int8_t, nodes> signs{};

    /// The mark keyed by `key` (any bytes; CopyLedger::markKey): the signs are the bits of
    /// SHA-256(key ‖ counter) in order.
    static PictureMark fromKey(std::string_view key, double amplitude = defaultAmplitude);

    /// Its parameters as JSON, for the record of the copy: scheme, grid and amplitude.
    std::string parametersJson() const;
};

/// The interpolation of the grid along one axis of `length` pixels: for pixel p, the node
/// before it, and the weight (0…1) of the node after it, at the pixel's centre.
struct MarkAxis {
    std::vector<std::int32_t> node;
    std::vector<float> weight;
    /// For pixel p, the first pixel after it that lies after another node.
    std::vector<std::int32_t> stretchEnd;

    explicit MarkAxis(int length);
};

/// Adds `mark` to one row of premultiplied Cairo pixels (0xAARRGGBB words, `width` of them),
/// row `row` of a picture `height` rows high laid out along `columns` (made for the
/// picture's width): each colour channel moves by the pattern's value times the pixel's
/// alpha ÷ 255, clamped to 0…alpha. Cheap: the pattern is computed at the ends of each
/// stretch between node columns (it is monotonic there), and runs of opaque pixels that
/// move alike are moved four at a time.
void addMarkToRow(const PictureMark& mark, const MarkAxis& columns, int firstColumn, int row,
                  int height, std::uint32_t* pixels, int width);

} // namespace quillary
