/*
 * Starts the command-line tool as a child process and turns what it leaves behind into a
 * CommandResult, with helpers that make PDF input and parse line-by-line JSON. The child writes to
 * files in a temporary folder, so however much it prints, it cannot block on a full pipe.
 * hasEnded() polls and keeps the status once the child is reaped; wait() uses that or blocks, then
 * reads the files. wait() gives up the pid, so it is called once per run, and the destructor waits
 * only if nobody did.
 */
#include "tests/cli/CommandLine.h"

#include <cairo-pdf.h>
#include <fcntl.h>
#include <sstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillary::test {

RunningCli::RunningCli(const std::vector<std::string>& arguments) {
    std::string output = (folder_ / "out").string(), errors = (folder_ / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT, 0600);

    std::vector<std::string> words{QUILLARY_CLI};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `words`, which must stay unchanged until posix_spawn
    // has returned.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + words[0]);
}

RunningCli::~RunningCli() {
    if (pid_ > 0)
        wait();
}

bool RunningCli::hasEnded() {
    if (ended_ || pid_ <= 0)
        return true;
    int status = 0;
    struct rusage usage {};
    pid_t ended = wait4(pid_, &status, WNOHANG, &usage);
    // A child can be reaped only once, so its status and peak memory are kept here for wait().
    if (ended == pid_) {
        ended_ = true;
        endStatus_ = status;
        endPeakKilobytes_ = usage.ru_maxrss;
    }
    return ended_;
}

CommandResult RunningCli::wait() {
    int status = endStatus_;
    long peak = endPeakKilobytes_;
    if (!ended_) {
        struct rusage usage {};
        // Tries again when a signal interrupts the wait.
        while (wait4(pid_, &status, 0, &usage) < 0) {
        }
        peak = usage.ru_maxrss;
    }
    pid_ = -1;
    ended_ = false;
    CommandResult result;
    // A child ended by SIGKILL (9) gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.output = readFile(folder_ / "out");
    result.errors = readFile(folder_ / "err");
    result.peakKilobytes = peak;
    return result;
}

CommandResult runCli(const std::vector<std::string>& arguments) {
    return RunningCli(arguments).wait();
}

void writePdf(const std::filesystem::path& file, int pages) {
    // A4 in points of 1/72 inch.
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 595, 842);
    cairo_t* context = cairo_create(surface);
    for (int page = 0; page < pages; ++page) {
        cairo_move_to(context, 72, 72);
        cairo_show_text(context, ("Page " + std::to_string(page + 1)).c_str());
        cairo_show_page(context);
    }
    cairo_destroy(context);
    cairo_surface_destroy(surface);
}

std::vector<nlohmann::json> jsonLines(const std::string& output) {
    std::vector<nlohmann::json> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

} // namespace quillary::test
