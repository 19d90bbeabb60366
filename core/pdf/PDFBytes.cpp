/*
 * Copies a span into a fresh malloc() block that the returned object owns and later frees.
 */
#include "core/pdf/PDFBytes.h"

#include <cstring>
#include <new>

namespace quillary {

PDFBytes PDFBytes::copyOf(std::span<const std::uint8_t> bytes) {
    // malloc(0) may return null, which the check below would take for lack of memory.
    if (bytes.empty())
        return {};
    auto* block = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
    if (block == nullptr)
        throw std::bad_alloc();
    std::memcpy(block, bytes.data(), bytes.size());
    return adopt(block, bytes.size());
}

} // namespace quillary
