/*
 * Draws a percentage bar over a single terminal line by returning to its start, and skips the
 * write while the whole percent is unchanged.
 */
#include "cli/ProgressBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace quillary::cli {

ProgressBar::ProgressBar() : visible_(::isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() {
    if (visible_ && shownPercent_ >= 0)
        std::fputs("\r\033[K", stderr);
}

void ProgressBar::update(double fraction) {
    if (!visible_)
        return;
    // NaN must not reach the cast to int, which would be undefined.
    fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    int percent = static_cast<int>(std::floor(fraction * 100));
    std::lock_guard lock(mutex_);
    if (percent == shownPercent_)
        return;
    shownPercent_ = percent;
    constexpr int width = 30;
    // Integer division rounds down: 50% fills 15 of 30 cells and 99% fills 29, so the bar is full
    // only at 100%.
    int filled = percent * width / 100;
    std::string bar = std::string(static_cast<size_t>(filled), '#') +
                      std::string(static_cast<size_t>(width - filled), '-');
    std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), percent);
    std::fflush(stderr);
}

} // namespace quillary::cli
