#pragma once

// What the benchmarks that drive the application's store share: inputs made at run time and
// a way to wait for the store's background work.

#include <QUrl>

#include <filesystem>
#include <functional>
#include <vector>

namespace quillary::bench {

/// The middle value of `values` (the upper one of the two middles); 0 for none.
double median(std::vector<double> values);

/// Runs the Qt event loop until `done` holds, checking it every millisecond.
void waitUntil(const std::function<bool()>& done);

/// Writes a photo-like JPEG (smooth noise in three bands plus camera-like grain, quality 90)
/// of `width` × `height` into `folder` and returns its path.
std::filesystem::path photo(const std::filesystem::path& folder, int width, int height);

/// Writes a PDF of `pages` A4 pages of 60 text lines into `folder` and returns its path.
std::filesystem::path textPdf(const std::filesystem::path& folder, int pages);

/// The file: address of `file`.
QUrl urlOf(const std::filesystem::path& file);

} // namespace quillary::bench
