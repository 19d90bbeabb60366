// The record of copies sent as the command line uses it: `trace` (exit statuses, JSON),
// exports killed in the middle of a batch for recipients, and two batches writing to one
// record at once.

#include "core/ledger/CopyLedger.h"
#include "core/ledger/Digest.h"
#include "tests/cli/CommandLine.h"
#include "tests/support/TemporaryDirectory.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <vips/vips8>

namespace quillary::test {
namespace {

// Builds three noise bands with cell sizes 16, 32 and 48 and saves them as one colour JPEG. The
// band seeds are `seed * 3 + band`, so seed 0 uses 1, 2, 3 and seed 1 uses 4, 5, 6: pictures with
// different seeds share no band.
void writePicture(const std::filesystem::path& file, int width, int height, int seed) {
    std::vector<vips::VImage> bands;
    for (int band = 1; band <= 3; ++band)
        bands.push_back(vips::VImage::perlin(width, height,
                                             vips::VImage::option()
                                                 ->set("cell_size", 16 * band)
                                                 ->set("uchar", true)
                                                 ->set("seed", seed * 3 + band)));
    // The `[Q=90]` suffix is read by libvips as a save option and does not become part of the file
    // name.
    vips::VImage::bandjoin(bands)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .write_to_file((file.string() + "[Q=90]").c_str());
}

// Gives the digest as hex text because it is compared as a string with `copySha256` from the
// record.
std::string digestOf(const std::filesystem::path& file) {
    return hexText(sha256(readFile(file)));
}

// Each test starts from a fresh folder holding one picture, its copies for Alice and Bob, and the
// record that the export wrote. `copies` keeps the export's own JSON list, so tests can compare
// what `trace` reports with what `export` announced.
class TraceCommand : public ::testing::Test {
protected:
    void SetUp() override {
        writePicture(folder / "photo.jpg", 800, 600, 1);
        std::filesystem::create_directory(folder / "out");
        CommandResult made =
            runCli({"export", (folder / "photo.jpg").string(), "-d", (folder / "out").string(),
                    "--text", "{name}", "--recipient", "Alice", "--recipient", "Bob", "--ledger",
                    ledger.string(), "--json"});
        // A fatal failure here also keeps the test body from running, so no test indexes into a
        // missing or short list of copies.
        ASSERT_EQ(made.status, 0) << made.errors;
        copies = nlohmann::json::parse(made.output)["copies"];
        ASSERT_EQ(copies.size(), 2u);
    }

    TemporaryDirectory folder;
    // Must stay declared after `folder`, since its initial value is built from it.
    std::filesystem::path ledger = folder / "copies.sqlite";
    nlohmann::json copies;
};

TEST_F(TraceCommand, ExitStatusesAndJson) {
    // Index 1 is the second `--recipient` given in `SetUp`, which the check for "Bob" below relies
    // on.
    const std::string bob = copies[1]["file"];
    const std::string source = (folder / "photo.jpg").string();
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        int status;
    };
    // Status 0 is expected when the named file is traced, 1 when at least one file is not, and 2
    // when the command itself cannot be carried out as given. A copy together with the source
    // therefore gives 1, although the copy alone gives 0. A missing file to trace counts as
    // untraced (1), while a missing `--source` gives 2.
    const std::vector<Case> cases = {
        {"no file", {"trace"}, 2},
        {"a copy", {"trace", bob, "--ledger", ledger.string()}, 0},
        {"the source", {"trace", source, "--ledger", ledger.string()}, 1},
        {"a copy and the source", {"trace", bob, source, "--ledger", ledger.string()}, 1},
        {"no record", {"trace", bob, "--ledger", (folder / "none.sqlite").string()}, 1},
        {"missing original",
         {"trace", bob, "--ledger", ledger.string(), "--source", "/no/such"},
         2},
        {"missing file", {"trace", (folder / "gone.jpg").string(), "--ledger", ledger.string()}, 1},
    };
    for (const Case& item : cases) {
        CommandResult result = runCli(item.arguments);
        EXPECT_EQ(result.status, item.status) << item.name << ": " << result.errors;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "none.sqlite")) << "tracing creates no record";

