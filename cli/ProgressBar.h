#pragma once

#include <mutex>

namespace quillary::cli {

/// A one-line progress bar on standard error, drawn only while standard error is a
/// terminal; otherwise every call does nothing. Safe to update from a worker thread.
class ProgressBar {
public:
    ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    /// Clears the bar's line.
    ~ProgressBar();

    /// Shows `fraction` (0 to 1; other values are clamped).
    void update(double fraction);

private:
    bool visible_;
    int shownPercent_ = -1;
    std::mutex mutex_;
};

} // namespace quillary::cli
