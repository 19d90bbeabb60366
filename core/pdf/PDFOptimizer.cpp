#include "core/pdf/PDFOptimizer.h"

#include "core/errors/Failure.h"
#include "core/pdf/PdfReader.h"
#include "core/platform/ReadableFile.h"
#include "core/support/Uuid.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quillary {
namespace {

using namespace std::chrono_literals;

// How often the running program and the cancellation flag are looked at.
constexpr auto pollInterval = 30ms;
// How long a cancelled program may take to end after SIGTERM before it is killed, so that a
// program that ignores SIGTERM cannot keep the call (and the user's cancel) waiting forever.
constexpr auto terminationGrace = 2s;

std::filesystem::path locateOptimizer() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return (executable.parent_path().parent_path() / "libexec" / "quillary" / "qpdf")
        .lexically_normal();
}

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// A private directory for one run, removed with its content when the object goes. A removal
// error is ignored: it must not turn a finished optimisation into a failure.
class WorkDirectory {
public:
    explicit WorkDirectory(const std::filesystem::path& root) {
        std::filesystem::create_directories(root);
        std::filesystem::path path = root / ("WatermarkPDF-" + randomUuidString());
        // mkdir fails when the name exists, so a directory someone else prepared is never
        // used; chmod makes the mode exact whatever the umask.
        if (::mkdir(path.c_str(), 0700) != 0)
            throwSystemError(errno, path.string());
        path_ = std::move(path);
        if (::chmod(path_.c_str(), 0700) != 0) {
            int code = errno;
            remove();
            throwSystemError(code, path_.string());
        }
    }
    WorkDirectory(const WorkDirectory&) = delete;
    WorkDirectory& operator=(const WorkDirectory&) = delete;
    ~WorkDirectory() { remove(); }

    const std::filesystem::path& path() const { return path_; }

private:
    void remove() noexcept {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    std::filesystem::path path_;
};

void writeWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.get() < 0)
        throwSystemError(errno, path.string());
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError(errno, path.string());
        }
        written += static_cast<size_t>(count);
    }
    // close() reports a late write error.
    if (::close(file.release()) != 0)
        throwSystemError(errno, path.string());
}

PDFBytes readWholeFile(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        throwSystemError(errno, path.string());
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throwSystemError(errno, path.string());
    const auto expected = static_cast<size_t>(status.st_size);
    if (expected == 0)
        return {};
    auto* block = static_cast<std::uint8_t*>(std::malloc(expected));
    if (block == nullptr)
        throw std::bad_alloc();
    PDFBytes owner = PDFBytes::adopt(block, expected);
    size_t filled = readFully(file.get(), block, expected, path);
    if (filled == expected)
        return owner;
    return PDFBytes::copyOf(owner.bytes().first(filled));
}

