#pragma once

#include "core/image/ImageFormat.h"
#include "core/sources/SourceDocument.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace quillary {

/// Decides which copies of a batch run at once. Copies start in their order, at most `jobs`
/// at a time, and only while the memory held by the copies under way (each one's estimate
/// while it runs, then what hold() says it keeps) stays within `memoryBudget`; a copy whose
/// estimate alone passes the budget runs when nothing else is under way, so every copy runs
/// in the end. The next copy waits until it fits: later, smaller ones never overtake it, so
/// the order in which copies start does not depend on their sizes.
///
/// Safe to use from several threads at once; the calls never throw but std::system_error
/// from the standard mutex.
class BatchScheduler {
public:
    /// `estimates` holds each copy's estimated peak memory in bytes; `jobs` of 0 counts as 1.
    BatchScheduler(std::vector<std::uint64_t> estimates, unsigned jobs, std::uint64_t memoryBudget);

    /// The next copy, when it may start now; nothing when it must wait or every copy has
    /// started.
    std::optional<std::size_t> tryStart();

    /// The next copy, as soon as it may start; nothing once every copy has started or when
    /// `stop` is requested while waiting.
    std::optional<std::size_t> start(const std::stop_token& stop);

    /// Copy `index` has finished its work and keeps `bytes` in memory until finish().
    void hold(std::size_t index, std::uint64_t bytes);

    /// Copy `index` is done: its memory and its place are free for the copies after it.
    void finish(std::size_t index);

private:
    bool nextFits() const;

    std::vector<std::uint64_t> held_;
    const unsigned jobs_;
    const std::uint64_t budget_;
    std::size_t next_ = 0;
    unsigned running_ = 0;
    std::uint64_t inUse_ = 0;
    std::mutex mutex_;
    std::condition_variable_any changed_;
};

/// An estimate of the peak memory that exporting `source` as `written` takes, in bytes:
/// for a picture its pixels times what the pipeline and the encoder of `written` hold for
/// each (measured: about 8 bytes for JPEG, PNG, TIFF and BMP, 12 for GIF, 24 for HEIC and
/// WebP), for a PDF 48 times its file size (qpdf's parsed objects), plus a fixed 32 MB for
/// each.
std::uint64_t estimatedPeakBytes(const SourceDocument& source, ImageFormat written);

/// Half of the memory the system says is available now (MemAvailable), or of the physical
/// memory when that cannot be read.
std::uint64_t defaultMemoryBudget();

} // namespace quillary
