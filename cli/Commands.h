#pragma once

#include <CLI/CLI.hpp>

namespace quillary::cli {

/// Exit statuses of the tool.
enum ExitStatus : int { success = 0, failure = 1, usageError = 2 };

/// `languages`: the interface languages, one JSON object per line.
void addLanguagesCommand(CLI::App& app, int& status);

/// `settings [FILE]`: the watermark record (the defaults, or FILE's JSON form) as compact
/// JSON on standard output; fails when the record cannot be read or is not valid.
void addSettingsCommand(CLI::App& app, int& status);

} // namespace quillary::cli
