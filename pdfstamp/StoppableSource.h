#ifndef QUILLARY_PDFSTAMP_STOPPABLE_SOURCE_H
#define QUILLARY_PDFSTAMP_STOPPABLE_SOURCE_H

// A PDF in memory as qpdf's input, which looks at a stop token every time qpdf reads from it.
//
// qpdf parses a document's objects as they are first used: walking the page tree of a long
// document, or the writer gathering every object before it writes the first byte, parses
// nearly the whole file, a second or more for a manual of thousands of pages, with no
// chance for the caller to stop in between. Every object and compressed object stream qpdf
// parses is read from the input, so a check at each read lets such work stop within
// milliseconds, without a walk of our own beside qpdf's.

#include <cstddef>
#include <memory>
#include <stop_token>

class InputSource;

namespace quillary::pdfstamp {

// Thrown out of qpdf's calls by the input of makeStoppableSource when its stop token has
// been asked to stop. Not a std::exception on purpose: qpdf turns the std::exceptions that
// reading an object throws into warnings about a damaged object, and this must reach the
// caller unchanged. Every seam that calls qpdf on such a document catches it as a
// cancellation.
struct ReadingStopped {};

// qpdf's input for the `length` bytes at `data`, read in place: they must outlive the
// source and every QPDF that reads from it. Before each read the source looks at `*stop`
// and throws ReadingStopped when it has been asked to stop; `stop` must outlive the source
// too, and may be assigned another token between calls into qpdf (a default-constructed
// token never stops).
std::shared_ptr<InputSource> makeStoppableSource(const char* description, const char* data,
                                                 std::size_t length, const std::stop_token* stop);

} // namespace quillary::pdfstamp

#endif
