#pragma once

#include "core/model/Size.h"

#include <string>

namespace quillary {

/// The bytes of an encoded picture file and the pixel size of the picture they hold.
struct EncodedImage {
    std::string data;
    Size size;
};

} // namespace quillary
