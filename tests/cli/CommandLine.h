#pragma once

#include <string>
#include <vector>

namespace quillary::test {

/// What one run of quillary-cli left behind.
struct CommandResult {
    int status = -1; ///< exit status; 128 + signal number when a signal ended it
    std::string output;
    std::string errors;
};

/// Runs quillary-cli with `arguments` (no shell involved), standard input from /dev/null,
/// and waits for it.
CommandResult runCli(const std::vector<std::string>& arguments);

} // namespace quillary::test
