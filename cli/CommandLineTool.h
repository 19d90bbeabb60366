#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <stop_token>

namespace quillary::cli {

/// The whole command line of quillary-cli: the tool's own options (--help, --version,
/// --verbose, --language) and every command with its options. The program parses with it;
/// the manual pages and the shell completions are generated from it, so that they list
/// exactly what the program accepts.
///
/// The commands write their exit status into `status` when they run (left untouched by a
/// parse that runs none), and long work stops when `stop` is triggered. Both must outlive
/// the returned object. Declaring has no side effect; parsing runs the chosen command.
std::unique_ptr<CLI::App> makeCommandLine(int& status, const std::stop_token& stop);

} // namespace quillary::cli
