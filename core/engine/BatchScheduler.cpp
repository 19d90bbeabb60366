/*
 * Admits the copies of a batch in index order under a job limit and a memory budget, and estimates
 * the figures both rest on. A started copy counts in `running_` and `inUse_`; hold() gives back
 * its place and swaps the estimate for the bytes it keeps, and finish() gives back those bytes.
 * Each started copy therefore needs one hold() followed by finish(), or its place stays taken.
 */
#include "core/engine/BatchScheduler.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace quillary {

BatchScheduler::BatchScheduler(std::vector<std::uint64_t> estimates, unsigned jobs,
                               std::uint64_t memoryBudget)
    : held_(std::move(estimates)), jobs_(std::max(jobs, 1u)), budget_(memoryBudget) {}

// The caller must hold `mutex_`.
bool BatchScheduler::nextFits() const {
    if (next_ >= held_.size() || running_ >= jobs_)
        return false;
    // Capping `inUse_` keeps the unsigned subtraction from wrapping when an oversized copy is
    // under way. With a budget of 100, 60 in use admits a copy of 40, and 130 in use leaves 0.
    return inUse_ == 0 || held_[next_] <= budget_ - std::min(inUse_, budget_);
}

std::optional<std::size_t> BatchScheduler::tryStart() {
    std::lock_guard lock(mutex_);
    if (!nextFits())
        return std::nullopt;
    ++running_;
    inUse_ += held_[next_];
    return next_++;
}

std::optional<std::size_t> BatchScheduler::start(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    // On a stop the wait returns the condition's current value, so a copy that fits at that moment
    // is still handed out.
    if (!changed_.wait(lock, stop, [&] { return nextFits() || next_ >= held_.size(); }))
        return std::nullopt;
    if (next_ >= held_.size())
        return std::nullopt;
    ++running_;
    inUse_ += held_[next_];
    return next_++;
}

void BatchScheduler::hold(std::size_t index, std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        inUse_ = inUse_ - held_[index] + bytes;
        held_[index] = bytes;
        // A finished copy no longer takes a place, only its memory until it is written.
        --running_;
    }
    changed_.notify_all();
}

void BatchScheduler::finish(std::size_t index) {
    {
        std::lock_guard lock(mutex_);
        inUse_ -= held_[index];
        held_[index] = 0;
    }
    changed_.notify_all();
}

std::uint64_t estimatedPeakBytes(const SourceDocument& source, ImageFormat written) {
    constexpr std::uint64_t fixed = 32ull << 20;
    // A 2 MiB PDF gives 32 + 96 = 128 MiB; a negative size counts as 0.
    if (source.isPDF)
        return fixed + 48 * static_cast<std::uint64_t>(std::max<std::int64_t>(source.fileSize, 0));
    const double pixels = std::max(source.size.width, 0.0) * std::max(source.size.height, 0.0);
    // A copy in the original format is written in the source's own type.
    const std::string type = written == ImageFormat::original ? source.imageType.value_or("")
                             : written == ImageFormat::heic   ? "image/heic"
                             : written == ImageFormat::gif    ? "image/gif"
                                                              : "";
    double bytesPerPixel = 8;
    if (type == "image/gif")
        bytesPerPixel = 12;
    else if (type == "image/heic" || type == "image/heif" || type == "image/webp")
        bytesPerPixel = 24;
    // A 4000 by 3000 JPEG kept in its format gives 96,000,000 bytes plus the fixed part.
    return fixed + static_cast<std::uint64_t>(pixels * bytesPerPixel);
}

std::uint64_t defaultMemoryBudget() {
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        std::istringstream fields(line);
        std::string name;
        std::uint64_t kilobytes = 0;
        // The value is in units of 1024 bytes: 8,000,000 gives a budget of 4,096,000,000 bytes.
        if (fields >> name >> kilobytes && name == "MemAvailable:")
            return kilobytes * 1024 / 2;
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2;
    // Reached when neither source gives a figure: 1 GiB.
    return 1ull << 30;
}

} // namespace quillary
