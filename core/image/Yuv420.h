#pragma once

#include <array>
#include <cstdint>
#include <vips/vips8>

namespace quillary {

/// How RGB samples become Y, Cb and Cr: each is offset + (w_R R + w_G G + w_B B) ÷ divisor,
/// with an offset of 128 for Cb and Cr.
struct YuvMatrix {
    double lumaOffset = 0;
    std::array<double, 3> luma{}; ///< weights of R, G and B
    std::array<double, 3> blue{};
    std::array<double, 3> red{};
    double divisor = 1;
};

/// Destination planes of a 4:2:0 picture: luma and alpha at full size, Cb and Cr at half
/// the width and height (rounded up). Not owned.
struct YuvPlanes {
    std::uint8_t* luma = nullptr;
    std::ptrdiff_t lumaStride = 0;
    std::uint8_t* blue = nullptr;
    std::ptrdiff_t blueStride = 0;
    std::uint8_t* red = nullptr;
    std::ptrdiff_t redStride = 0;
    std::uint8_t* alpha = nullptr; ///< written for a 4-band picture only
    std::ptrdiff_t alphaStride = 0;
};

/// Fills `planes` from the 8-bit RGB or RGBA `picture`, read a strip at a time: each luma
/// sample from its pixel, each chroma sample from the mean colour of its 2 × 2 block (fewer
/// pixels at a right or bottom edge of odd size), every value rounded to the nearest and
/// clamped to 0…255. libvips failures throw vips::VError.
void writeYuv420(const vips::VImage& picture, const YuvMatrix& matrix, const YuvPlanes& planes);

} // namespace quillary
