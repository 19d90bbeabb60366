#ifndef QUILLARY_PDFSTAMP_CONTENT_NESTING_H
#define QUILLARY_PDFSTAMP_CONTENT_NESTING_H

// How the save (q) and restore (Q) operators of a page's content nest, found by scanning
// the decoded content. Internal to pdfstamp.

#include <cstddef>
#include <qpdf/Pipeline.hh>

namespace quillary::pdfstamp {

// The balance of q and Q operators over some content: `lowest` is the lowest depth reached
// (0, or below when a Q restores a state the content never saved) and `final` the depth at
// the end; both count from 0 at the start. Balanced content has both at 0.
struct SaveNesting {
    long lowest = 0;
    long final = 0;

    bool operator==(const SaveNesting&) const = default;
};

// A qpdf pipeline that takes decoded content stream bytes, in pieces of any size, and counts
// the q and Q operators among its tokens: operators only, never the letters inside a string
// (literal, with nesting and escapes, or hexadecimal), a name, a comment, a number or an
// inline image's data (from the ID operator to the EI that follows white space). Streams of
// one page are written one after another, each ended with finish(): tokens never span two
// streams. Nothing is passed on.
class SaveNestingScanner final : public Pipeline {
public:
    SaveNestingScanner();

    void write(unsigned char const* data, size_t length) override;
    // Ends the stream written so far; the next write starts a new stream of the same page.
    void finish() override;

    SaveNesting nesting() const { return nesting_; }

private:
    enum class State { between, token, name, comment, literalString, imageData };

    void endToken();
    void takeOperator();

    State state_ = State::between;
    // The current regular token, when it is at most two characters long (longer tokens
    // are never q, Q or ID); tokenLength_ counts every character.
    char token_[2] = {};
    size_t tokenLength_ = 0;
    int stringDepth_ = 0;
    bool escaped_ = false;
    // Inline image data: how much of "<white space>EI" was seen, 3 meaning all of it, so
    // that the next byte decides whether the data has ended.
    int imageEnd_ = 0;
    SaveNesting nesting_;
    long depth_ = 0;
};

} // namespace quillary::pdfstamp

#endif
