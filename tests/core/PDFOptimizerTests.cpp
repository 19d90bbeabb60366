/*
 * Runs optimizePDF against small shell scripts that take the place of qpdf, and at the end against
 * the installed qpdf. A script receives the real argument list, in which $5 is the input file and
 * $6 the output file, so a case can choose the output's size, the exit status or how long the tool
 * runs. The tests then look at the bytes handed back or the kind of failure. Once a run has got
 * past the check of the tool, the root that held its work directory must still exist and be empty,
 * whether the run succeeded, failed or was cancelled.
 */
#include "core/errors/Failure.h"
#include "core/pdf/PDFOptimizer.h"
#include "tests/core/PDFTestDocuments.h"
#include "tests/support/TemporaryDirectory.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <qpdf/QPDFWriter.hh>
#include <regex>
#include <sys/wait.h>
#include <thread>

namespace quillary::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in for qpdf: a shell script with `body`, made executable.
fs::path fakeTool(const TemporaryDirectory& directory, const std::string& body) {
    // The script sits directly in `directory` under a fixed name, so there is one tool per
    // directory. The root given to optimizePDF has to be a subfolder, or the script itself would
    // make the emptiness checks fail.
    fs::path tool = directory / "tool";
    writeFile(tool, "#!/bin/sh\n" + body + "\n");
    // This replaces the whole mode with 0700. Without the execute bit optimizePDF would report the
    // tool as missing.
    fs::permissions(tool, fs::perms::owner_all);
    return tool;
}

