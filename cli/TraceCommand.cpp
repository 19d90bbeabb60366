// trace: whose copy a leaked file is, from the record of copies sent.

#include "cli/Commands.h"
#include "core/engine/CopyTracing.h"
#include "core/errors/Failure.h"
#include "core/language/AppLanguage.h"

#include <cstdio>
#include <iostream>

namespace quillary::cli {
namespace {

// The literals passed as `key` hold one %@ for each argument, in the same order, so a key and its
// argument list must be changed together.
std::string text(std::string_view key, const std::vector<std::string>& arguments = {}) {
    return AppLanguage::current().text(key, arguments);
}

// These names appear in the JSON output, so scripts may depend on them. `noMark` leaves the switch
// to share the final return, which also gives any other value a result.
const char* verdictName(TraceResult::Verdict verdict) {
    switch (verdict) {
    case TraceResult::Verdict::traced:
        return "traced";
    case TraceResult::Verdict::ambiguous:
        return "ambiguous";
    case TraceResult::Verdict::noMark:
        break;
    }
    return "noMark";
}

// One decimal is for reading only: a score of 4.96 against a threshold of 5 prints as 5.0 for
// both, while the JSON output keeps the unrounded numbers.
std::string score(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

// Builds the object for one file. The record's members are left out when no record was found,
// whereas "evidence" is present even when it is an empty array, so readers must test for
// "recipient" but not for "evidence".
nlohmann::ordered_json jsonOf(const std::string& file, const TraceResult& result) {
    nlohmann::ordered_json line = {
        {"file", file}, {"fileURL", fileUrl(file)}, {"verdict", verdictName(result.verdict)}};
    if (result.record) {
        const CopyRecord& record = *result.record;
        line["recipient"] = record.recipient;
        line["copyId"] = record.copyId;
        line["created"] = record.created;
        line["source"] = record.sourcePath;
        line["sourceURL"] = fileUrl(record.sourcePath);
        line["copy"] = record.copyPath;
        line["copyURL"] = fileUrl(record.copyPath);
    }
    nlohmann::ordered_json evidence = nlohmann::ordered_json::array();
    for (const TraceEvidence& item : result.evidence) {
        nlohmann::ordered_json entry = {{"kind", item.kind}};
        // Only these two kinds carry a score and threshold in the output; other kinds are listed
        // by name alone.
        if (item.kind == "pictureMark" || item.kind == "pageRender") {
            entry["score"] = item.score;
            entry["threshold"] = item.threshold;
        }
        evidence.push_back(entry);
    }
    line["evidence"] = evidence;
    // Written whatever the verdict, so a file without a match still shows how close the best
    // candidate came to the threshold. The member is named after `markTested`, or "pictureMark"
    // when that is empty.
    if (result.candidatesTested > 0)
        line[result.markTested.empty() ? "pictureMark" : result.markTested] = {
                               {"candidates", result.candidatesTested},
                               {"best", result.bestScore},
                               {"second", result.secondScore},
                               {"threshold", result.threshold},
                               {"registeredSource", result.registeredSource}};
    return line;
}

// The ambiguous verdict is tested before the record, so no recipient is named for such a file even
// if a record is set. After that, a missing record is what selects the "no mark" message.
void printText(const std::string& file, const TraceResult& result) {
    if (result.verdict == TraceResult::Verdict::ambiguous) {
        std::cout << text("%@：有标记，但无法判断是谁的副本", {file}) << '\n';
        return;
    }
    if (!result.record) {
        std::cout << text("%@：未发现标记", {file}) << '\n';
        return;
    }
    const CopyRecord& record = *result.record;
    std::cout << text("%@：%@ 的副本", {file, record.recipient}) << '\n';
    std::cout << "  "
              << text("副本 %@ · 制作于 %@ · 来源 %@",
                      {record.copyId, record.created, record.sourcePath})
              << '\n';
    // The last branch takes "pictureMark" and any kind not listed here, so a new kind without a
    // score needs a branch of its own.
    for (const TraceEvidence& item : result.evidence) {
        std::string how;
        if (item.kind == "exactBytes")
            how = text("文件与该副本完全相同");
        else if (item.kind == "documentIdentifier")
            how = text("文档标识符");
        else if (item.kind == "pageRender")
            how = text("页面上水印字形的隐形位移（得分 %@，阈值 %@）",
                       {score(item.score), score(item.threshold)});
        else
            how = text("隐形标记（得分 %@，阈值 %@）", {score(item.score), score(item.threshold)});
        std::cout << "  " << text("依据：%@", {how}) << '\n';
    }
}

// Holds the parsed option values. CLI11 writes into these fields during parsing, after
// addTraceCommand has returned, so the object is shared with the callback, which keeps it alive as
// long as the command exists.
struct TraceState {
    std::vector<std::string> files;
    std::string ledger;
    std::optional<std::string> source;
    bool json = false;
};

} // namespace

void addTraceCommand(CLI::App& app, int& status, const std::stop_token& stop) {
    auto state = std::make_shared<TraceState>();
    CLI::App* command = app.add_subcommand(
        "trace", "Tell whose copy a file is, from the record of copies sent and its marks");
    command->add_option("FILE", state->files, "Leaked pictures or PDFs")->required();
    command
        ->add_option("--ledger", state->ledger,
                     "The record of copies sent (default: ~/.local/share/quillary/copies.sqlite)")
        ->type_name("FILE");
    command
        ->add_option("--source", state->source,
                     "The original picture or PDF the copies were made from, when it has moved")
        ->type_name("FILE");
    command->add_flag("--json", state->json, "Print one JSON object per file");
    // The stop token is captured by value because the parameter is a reference that may not
    // outlive the call; `status` is the caller's and must.
    command->callback([&status, state, stop] {
        const std::filesystem::path ledgerFile = state->ledger.empty()
                                                     ? CopyLedger::defaultLocation()
                                                     : std::filesystem::absolute(state->ledger);
        std::optional<std::filesystem::path> source;
        if (state->source) {
            source = std::filesystem::absolute(*state->source);
            // Checked once, before the ledger is opened or any file is traced: a wrong path is a
            // usage error for the whole command, not a failure repeated for each file.
            if (!std::filesystem::is_regular_file(*source)) {
                std::cerr << "--source: " << *state->source << ": "
                          << std::generic_category().message(ENOENT) << '\n';
                status = usageError;
                return;
            }
        }
        std::unique_ptr<CopyLedger> ledger;
        try {
            // Thrown inside the try so that a missing ledger is reported by the same handler as
            // one that cannot be opened.
            if (!std::filesystem::exists(ledgerFile))
                throw LedgerError(
                    text("副本记录 %@ 无法使用：%@",
                         {ledgerFile.string(), std::generic_category().message(ENOENT)}));
            ledger = std::make_unique<CopyLedger>(ledgerFile);
        } catch (...) {
            std::cerr << Failure::capture(std::current_exception()).message() << '\n';
            status = failure;
            return;
        }
        // From here the status only gets worse: with three files of which the second is not
        // traced, the command ends with `failure` although the third succeeds.
        status = success;
        for (const std::string& file : state->files) {
            try {
                TraceResult result =
                    traceCopy(std::filesystem::absolute(file), *ledger, source, stop);
                if (result.verdict != TraceResult::Verdict::traced)
                    status = failure;
                if (state->json)
                    std::cout << jsonLine(jsonOf(file, result)) << std::flush;
                else
                    printText(file, result);
            } catch (...) {
                Failure failure = Failure::capture(std::current_exception());
                // A stop ends the loop without output for the current file; results already
                // printed stay valid. Any other error is reported for its file and the loop goes
                // on with the next.
                if (failure.isCancellation()) {
                    status = interrupted;
                    return;
                }
                // Qualified because the local variable `failure` hides the enumerator of the same
                // name.
                status = ExitStatus::failure;
                // With --json the error goes to standard output as an object with "error" in place
                // of "verdict", so a reader still gets one line for this file.
                if (state->json)
                    std::cout << jsonLine({{"file", file},
                                           {"fileURL", fileUrl(file)},
                                           {"error", failure.message()}})
                              << std::flush;
                else
                    std::cerr << file << "：" << failure.message() << '\n';
            }
        }
    });
}

} // namespace quillary::cli
