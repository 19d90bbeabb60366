// Exports killed with SIGKILL at random moments: the destination holds nothing, the
// previous file, or a complete new file, never a part of one; and a temporary file that a
// killed run left behind is gone after the next export and never listed as an output.

#include "tests/cli/CommandLine.h"
#include "tests/support/TemporaryDirectory.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>
#include <random>
#include <thread>
#include <vips/vips8>

namespace quillary::test {
namespace {

using Clock = std::chrono::steady_clock;

// A picture with detail everywhere, so that its JPEG is as large as a camera's.
void writeNoisyJpeg(const std::filesystem::path& file, int width, int height) {
    // bandjoin of a list is static in libvips' C++ API: the three bands are named here.
    vips::VImage::bandjoin({vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 40)),
                            vips::VImage::gaussnoise(width, height), vips::VImage::gaussnoise(width, height)})
        .cast(VIPS_FORMAT_UCHAR)
        .write_to_file(file.c_str(), vips::VImage::option()->set("Q", 90));
}

bool isTemporary(const std::string& name) {
    return name.starts_with(".") && name.find(".quillary-") != std::string::npos;
}

std::vector<std::string> visibleEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (!isTemporary(name))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> temporaryEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (isTemporary(name))
            names.push_back(name);
    }
    return names;
}

// Whether `file` is a whole output: a PDF that qpdf reads without repairing anything and
// with every page, or a picture that decodes to its last pixel without an error.
::testing::AssertionResult isComplete(const std::filesystem::path& file, int pdfPages) {
    try {
        if (file.extension() == ".pdf") {
            QPDF pdf;
            pdf.setSuppressWarnings(true);
            pdf.processFile(file.c_str());
            const auto pages = pdf.getAllPages().size();
            if (pdf.anyWarnings() || pages != static_cast<std::size_t>(pdfPages))
                return ::testing::AssertionFailure()
                       << file << ": " << pages << " pages, warnings " << pdf.anyWarnings();
            return ::testing::AssertionSuccess();
        }
        vips::VImage picture =
            vips::VImage::new_from_file(file.c_str(), vips::VImage::option()->set("fail", true));
        (void)picture.avg(); // reads every pixel
        return ::testing::AssertionSuccess();
    } catch (const std::exception& error) {
        return ::testing::AssertionFailure() << file << ": " << error.what();
    }
}

// One kind of export, run once to the end to learn how long it takes, then started again
// and again and killed at a random moment within that time.
struct KillScenario {
    std::string name;
    std::vector<std::filesystem::path> sources;
    std::vector<std::string> destination; // "-o FILE" or "-d FOLDER"
    std::filesystem::path folder;         // where the outputs go
    int kills = 0;
};

class KilledExport : public ::testing::Test {
protected:
    // The same moments on every run, so that a failure repeats.
    std::mt19937 random{20261214};

    std::vector<std::string> exportArguments(const KillScenario& scenario, int run) {
        std::vector<std::string> arguments{"export"};
        for (const auto& source : scenario.sources)
            arguments.push_back(source.string());
        arguments.insert(arguments.end(), scenario.destination.begin(), scenario.destination.end());
        // A different watermark each run, so that a replaced file differs from its
        // predecessor.
        arguments.insert(arguments.end(),
                         {"--opacity", std::to_string(0.2 + 0.01 * run), "--json"});
        return arguments;
    }