PDFBytes bytesOf(std::string_view text) {
    return PDFBytes::copyOf({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::string textOf(const PDFBytes& bytes) {
    return std::string(bytes.view());
}

bool isEmptyDirectory(const fs::path& path) {
    // is_empty throws for a path that does not exist, so is_directory is asked first. A root that
    // was never created gives false, which means the checks below also demand that it was made.
    return fs::is_directory(path) && fs::is_empty(path);
}

// The WatermarkError a call fails with, or nothing.
std::optional<WatermarkError> errorOf(const std::function<void()>& call) {
    try {
        // Only a WatermarkException becomes a value. Another kind of exception passes through and
        // fails the calling test, so it cannot be mistaken for "no error".
        call();
    } catch (const WatermarkException& failure) {
        return failure.error();
    }
    return std::nullopt;
}

TEST(PDFOptimizer, MissingToolFailsBeforeAnythingIsCreated) {
    TemporaryDirectory directory;
    // The root is named but not created here, so its absence after the call shows that the tool
    // was checked first.
    const fs::path root = directory / "temporary";
    writeFile(directory / "not-executable", "#!/bin/sh\nexit 0\n");
    fs::permissions(directory / "not-executable", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(directory / "a-directory");
    fs::create_symlink(directory / "nowhere", directory / "dangling");

    // A directory normally has execute bits, so a test of those bits alone would accept it. The
    // dangling link exists as an entry, but its target does not.
    for (const char* name : {"absent", "not-executable", "a-directory", "dangling"}) {
        EXPECT_EQ(errorOf([&] { optimizePDF(bytesOf("%PDF-1.7"), {}, directory / name, root); }),
                  WatermarkError::pdfOptimizerMissing)
            << name;
        EXPECT_FALSE(fs::exists(root)) << name;
    }
}

TEST(PDFOptimizer, RunsTheToolWithItsSixArgumentsInAPrivateWorkDirectory) {
    TemporaryDirectory directory;
    const fs::path record = directory / "record";
    // The script records its arguments, where its output goes, the work directory's mode
    // and the input it was given, then writes a smaller output.
    std::string script = R"sh(fds=$(readlink /proc/$$/fd/1 /proc/$$/fd/2)
for a in "$@"; do echo "$a"; done > RECORD
echo "$fds" >> RECORD
stat -c %a "$(dirname "$5")" >> RECORD
cat "$5" >> RECORD
echo >> RECORD
echo noise; echo noise >&2
printf small > "$6")sh";
    // Each search starts again from the beginning, so the loop ends only if the inserted path does
    // not itself contain RECORD. The single quotes keep a path with spaces in one piece.
    for (size_t at; (at = script.find("RECORD")) != std::string::npos;)
        script.replace(at, 6, "'" + record.string() + "'");
    const fs::path tool = fakeTool(directory, script);
    const fs::path root = directory / "temporary";

    std::vector<std::string> workDirectories;
    // The second run uses the same root, which shows that an existing root is accepted and that
    // the work directory gets a new name each time.
    for (int run = 0; run < 2; ++run) {
        PDFBytes result = optimizePDF(bytesOf("%PDF-1.7 input"), {}, tool, root);
        EXPECT_EQ(textOf(result), "small");

        std::istringstream lines(readFile(record));
        std::vector<std::string> recorded;
        for (std::string line; std::getline(lines, line);)
            recorded.push_back(line);
        // Six arguments, two descriptor links, the mode and the input text make 6 + 2 + 1 + 1 = 10
        // lines. A seventh argument would change the count and shift the positions read below.
        ASSERT_EQ(recorded.size(), 10u);
        EXPECT_EQ(std::vector<std::string>(recorded.begin(), recorded.begin() + 4),
                  (std::vector<std::string>{"--object-streams=generate", "--stream-data=compress",
                                            "--recompress-flate", "--compression-level=9"}));
        const fs::path input = recorded[4];
        const fs::path output = recorded[5];
        EXPECT_EQ(input.filename(), "input.pdf");
        EXPECT_EQ(output.filename(), "output.pdf");
        EXPECT_EQ(input.parent_path(), output.parent_path());
        EXPECT_EQ(input.parent_path().parent_path(), root);
        // The name ends in an upper-case version 4 UUID: the third group starts with 4, and the
        // fourth with 8, 9, A or B.
        EXPECT_TRUE(std::regex_match(input.parent_path().filename().string(),
                                     std::regex("WatermarkPDF-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}"
                                                "-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
            << input;
        // The script asks about $$, its own shell, because stdout inside the command substitution
        // is a pipe. /dev/null for both means the tool's noise does not reach the output of the
        // program that runs it.
        EXPECT_EQ(recorded[6], "/dev/null");
        EXPECT_EQ(recorded[7], "/dev/null");
        // Mode 700 keeps other users out of the directory while it holds a copy of the document.
        EXPECT_EQ(recorded[8], "700");
        EXPECT_EQ(recorded[9], "%PDF-1.7 input");
        workDirectories.push_back(input.parent_path());
        EXPECT_TRUE(isEmptyDirectory(root)) << "the work directory is removed";
    }
    EXPECT_NE(workDirectories[0], workDirectories[1]);
}

TEST(PDFOptimizer, KeepsTheInputUnlessTheOutputIsStrictlySmaller) {
    struct Case {
        const char* tool;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"head -c 5 \"$5\" > \"$6\"", "%PDF-"},                    // smaller: the output
        {"cp \"$5\" \"$6\"", "%PDF-1.7 ten"},                      // as large: the input
        {"cp \"$5\" \"$6\"; echo more >> \"$6\"", "%PDF-1.7 ten"}, // larger: the input
    };
    // The input is 12 bytes long. The first tool writes 5, so its output is used; the second
    // writes 12 and the third 12 + 5 = 17, so the input comes back.
    for (const Case& c : cases) {
        TemporaryDirectory directory;
        PDFBytes result =
            optimizePDF(bytesOf("%PDF-1.7 ten"), {}, fakeTool(directory, c.tool), directory / "t");
        EXPECT_EQ(textOf(result), c.expected) << c.tool;
        EXPECT_TRUE(isEmptyDirectory(directory / "t")) << c.tool;
    }
}

TEST(PDFOptimizer, FailuresOfTheToolRemoveTheWorkDirectory) {
    struct Case {
        const char* tool;
        std::function<bool(const std::exception_ptr&)> expected;
    };
    auto watermarkError = [](const std::exception_ptr& failure) {
        Failure captured = Failure::capture(failure);
        return captured.error == WatermarkError::pdfOptimizationFailed;
    };
    auto systemError = [](const std::exception_ptr& failure) {
        return Failure::capture(failure).kind == Failure::Kind::system;
    };
    // A missing output is an error of the file system, met when it is read, while an output that
    // exists but is empty counts as a failed optimisation. Exit status 3 is how qpdf reports
    // warnings, and it is refused although a file was written.
    const std::vector<Case> cases{
        {"exit 2", watermarkError},
        {"printf x > \"$6\"; exit 3", watermarkError}, // output written, but with warnings
        {"kill -KILL $$", watermarkError},             // ended by a signal
        {"exit 0", systemError},                       // no output to read
        {": > \"$6\"", watermarkError},                // success, but an empty output
    };
    for (const Case& c : cases) {
        TemporaryDirectory directory;
        std::exception_ptr failure;
        try {
            optimizePDF(bytesOf("%PDF-1.7"), {}, fakeTool(directory, c.tool), directory / "t");
        } catch (...) {
            // The failure is kept as a pointer because the cases throw different types, and each
            // case's own predicate decides whether the type is right.
            failure = std::current_exception();
        }
        ASSERT_TRUE(failure) << c.tool;
        EXPECT_TRUE(c.expected(failure)) << c.tool << ": " << Failure::capture(failure).message();
        EXPECT_TRUE(isEmptyDirectory(directory / "t")) << c.tool;
    }
}

TEST(PDFOptimizer, ACannotLaunchToolIsASystemError) {
    TemporaryDirectory directory;
    // Executable, but not a program the system can start.
    const fs::path tool = directory / "tool";
    // The system looks up the interpreter named in the first line when it starts the file. That
    // program is missing, so the launch fails with "no such file" although the script exists and
    // is executable.
    writeFile(tool, "#!/nonexistent/interpreter\n");
    fs::permissions(tool, fs::perms::owner_all);
    try {
        optimizePDF(bytesOf("%PDF-1.7"), {}, tool, directory / "t");
        ADD_FAILURE() << "no failure";
    } catch (const std::system_error& failure) {
        EXPECT_EQ(failure.code(), std::errc::no_such_file_or_directory) << failure.what();
    }
    EXPECT_TRUE(isEmptyDirectory(directory / "t"));
}

TEST(PDFOptimizer, CancellingStopsAndReapsTheToolAndRemovesTheWorkDirectory) {
    // The second tool ignores SIGTERM (and its sleep with it); it must be killed after a
    // grace period rather than waited for until it would have touched "finished".
    for (const char* hang : {"exec sleep 30", "trap '' TERM; sleep 5; touch finished"}) {
        TemporaryDirectory directory;
        const fs::path pidFile = directory / "pid";
        // The pid is written under another name and then moved into place, so the file holds the
        // whole number as soon as it exists. The `cd` makes "finished" land where the last check
        // looks for it.
        const fs::path tool =
            fakeTool(directory, "echo $$ > '" + pidFile.string() + ".tmp'; mv '" +
                                    pidFile.string() + ".tmp' '" + pidFile.string() + "'\ncd '" +
                                    directory.path().string() + "'\n" + hang);
        std::stop_source stop;
        std::exception_ptr failure;
        std::thread worker([&] {
            try {
                optimizePDF(bytesOf("%PDF-1.7"), stop.get_token(), tool, directory / "t");
            } catch (...) {
                failure = std::current_exception();
            }
        });
        // Waits up to 1000 × 10 ms = 10 s for the tool to be running. Stopping earlier could
        // cancel before the launch, which is a different path with its own test.
        for (int i = 0; i < 1000 && !fs::exists(pidFile); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(fs::exists(pidFile)) << hang;
        stop.request_stop();
        // The worker writes `failure`, so it may be read only after the join.
        worker.join();

        EXPECT_TRUE(Failure::capture(failure).isCancellation()) << hang;
        const auto pid = static_cast<pid_t>(std::stoi(readFile(pidFile)));
        // Reaped: no longer our child, and no process (not even a zombie) left.
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
        // Signal 0 delivers nothing and only asks whether the process exists; a zombie would still
        // count as existing.
        EXPECT_EQ(::kill(pid, 0), -1);
        EXPECT_TRUE(isEmptyDirectory(directory / "t")) << hang;
        EXPECT_FALSE(fs::exists(directory / "finished")) << hang;
    }
}

TEST(PDFOptimizer, CancelledBeforeLaunchNeverStartsTheTool) {
    TemporaryDirectory directory;
    const fs::path tool = fakeTool(directory, "touch '" + (directory / "started").string() + "'");
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(optimizePDF(bytesOf("%PDF-1.7"), stop.get_token(), tool, directory / "t"),
                 CancellationError);
    EXPECT_FALSE(fs::exists(directory / "started"));
    // The root has to exist here too, so a run cancelled before launch still creates it and leaves
    // nothing inside.
    EXPECT_TRUE(isEmptyDirectory(directory / "t"));
}

TEST(PDFOptimizer, TheInstalledQpdfMakesAnUncompressedPDFSmaller) {
    // Thirty pages with uncompressed content streams and no object streams.
    std::vector<PageSize> sizes(30, PageSize{300, 400});
    // The editing function does nothing, so this only passes the drawn pages through rewritePDF.
    const std::string loose = rewritePDF(cairoPDF(sizes), [](QPDF&) {});
    std::string uncompressed;
    {
        QPDF pdf;
        pdf.processMemoryFile("test", loose.data(), loose.size());
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        // Plain streams and no object streams leave qpdf room to shrink the file through both
        // --stream-data=compress and --object-streams=generate.
        writer.setStreamDataMode(qpdf_s_uncompress);
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        uncompressed.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    }

    // The build tree holds the helper link, as an installed tree does.
    ASSERT_FALSE(pdfOptimizerPath().empty());
    // A missing or non-executable link stops the test here, with the path in the message, before
    // the default tool is used below.
    ASSERT_EQ(::access(pdfOptimizerPath().c_str(), X_OK), 0) << pdfOptimizerPath();

    PDFBytes optimized = optimizePDF(bytesOf(uncompressed), {});
    EXPECT_LT(optimized.size(), uncompressed.size());
    ParsedPDF result(textOf(optimized));
    EXPECT_EQ(result.pages().size(), 30u);
    EXPECT_FALSE(result.pdf().anyWarnings());

    // Optimising the optimised file again gains nothing: the input comes back as it was.
    const std::string once = textOf(optimized);
    TemporaryDirectory directory;
    // The text was copied out above because this call moves `optimized` away.
    PDFBytes again = optimizePDF(std::move(optimized), {}, pdfOptimizerPath(), directory / "t");
    EXPECT_EQ(textOf(again), once);
    EXPECT_TRUE(isEmptyDirectory(directory / "t"));
}

} // namespace
} // namespace quillary::test
