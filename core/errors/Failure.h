#pragma once

#include "core/errors/WatermarkError.h"

#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>

namespace quillary {

// How the core fails
// ------------------
// Every operation of the core either returns its result or throws exactly one of three
// kinds of exception, which callers tell apart by type (or with Failure::capture):
//
//  * WatermarkException — a WatermarkError case: a reason the user can act on. Show its
//    errorDescription().
//  * std::system_error (std::filesystem::filesystem_error included) — the system refused an
//    operation on a file, a folder or a child process; what() is the system's message, shown
//    as it is. std::bad_alloc counts as a system error too.
//  * CancellationError — the caller's std::stop_token asked the operation to stop. It is
//    not a failure and never produces a message.
//
// Failures of the libraries underneath (libvips, qpdf, Cairo, poppler) are converted into
// these at one seam per library; no other exception type leaves the core.

/// A failure with one WatermarkError case.
class WatermarkException : public std::exception {
public:
    explicit WatermarkException(WatermarkError error) noexcept : error_(error) {}

    WatermarkError error() const noexcept { return error_; }
    /// The message in the saved interface language, read at every call.
    std::string errorDescription() const { return quillary::errorDescription(error_); }
    /// The case's name, for diagnostics; users see errorDescription().
    const char* what() const noexcept override;

private:
    WatermarkError error_;
};

/// The operation stopped because its stop token was triggered.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

/// Throws CancellationError when `token` has been asked to stop.
inline void throwIfCancelled(const std::stop_token& token) {
    if (token.stop_requested())
        throw CancellationError();
}

/// Throws std::system_error for the errno value `code`, with `context` (usually a path)
/// before the system's description.
[[noreturn]] void throwSystemError(int code, const std::string& context);

/// One failure of the core, classified: what a caller keeps after catching it.
struct Failure {
    enum class Kind { watermark, system, cancellation };

    Kind kind = Kind::system;
    std::optional<WatermarkError> error; ///< set for Kind::watermark
    std::string systemMessage;           ///< set for Kind::system

    /// Classifies an exception thrown by the core. Any other exception (a bug) is reported
    /// as a system failure with its what() so that nothing is lost silently.
    static Failure capture(const std::exception_ptr& exception);

    /// What the user is shown: the error's description in the saved language, the system's
    /// message, or nothing for a cancellation.
    std::string message() const;

    bool isCancellation() const { return kind == Kind::cancellation; }
    bool operator==(const Failure&) const = default;
};

} // namespace quillary
