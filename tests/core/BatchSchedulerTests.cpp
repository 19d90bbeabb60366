/*
 * Checks the order and the limits by which a scheduler lets numbered copies begin. Scripts of
 * non-blocking calls run through one helper that gathers the answers in a string, so a whole
 * sequence of starts, holds and finishes is compared at once. The blocking start and the byte
 * estimates have tests of their own.
 */
#include "core/engine/BatchScheduler.h"

#include <gtest/gtest.h>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quillary {
namespace {

// A scheduler's answers to a script of calls: "s" tries to start the next copy (its index,
// or "-" when it must wait), "h3:10" says copy 3 keeps 10 bytes, "f3" finishes copy 3.
std::string play(BatchScheduler& scheduler, const std::vector<std::string>& script) {
    std::string answers;
    for (const std::string& call : script) {
        if (call == "s") {
            std::optional<std::size_t> started = scheduler.tryStart();
            // Indices are joined without a separator, so answers stay unambiguous only while a
            // script's copies number ten or fewer.
            answers += started ? std::to_string(*started) : "-";
        } else if (call[0] == 'h') {
            // In "h3:10" the colon is at 2, so one character from position 1 gives copy 3 and the
            // rest gives 10 bytes.
            const std::size_t colon = call.find(':');
            scheduler.hold(std::stoul(call.substr(1, colon - 1)),
                           std::stoull(call.substr(colon + 1)));
        } else {
            scheduler.finish(std::stoul(call.substr(1)));
        }
    }
    return answers;
}

TEST(BatchScheduler, StartsCopiesInOrderWithinTheJobsAndTheMemoryBudget) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> estimates;
        unsigned jobs;
        std::uint64_t budget;
        std::vector<std::string> script;
        std::string answers;
    };
    // Holding frees the job's place and replaces the estimate with the bytes kept; finishing
    // releases those bytes. With estimates of 40 and a budget of 100, holding 90 for copy 0 while
    // copy 1 runs makes 130, so copy 2 waits; after f0 it needs 40 + 40 = 80 and starts.
    const std::vector<Case> cases{
        {"as many as the jobs",
         {1, 1, 1, 1},
         2,
         100,
         {"s", "s", "s", "h0:0", "f0", "s", "s"},
         "01-2-"},
        {"no more than the budget",
         {60, 60, 10},
         4,
         100,
         {"s", "s", "h0:0", "f0", "s", "s"},
         "0-12"},
        {"a smaller copy never overtakes the next", {60, 60, 1}, 4, 100, {"s", "s", "s"}, "0--"},
        {"a copy larger than the budget runs alone",
         {10, 500, 10},
         4,
         100,
         {"s", "s", "h0:0", "f0", "s", "s", "h1:0", "f1", "s"},
         "0-1-2"},
        {"made copies keep their bytes until written",
         {40, 40, 40},
         4,
         100,
         {"s", "s", "h0:90", "s", "f0", "s"},
         "01-2"},
        {"a finished copy frees its place but not its memory",
         {10, 10, 10},
         1,
         100,
         {"s", "s", "h0:10", "s", "s"},
         "0-1-"},
        {"none left", {1}, 4, 100, {"s", "s"}, "0-"},
        {"jobs of 0 count as 1", {1, 1}, 0, 100, {"s", "s"}, "0-"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        BatchScheduler scheduler(test.estimates, test.jobs, test.budget);
        EXPECT_EQ(play(scheduler, test.script), test.answers);
    }
}

TEST(BatchScheduler, WaitingEndsWhenEveryCopyHasStartedOrAStopIsRequested) {
    BatchScheduler scheduler({10, 10}, 1, 100);
    std::stop_source stop;
    EXPECT_EQ(scheduler.start(stop.get_token()), 0u);
    // The stop must come before the second call: copy 0 still has the only place, so start would
    // otherwise block and hang the test.
    stop.request_stop();
    EXPECT_EQ(scheduler.start(stop.get_token()), std::nullopt) << "the place is taken: waits";

    // Two jobs and ample budget leave only one reason for the second empty answer: no copy
    // remains.
    BatchScheduler done({10}, 2, 100);
    EXPECT_EQ(done.start({}), 0u);
    EXPECT_EQ(done.start({}), std::nullopt);
}

TEST(BatchScheduler, EstimatesGrowWithPixelsFormatAndFileSize) {
    SourceDocument photo{"/p.jpg", false, 1, {4000, 3000}, "image/jpeg", 3'000'000};
    SourceDocument heic = photo;
    // Only the type differs from the JPEG source, so the equality below shows that keeping the
    // original format is estimated by the source's type.
    heic.imageType = "image/heic";
    SourceDocument pdf{"/d.pdf", true, 10, {595, 842}, std::nullopt, 10'000'000};
    EXPECT_LT(estimatedPeakBytes(photo, ImageFormat::jpeg),
              estimatedPeakBytes(photo, ImageFormat::heic));
    EXPECT_EQ(estimatedPeakBytes(heic, ImageFormat::original),
              estimatedPeakBytes(photo, ImageFormat::heic));
    // 4000 × 3000 pixels at four bytes each make 48,000,000 bytes, a floor the estimate must
    // exceed.
    EXPECT_GT(estimatedPeakBytes(photo, ImageFormat::jpeg), 12'000'000u * 4);
    EXPECT_GT(estimatedPeakBytes(pdf, ImageFormat::original), 10'000'000u * 10);
    EXPECT_GT(defaultMemoryBudget(), 0u);
}

} // namespace
} // namespace quillary
