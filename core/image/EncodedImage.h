#pragma once

#include "core/model/Size.h"

#include <string>

namespace quillary {

/// The bytes of an encoded picture file and the pixel size of the picture they hold; for a
/// recipient's copy (one with an invisible mark) also the fingerprint of its unmarked
/// frame, when it could be measured on the way (Canvas::fingerprint).
struct EncodedImage {
    std::string data;
    Size size;
    std::string fingerprint;
};

} // namespace quillary
