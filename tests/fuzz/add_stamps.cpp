// quillary_add_stamps with two PDFs cut from the input: the source document and the stamp
// document, then the annotation text. Layout of an input (see make_fuzz_seeds.cpp):
//   4 bytes little-endian source length, the source, 4 bytes stamp length, the stamp, text.
// Missing lengths take what is left, so any bytes make some call. The text is also scanned as
// page content for its save and restore operators, whole and byte by byte, which must agree.

#include "pdfstamp/ContentNesting.h"
#include "pdfstamp/StampOverlay.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace {

// Takes a length-prefixed piece off the front of `input`.
std::string_view takePiece(std::string_view& input) {
    if (input.size() < 4) {
        std::string_view rest = input;
        input = {};
        return rest;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    std::size_t length = std::size_t{bytes[0]} | std::size_t{bytes[1]} << 8 |
                         std::size_t{bytes[2]} << 16 | std::size_t{bytes[3]} << 24;
    input.remove_prefix(4);
    length = std::min(length, input.size());
    std::string_view piece = input.substr(0, length);
    input.remove_prefix(length);
    return piece;
}

const std::uint8_t* bytesOf(std::string_view piece) {
    return reinterpret_cast<const std::uint8_t*>(piece.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view document = takePiece(input);
    std::string_view drawing = takePiece(input);
    std::string_view text = input;

    std::size_t length = 12345;
    quillary_stamps_reason reason = QUILLARY_STAMPS_FAILED;
    std::uint8_t* output = quillary_add_stamps_with_reason(
        bytesOf(document), document.size(), bytesOf(drawing), drawing.size(), bytesOf(text),
        text.size(), &length, &reason);
    // The result and the reason must agree, and a result is a PDF file.
    if ((output != nullptr) != (reason == QUILLARY_STAMPS_DONE))
        std::abort();
    if (output == nullptr && length != 0)
        std::abort();
    if (output != nullptr &&
        (length < 5 || std::string_view(reinterpret_cast<char*>(output), 5) != "%PDF-"))
        std::abort();
    std::free(output);

    quillary::pdfstamp::SaveNestingScanner whole;
    quillary::pdfstamp::SaveNestingScanner pieces;
    whole.write(bytesOf(text), text.size());
    for (std::size_t at = 0; at < text.size(); ++at)
        pieces.write(bytesOf(text) + at, 1);
    whole.finish();
    pieces.finish();
    const quillary::pdfstamp::SaveNesting nesting = whole.nesting();
    if (!(nesting == pieces.nesting()) || nesting.lowest > 0 || nesting.final < nesting.lowest)
        std::abort();
    return 0;
}
