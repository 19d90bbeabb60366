#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

namespace quillary {

/// The bytes of a PDF file, held in one block from malloc() that this object owns and
/// releases with free(). Move-only, so a file's bytes are never copied by accident: the
/// block that the stamp overlay returns is adopted as it is.
class PDFBytes {
public:
    /// No bytes.
    PDFBytes() = default;

    /// Takes ownership of `block` (from malloc(), or null when `size` is 0) holding `size`
    /// bytes.
    static PDFBytes adopt(std::uint8_t* block, std::size_t size) noexcept {
        PDFBytes bytes;
        bytes.block_.reset(block);
        bytes.size_ = block ? size : 0;
        return bytes;
    }

    /// A copy of `bytes`. Throws std::bad_alloc when there is no memory for it.
    static PDFBytes copyOf(std::span<const std::uint8_t> bytes);

    const std::uint8_t* data() const noexcept { return block_.get(); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::span<const std::uint8_t> bytes() const noexcept { return {block_.get(), size_}; }
    /// The same bytes as characters, e.g. for writeFileAtomically.
    std::string_view view() const noexcept {
        return {reinterpret_cast<const char*>(block_.get()), size_};
    }

private:
    struct FreeBlock {
        void operator()(std::uint8_t* block) const noexcept { std::free(block); }
    };
    std::unique_ptr<std::uint8_t, FreeBlock> block_;
    std::size_t size_ = 0;
};

} // namespace quillary