    // Kills `scenario.kills` runs, each at a moment of its own, and after each checks what
    // the folder holds with `check(previous)`, which keeps the state the next run starts from.
    // Odd runs die at a random moment of the run; even ones the moment a temporary file
    // shows in the folder, that is while the output is being written, the moment that
    // matters most and that random moments seldom hit. A run that ends before its moment is
    // not counted and runs again (at most four times as many runs as kills: writing a small
    // PDF takes a few milliseconds, which a run now and then finishes before it is seen).
    void killRepeatedly(const KillScenario& scenario,
                        const std::function<void(std::map<std::string, std::string>&)>& check) {
        auto started = Clock::now();
        CommandResult first = runCli(exportArguments(scenario, 0));
        ASSERT_EQ(first.status, 0) << first.errors;
        auto duration = Clock::now() - started;

        std::map<std::string, std::string> previous; // visible file → bytes
        for (const std::string& name : visibleEntries(scenario.folder))
            previous[name] = readFile(scenario.folder / name);

        int killed = 0;
        int leftTemporary = 0;
        std::uniform_real_distribution<double> moment(0.0, 1.0);
        // Under load a kill aimed at the write may also land just after the rename; then one
        // more run is killed while writing, so that the next export has a leftover to remove.
        for (int run = 1;
             (killed < scenario.kills || leftTemporary == 0) && run <= 4 * scenario.kills; ++run) {
            const bool whileWriting = killed % 2 == 1 || killed >= scenario.kills;
            const std::vector<std::string> leftBefore = temporaryEntries(scenario.folder);
            auto writing = [&] {
                for (const std::string& name : temporaryEntries(scenario.folder)) {
                    if (std::find(leftBefore.begin(), leftBefore.end(), name) == leftBefore.end())
                        return true;
                }
                return false;
            };
            started = Clock::now();
            RunningCli running(exportArguments(scenario, run));
            const auto deadline =
                started + std::chrono::duration_cast<Clock::duration>(
                              whileWriting ? 2 * duration : duration * moment(random));
            // A temporary file that an earlier killed run left does not count.
            while (Clock::now() < deadline && !running.hasEnded() && !(whileWriting && writing()))
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            if (!running.hasEnded() && (!whileWriting || Clock::now() < deadline)) {
                ::kill(running.pid(), SIGKILL);
                ++killed;
            }
            CommandResult result = running.wait();
            if (result.status == 0) // ended on its own: the next moments fit its length
                duration = std::min(duration, Clock::now() - started);
            EXPECT_TRUE(result.status == 0 || result.status == 128 + SIGKILL)
                << scenario.name << " run " << run << ": " << result.status << " "
                << result.errors;
            check(previous);
            leftTemporary += temporaryEntries(scenario.folder).empty() ? 0 : 1;
        }
        EXPECT_GE(killed, scenario.kills) << scenario.name;
        EXPECT_GT(leftTemporary, 0) << scenario.name << ": no kill hit the write";
        std::printf("%s: %d runs killed, %d left a temporary file behind\n",
                    scenario.name.c_str(), killed, leftTemporary);

        // The next export, run to its end: no temporary file is left, and none is listed.
        CommandResult last = runCli(exportArguments(scenario, scenario.kills + 1));
        ASSERT_EQ(last.status, 0) << last.errors;
        EXPECT_EQ(temporaryEntries(scenario.folder), std::vector<std::string>{})
            << scenario.name;
        nlohmann::json summary = nlohmann::json::parse(last.output);
        const nlohmann::json& files = summary.contains("files") ? summary["files"]
                                                                : nlohmann::json{summary["file"]};
        for (const auto& file : files)
            EXPECT_FALSE(isTemporary(std::filesystem::path(file.get<std::string>())
                                         .filename()
                                         .string()))
                << file;
        check(previous);
    }
};

// Checks one destination file: as it was, or complete.
void expectPreviousOrComplete(const std::filesystem::path& destination,
                              std::map<std::string, std::string>& previous, int pdfPages) {
    const std::string name = destination.filename().string();
    EXPECT_EQ(visibleEntries(destination.parent_path()), std::vector<std::string>{name});
    const std::string now = readFile(destination);
    if (now == previous[name])
        return;
    EXPECT_TRUE(isComplete(destination, pdfPages));
    previous[name] = now;
}

TEST_F(KilledExport, OneLargeJpegLeavesThePreviousFileOrTheWholeNewOne) {
    TemporaryDirectory sources, out;
    writeNoisyJpeg(sources / "camera.jpg", 6000, 4000); // 24 megapixels
    KillScenario scenario{"24 MP JPEG", {sources / "camera.jpg"},
                          {"-o", (out / "camera copy.jpg").string()}, out.path(), 7};
    killRepeatedly(scenario, [&](std::map<std::string, std::string>& previous) {
        expectPreviousOrComplete(out / "camera copy.jpg", previous, 0);
    });
}

TEST_F(KilledExport, A300PagePdfLeavesThePreviousFileOrTheWholeNewOne) {
    TemporaryDirectory sources, out;
    writePdf(sources / "report.pdf", 300);
    KillScenario scenario{"300-page PDF", {sources / "report.pdf"},
                          {"-o", (out / "report copy.pdf").string()}, out.path(), 7};
    killRepeatedly(scenario, [&](std::map<std::string, std::string>& previous) {
        expectPreviousOrComplete(out / "report copy.pdf", previous, 300);
    });
}

TEST_F(KilledExport, ABatchOfFiveLeavesOnlyWholeFiles) {
    TemporaryDirectory sources, out;
    writeNoisyJpeg(sources / "a.jpg", 3000, 2000);
    writeNoisyJpeg(sources / "b.jpg", 3000, 2000);
    writePdf(sources / "c.pdf", 60);
    writePdf(sources / "d.pdf", 60);
    vips::VImage::gaussnoise(1500, 1000).cast(VIPS_FORMAT_UCHAR).write_to_file(
        (sources / "e.png").c_str());
    KillScenario scenario{"batch of five",
                          {sources / "a.jpg", sources / "b.jpg", sources / "c.pdf",
                           sources / "d.pdf", sources / "e.png"},
                          {"-d", out.path().string()},
                          out.path(),
                          6};
    killRepeatedly(scenario, [&](std::map<std::string, std::string>& checked) {
        // Every visible file is a whole copy; files already checked are not read again.
        for (const std::string& name : visibleEntries(out.path())) {
            if (checked.contains(name))
                continue;
            EXPECT_TRUE(name.find("_watermarked") != std::string::npos) << name;
            EXPECT_TRUE(isComplete(out / name, 60));
            checked[name] = {};
        }
    });
}

} // namespace
} // namespace quillary::test
