#pragma once

#include "core/marks/PictureMark.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillary {

/// How a copy was laid out from its source: what the picture pipeline needs to draw the
/// unmarked reference in the copy's frame.
struct MarkLayout {
    int width = 0;  ///< of the copy, in pixels
    int height = 0; ///< of the copy, in pixels
    int quarterTurns = 0;
};

/// A leaked picture registered against the source of a copy and reduced to what the mark
/// tests need.
struct RegisteredPicture {
    /// Whether the leaked picture was found in the source at all: its registration's
    /// normalised cross-correlation passed 0.6. Nothing below counts otherwise.
    bool registered = false;
    /// That correlation, −1 to 1.
    double match = 0;
    /// The part of the copy's frame that the leaked picture shows, 0 to 1.
    double coverage = 0;
    /// Where, in the copy's frame normalised to 0…1: left, top, width, height.
    double left = 0, top = 0, width = 0, height = 0;
    /// The residual (leaked minus the source, after a gain and an offset are fitted),
    /// clipped, projected on each node's interpolation function: PictureMark::nodes values.
    std::vector<double> projections;
};

/// The detection statistic of `mark` on a registered residual: Σ sᵢ cᵢ ÷ √(Σ cᵢ²), with sᵢ
/// the mark's signs and cᵢ the projections. For a picture that does not carry this mark
/// the signs are independent of the projections (they come from a key the picture never
/// saw), so by Hoeffding's inequality P(score ≥ t) ≤ exp(−t² ÷ 2) whatever the picture:
/// the false-accusation rate of a threshold is known without any model of the pictures.
/// 0 when the projections are all zero.
double markScore(const PictureMark& mark, const std::vector<double>& projections);

/// The score a candidate must reach to be named when `candidates` are tested, so that the
/// chance of any of them passing by accident stays below `falseAccusationRate`:
/// √(2 ln(candidates ÷ rate)).
double markThreshold(std::size_t candidates, double falseAccusationRate = 1e-6);

} // namespace quillary
