#pragma once

#include <stop_token>

namespace quillary::cli {

/// Turns Ctrl+C (SIGINT) and SIGTERM into a cancellation request, so that the engine stops
/// at its next check, removes what it was writing and the tool exits with status 130.
///
/// Construct it in main() before any other thread starts: it blocks both signals in the
/// calling thread (new threads inherit the mask) and waits for them on a thread of its own.
/// A second signal ends the process at once with status 130.
class Interruption {
public:
    Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    /// The token the engine's operations watch.
    std::stop_token token() const { return source_.get_token(); }
    /// True once a signal has arrived.
    bool interrupted() const { return source_.stop_requested(); }

private:
    std::stop_source source_;
};

} // namespace quillary::cli
