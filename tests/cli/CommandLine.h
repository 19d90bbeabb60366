#pragma once

#include "tests/support/TemporaryDirectory.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace quillary::test {

/// What one run of quillary-cli left behind.
struct CommandResult {
    int status = -1; ///< exit status; 128 + signal number when a signal ended it
    std::string output;
    std::string errors;
    /// The tool's peak resident memory in kilobytes (getrusage's ru_maxrss of the child).
    long peakKilobytes = 0;
};

/// quillary-cli started with `arguments` (no shell involved), standard input from
/// /dev/null, its output and errors kept in files. Waits for it when destroyed.
class RunningCli {
public:
    explicit RunningCli(const std::vector<std::string>& arguments);
    RunningCli(const RunningCli&) = delete;
    RunningCli& operator=(const RunningCli&) = delete;
    ~RunningCli();

    pid_t pid() const { return pid_; }
    /// True once the tool has ended, without waiting; wait() then returns at once.
    bool hasEnded();
    /// Waits for the tool to end and collects what it printed.
    CommandResult wait();

private:
    TemporaryDirectory folder_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int endStatus_ = 0;
    long endPeakKilobytes_ = 0;
};

/// Runs quillary-cli with `arguments` and waits for it.
CommandResult runCli(const std::vector<std::string>& arguments);

/// The JSON objects of output that holds one per line.
std::vector<nlohmann::json> jsonLines(const std::string& output);

/// Writes a PDF of `pages` A4 pages, each with a line of text, made with Cairo.
void writePdf(const std::filesystem::path& file, int pages);

} // namespace quillary::test
