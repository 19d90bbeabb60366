#pragma once

#include "core/marks/PictureMarkDetection.h"
#include "core/sources/SourceDocument.h"

#include <filesystem>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace quillary {

// Finding a leaked picture in the source of a copy, for reading the copy's invisible mark.
// Pictures are compared by their luminance; the leaked picture is taken to show an upright,
// uniformly scaled, axis-aligned part of the copy (a crop, a resize, a screenshot of it).

/// A small grey picture of the copy's unmarked frame (the source laid out as `layout`
/// says), at most 48 pixels a side, for the record of the copy: two bytes of width and
/// height, then the pixels. Throws what loadImage throws.
std::string copyFingerprint(const SourceDocument& source, const MarkLayout& layout,
                            const std::stop_token& stop = {});

/// The size of the grey picture that a fingerprint of a copy `width` × `height` pixels
/// large is reduced from: the copy fitted into 128 pixels, never enlarged.
std::pair<int, int> fingerprintGridSize(int width, int height);

/// The fingerprint, in copyFingerprint's form, of a copy `width` × `height` pixels large
/// whose unmarked frame averaged over fingerprintGridSize's grid is `levels` (luminance
/// 0…255 over white, rows from the top). Throws WatermarkException(renderFailed) when
/// libvips fails, std::invalid_argument when `levels` is not of the grid's size.
std::string fingerprintOf(int width, int height, const std::vector<float>& levels);

/// How well the picture at `leaked` fits somewhere in the copy whose `fingerprint` this is:
/// the best normalised cross-correlation of a coarse search, −1 to 1; −1 for a fingerprint
/// of another form. Throws WatermarkException(unreadable) when the file holds no picture.
double fingerprintMatch(const std::string& fingerprint, const std::filesystem::path& leaked);

/// Registers the picture at `leaked` against the copy of `source` laid out as `layout`
/// says (scale and position searched coarse to fine), subtracts the source and projects the
/// residual on the mark's grid (see RegisteredPicture). Throws WatermarkException
/// (unreadable) when a file holds no picture, CancellationError when `stop` is requested.
RegisteredPicture registerLeakedPicture(const std::filesystem::path& leaked,
                                        const SourceDocument& source, const MarkLayout& layout,
                                        const std::stop_token& stop = {});

} // namespace quillary
