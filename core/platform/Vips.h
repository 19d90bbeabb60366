#pragma once

#include "core/errors/Failure.h"

#include <utility>
#include <vips/vips8>

namespace quillary {

// The one place where libvips is started and where its failures become the core's errors.
// Every use of libvips in the core goes through here: call ensureVipsStarted() before the
// first vips call of an operation, and wrap vips calls in withVips().

/// Starts libvips once per process; later calls return at once. Thread-safe. The operation
/// cache is turned off, because the core keeps no state between calls and a cached header
/// would outlive a change of the file on disk. The libraries' log messages are routed as
/// LibraryMessages.h describes (dropped unless shown) before libvips starts. Throws
/// std::system_error when libvips cannot start (a broken installation).
void ensureVipsStarted();

/// Clears libvips' per-process error text and throws WatermarkException(`error`). The vips
/// message is dropped: the user is shown the case's own message.
[[noreturn]] void throwVipsFailure(WatermarkError error);

/// Runs `work` (which calls libvips) and turns a libvips failure (vips::VError) into
/// WatermarkException(`onFailure`). Other exceptions (the core's own, std::bad_alloc) pass
/// unchanged. Returns what `work` returns.
template <class Work> decltype(auto) withVips(WatermarkError onFailure, Work&& work) {
    ensureVipsStarted();
    try {
        return std::forward<Work>(work)();
    } catch (const vips::VError&) {
        throwVipsFailure(onFailure);
    }
}

} // namespace quillary