class SpawnSettings {
public:
    SpawnSettings() {
        if (int code = ::posix_spawn_file_actions_init(&actions_))
            throwSystemError(code, "posix_spawn_file_actions_init");
        if (int code = ::posix_spawnattr_init(&attributes_)) {
            ::posix_spawn_file_actions_destroy(&actions_);
            throwSystemError(code, "posix_spawnattr_init");
        }
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    ~SpawnSettings() {
        ::posix_spawnattr_destroy(&attributes_);
        ::posix_spawn_file_actions_destroy(&actions_);
    }
    posix_spawn_file_actions_t* actions() { return &actions_; }
    posix_spawnattr_t* attributes() { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

void check(int code, const char* operation) {
    if (code != 0)
        throwSystemError(code, operation);
}

// A child process that is always waited for: the destructor kills and reaps one that is
// still running, so no path out of optimizePDF leaves it behind or leaves a zombie.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
        SpawnSettings settings;
        // Standard output and error go to the null device; standard input and the
        // environment are the caller's.
        check(::posix_spawn_file_actions_addopen(settings.actions(), STDOUT_FILENO, "/dev/null",
                                                 O_WRONLY, 0),
              "posix_spawn_file_actions_addopen");
        check(::posix_spawn_file_actions_adddup2(settings.actions(), STDOUT_FILENO, STDERR_FILENO),
              "posix_spawn_file_actions_adddup2");
        // A signal mask blocking SIGTERM in the calling thread would otherwise pass to the
        // program and make termination wait for the grace period.
        sigset_t none;
        sigemptyset(&none);
        sigset_t terminate;
        sigemptyset(&terminate);
        sigaddset(&terminate, SIGTERM);
        check(::posix_spawnattr_setsigmask(settings.attributes(), &none),
              "posix_spawnattr_setsigmask");
        check(::posix_spawnattr_setsigdefault(settings.attributes(), &terminate),
              "posix_spawnattr_setsigdefault");
        check(::posix_spawnattr_setflags(settings.attributes(),
                                         POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
              "posix_spawnattr_setflags");

        std::vector<char*> argv;
        std::string programName = program.string();
        argv.push_back(programName.data());
        std::vector<std::string> owned = arguments;
        for (std::string& argument : owned)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        pid_t pid = -1;
        if (int code = ::posix_spawn(&pid, program.c_str(), settings.actions(),
                                     settings.attributes(), argv.data(), environ))
            throwSystemError(code, program.string());
        pid_ = pid;
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitBlocking();
        }
    }

    /// The wait status once the process has ended (and been reaped); nothing while it runs.
    std::optional<int> poll() {
        int status = 0;
        pid_t result;
        do {
            result = ::waitpid(pid_, &status, WNOHANG);
        } while (result < 0 && errno == EINTR);
        if (result == 0)
            return std::nullopt;
        if (result < 0)
            throwSystemError(errno, "waitpid");
        pid_ = -1;
        return status;
    }

    /// Asks the process to end, kills it when it does not within the grace period, and
    /// waits for it.
    void terminate() {
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + terminationGrace;
        while (std::chrono::steady_clock::now() < deadline) {
            if (poll())
                return;
            std::this_thread::sleep_for(pollInterval);
        }
        ::kill(pid_, SIGKILL);
        waitBlocking();
    }

private:
    void waitBlocking() noexcept {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
};

} // namespace

const std::filesystem::path& pdfOptimizerPath() {
    static const std::filesystem::path path = locateOptimizer();
    return path;
}

PDFBytes optimizePDF(PDFBytes pdf, const std::stop_token& cancel) {
    return optimizePDF(std::move(pdf), cancel, pdfOptimizerPath());
}

PDFBytes optimizePDF(PDFBytes pdf, const std::stop_token& cancel, const std::filesystem::path& tool,
                     const std::filesystem::path& temporaryRoot) {
    // Nothing, not even the work directory, is made before the program is known to exist.
    if (!isExecutableFile(tool))
        throw WatermarkException(WatermarkError::pdfOptimizerMissing);
    // With --stream-data=compress the program writes an encrypted input decrypted, and
    // encrypting the result again with the same restrictions would take an owner password,
    // which only the file's owner knows (the file opens with the empty user password). So an
    // encrypted PDF keeps the stamped file as it is, with its encryption and restrictions.
    if (isEncryptedPDF(pdf.bytes()))
        return pdf;

    WorkDirectory work(temporaryRoot.empty() ? std::filesystem::temp_directory_path()
                                             : temporaryRoot);
    const std::filesystem::path input = work.path() / "input.pdf";
    const std::filesystem::path output = work.path() / "output.pdf";
    writeWholeFile(input, pdf.bytes());

    throwIfCancelled(cancel);
    ChildProcess optimizer(tool, {"--object-streams=generate", "--stream-data=compress",
                                  "--recompress-flate", "--compression-level=9", input.string(),
                                  output.string()});
    int status = 0;
    for (;;) {
        if (std::optional<int> ended = optimizer.poll()) {
            status = *ended;
            break;
        }
        if (cancel.stop_requested()) {
            optimizer.terminate();
            throw CancellationError();
        }
        std::this_thread::sleep_for(pollInterval);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw WatermarkException(WatermarkError::pdfOptimizationFailed);
    throwIfCancelled(cancel);

    PDFBytes optimized = readWholeFile(output);
    // A tool that reports success but leaves an empty file has not produced a PDF; keeping
    // it as "the smaller file" would write an empty export.
    if (optimized.size() == 0)
        throw WatermarkException(WatermarkError::pdfOptimizationFailed);
    if (optimized.size() < pdf.size())
        return optimized;
    return pdf;
}

} // namespace quillary
