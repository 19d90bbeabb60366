#include "pdfstamp/ContentNesting.h"

#include <algorithm>

namespace quillary::pdfstamp {
namespace {

bool isWhiteSpace(unsigned char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool isDelimiter(unsigned char c) {
    switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
        return true;
    default:
        return false;
    }
}

} // namespace

SaveNestingScanner::SaveNestingScanner() : Pipeline("quillary content nesting", nullptr) {}

void SaveNestingScanner::takeOperator() {
    if (tokenLength_ == 1 && token_[0] == 'q') {
        ++depth_;
    } else if (tokenLength_ == 1 && token_[0] == 'Q') {
        --depth_;
        nesting_.lowest = std::min(nesting_.lowest, depth_);
    } else if (tokenLength_ == 2 && token_[0] == 'I' && token_[1] == 'D') {
        // The white space (or, in a sloppy file, the delimiter) that ended ID is the one
        // byte between the operator and the data; it also counts as white space before an
        // EI that follows at once.
        state_ = State::imageData;
        imageEnd_ = 1;
    }
    nesting_.final = depth_;
}

void SaveNestingScanner::endToken() {
    if (state_ == State::token) {
        state_ = State::between;
        takeOperator();
    }
}

void SaveNestingScanner::write(unsigned char const* data, size_t length) {
    size_t at = 0;
    while (at < length) {
        const unsigned char c = data[at];
        switch (state_) {
        case State::comment:
            if (c == '\n' || c == '\r')
                state_ = State::between;
            ++at;
            continue;
        case State::literalString:
            if (escaped_)
                escaped_ = false;
            else if (c == '\\')
                escaped_ = true;
            else if (c == '(')
                ++stringDepth_;
            else if (c == ')' && --stringDepth_ == 0)
                state_ = State::between;
            ++at;
            continue;
        case State::imageData:
            if (imageEnd_ == 3 && (isWhiteSpace(c) || isDelimiter(c))) {
                // "EI" after white space and before a token boundary: the data has ended,
                // and this byte belongs to the content again.
                state_ = State::between;
                imageEnd_ = 0;
                continue;
            }
            if (isWhiteSpace(c))
                imageEnd_ = 1;
            else if (c == 'E' && imageEnd_ == 1)
                imageEnd_ = 2;
            else if (c == 'I' && imageEnd_ == 2)
                imageEnd_ = 3;
            else
                imageEnd_ = 0;
            ++at;
            continue;
        case State::between:
        case State::token:
        case State::name:
            break;
        }

        ++at;
        if (!isWhiteSpace(c) && !isDelimiter(c)) {
            if (state_ == State::between) {
                state_ = State::token;
                tokenLength_ = 0;
            }
            if (state_ == State::token) {
                if (tokenLength_ < sizeof token_)
                    token_[tokenLength_] = static_cast<char>(c);
                ++tokenLength_;
            }
            continue;
        }
        endToken();
        if (state_ == State::imageData)
            continue;
        state_ = State::between;
        if (c == '%') {
            state_ = State::comment;
        } else if (c == '(') {
            state_ = State::literalString;
            stringDepth_ = 1;
            escaped_ = false;
        } else if (c == '/') {
            state_ = State::name;
        }
    }
}

void SaveNestingScanner::finish() {
    // The end of a stream separates tokens, as a line break would: it ends a token, a name
    // or a comment, and an inline image's data when "EI" was its last bytes.
    static constexpr unsigned char lineBreak = '\n';
    write(&lineBreak, 1);
}

} // namespace quillary::pdfstamp