    // The JSON output holds one object per line in the order of the arguments, so the first line
    // read belongs to the copy and the second to the source.
    CommandResult json = runCli({"trace", bob, source, "--ledger", ledger.string(), "--json"});
    std::istringstream lines(json.output);
    std::string line;
    std::getline(lines, line);
    nlohmann::json traced = nlohmann::json::parse(line);
    EXPECT_EQ(traced["verdict"], "traced");
    EXPECT_EQ(traced["recipient"], "Bob");
    EXPECT_EQ(traced["copyId"], copies[1]["copyId"]);
    EXPECT_EQ(traced["source"], source);
    EXPECT_EQ(traced["evidence"][0]["kind"], "exactBytes");
    std::getline(lines, line);
    nlohmann::json untraced = nlohmann::json::parse(line);
    EXPECT_EQ(untraced["verdict"], "noMark");
    // An untraced file must lack the key altogether; a null or empty recipient would fail here.
    EXPECT_FALSE(untraced.contains("recipient"));

    // Shrunk and saved again: found by the mark, with its score.
    vips::VImage::new_from_file(bob.c_str())
        .resize(0.5)
        .write_to_file((folder / "small.jpg[Q=60]").c_str());
    // Resizing and saving at another quality changes the bytes, so the digest can no longer match
    // and the evidence has to come from the picture itself.
    CommandResult marked =
        runCli({"trace", (folder / "small.jpg").string(), "--ledger", ledger.string(), "--json"});
    ASSERT_EQ(marked.status, 0) << marked.errors;
    nlohmann::json found = nlohmann::json::parse(marked.output);
    EXPECT_EQ(found["recipient"], "Bob");
    EXPECT_EQ(found["evidence"][0]["kind"], "pictureMark");
    EXPECT_GT(found["evidence"][0]["score"].get<double>(),
              found["evidence"][0]["threshold"].get<double>());
}

TEST(CopyRecord, WithoutRecipientsNothingIsRecorded) {
    TemporaryDirectory folder, data;
    writePicture(folder / "photo.jpg", 200, 150, 2);
    std::filesystem::create_directory(folder / "out");
    // A data folder of its own: other tests of this program export with recipients.
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied into a string before `setenv`, because changing the variable may invalidate the
    // pointer that `getenv` returned.
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    // The result is checked only after the variable has been put back: a failing `ASSERT_EQ`
    // returns at once and would leave later tests pointing at a deleted folder.
    CommandResult result =
        runCli({"export", (folder / "photo.jpg").string(), "-d", (folder / "out").string()});
    ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(std::filesystem::is_empty(data.path())) << "no record of copies sent";
}

// Checks, once the writers have ended, the record against the copies on disk: every copy
// in `folder` has a complete record with its path and digest, and every record of a copy in
// `folder` names a file that holds exactly that copy.
void expectRecordMatchesDisk(const std::filesystem::path& ledgerFile,
                             const std::filesystem::path& folder, const std::string& run) {
    CopyLedger ledger(ledgerFile);               // settles what killed writers left pending
    std::map<std::string, std::string> recorded; // path → digest
    for (const CopyRecord& record : ledger.candidates()) {
        // Checked before the folder filter, so a pending record left by an earlier run in another
        // folder fails too.
        EXPECT_TRUE(record.complete) << run << ": " << record.copyPath << " left pending";
        // Several runs share one record, so copies of other folders are skipped. Paths are
        // compared as written, hence `folder` must be spelled as it was passed to `-d`.
        if (std::filesystem::path(record.copyPath).parent_path() != folder)
            continue;
        recorded[record.copyPath] = record.copySha256;
        EXPECT_TRUE(std::filesystem::exists(record.copyPath)) << run << ": " << record.copyPath;
        // The check above does not stop the function, so a missing copy is reported once and never
        // read for its digest.
        if (std::filesystem::exists(record.copyPath)) {
            EXPECT_EQ(digestOf(record.copyPath), record.copySha256) << run;
        }
    }
    // The opposite direction: a copy on disk that the loop above did not find in the record fails
    // here.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("."))
            continue; // a temporary file of the killed run; removed by the next export there
        EXPECT_TRUE(recorded.contains(entry.path().string())) << run << ": " << name;
    }
}

// Runs one batch to its end to learn how long it takes, then starts eight more and kills them at
// random moments. They all write to the same record, so each run also has to work with what the
// killed ones before it left there.
TEST(CopyRecord, KilledBatchesLeaveNoCopyWithoutItsRecordAndNoRecordWithoutItsCopy) {
    TemporaryDirectory sources, out;
    std::vector<std::string> arguments{"export"};
    for (int picture = 0; picture < 4; ++picture) {
        const auto file = sources / ("photo" + std::to_string(picture) + ".jpg");
        writePicture(file, 1600, 1200, picture);
        arguments.push_back(file.string());
    }
    writePdf(sources / "report.pdf", 30);
    arguments.push_back((sources / "report.pdf").string());
    const std::filesystem::path ledger = out / "copies.sqlite";
    // `-d` comes last so that each run only has to append its own folder.
    arguments.insert(arguments.end(), {"--recipient", "Alice", "--recipient", "Bob", "--recipient",
                                       "Carol", "--jobs", "2", "--ledger", ledger.string(), "-d"});

    using Clock = std::chrono::steady_clock;
    auto started = Clock::now();
    std::filesystem::create_directory(out / "run0");
    std::vector<std::string> first = arguments;
    first.push_back((out / "run0").string());
    CommandResult whole = runCli(first);
    ASSERT_EQ(whole.status, 0) << whole.errors;
    // Taken before the record is checked, so that the time for checking does not stretch the range
    // of kill moments.
    const auto duration = Clock::now() - started;
    expectRecordMatchesDisk(ledger, out / "run0", "run0");

    // The fixed seed repeats the same fractions in each execution; the actual moments still scale
    // with the measured duration. With a batch of 2 s, a fraction of 0.25 means a kill after 500
    // ms.
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> moment(0.05, 0.95);
    int killed = 0;
    for (int run = 1; run <= 8; ++run) {
        const std::filesystem::path folder = out / ("run" + std::to_string(run));
        std::filesystem::create_directory(folder);
        std::vector<std::string> killedArguments = arguments;
        killedArguments.push_back(folder.string());
        RunningCli running(killedArguments);
        // Multiplying by a double gives a duration counted in doubles, which has to be cast back
        // before it can be added to the clock's time point.
        const auto deadline =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(duration * moment(random));
        while (Clock::now() < deadline && !running.hasEnded())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Asked again because the loop also ends when the batch finishes early; such a run is
        // neither signalled nor counted. `SIGKILL` cannot be caught, so the batch gets no chance
        // to tidy up.
        if (!running.hasEnded()) {
            ::kill(running.pid(), SIGKILL);
            ++killed;
        }
        // The process must be gone before the record is compared with the disk, or a copy could
        // still appear between the two loops of the check.
        running.wait();
        expectRecordMatchesDisk(ledger, folder, "run" + std::to_string(run));
    }
    // At least half of the eight runs must really have been interrupted, otherwise the test would
    // pass without having tested much.
    EXPECT_GE(killed, 4);
}

// Both batches export the same pictures for the same recipients and differ only in their folder.
// The record does not exist when they start, so its creation is contested as well as the writing
// of rows.
TEST(CopyRecord, TwoBatchesWriteToOneRecordAtOnceWithoutLosingARow) {
    TemporaryDirectory sources, out;
    std::vector<std::string> pictures;
    for (int picture = 0; picture < 3; ++picture) {
        const auto file = sources / ("photo" + std::to_string(picture) + ".jpg");
        writePicture(file, 600, 400, picture);
        pictures.push_back(file.string());
    }
    const std::filesystem::path ledger = out / "copies.sqlite";
    // Also creates the output folder, so it has to be called before the batch is started.
    auto batch = [&](const std::string& folder) {
        std::filesystem::create_directory(out / folder);
        std::vector<std::string> arguments{"export"};
        arguments.insert(arguments.end(), pictures.begin(), pictures.end());
        arguments.insert(arguments.end(), {"-d", (out / folder).string(), "--recipient", "Alice",
                                           "--recipient", "Bob", "--recipient", "Carol",
                                           "--recipient", "Dan", "--ledger", ledger.string()});
        return arguments;
    };
    // Both processes are started before either is waited for; waiting in between would run them
    // one after the other.
    RunningCli first(batch("first"));
    RunningCli second(batch("second"));
    CommandResult one = first.wait();
    CommandResult two = second.wait();
    EXPECT_EQ(one.status, 0) << one.errors;
    EXPECT_EQ(two.status, 0) << two.errors;
    CopyLedger record(ledger);
    // 3 pictures × 4 recipients × 2 batches = 24. A lost row lowers the count, and the two checks
    // below show which folder it belonged to.
    EXPECT_EQ(record.copiesSent().size(), 24u);
    expectRecordMatchesDisk(ledger, out / "first", "first");
    expectRecordMatchesDisk(ledger, out / "second", "second");
}

} // namespace
} // namespace quillary::test
