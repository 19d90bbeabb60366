// export, preview and size: the commands that run the engine on files.

#include "cli/Commands.h"
#include "cli/ExportOptions.h"
#include "cli/ProgressBar.h"
#include "cli/ProtectionOptions.h"
#include "core/engine/CopyFields.h"
#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/language/AppLanguage.h"
#include "core/pdf/PDFOptimizer.h"
#include "core/pdf/StampPages.h"
#include "core/platform/FileIdentity.h"
#include "localization/AtomicFile.h"

#include <iostream>

namespace quillary::cli {
namespace {

std::string text(std::string_view key, const std::vector<std::string>& arguments = {}) {
    return AppLanguage::current().text(key, arguments);
}

std::string sizeText(std::int64_t bytes) {
    return format(FileSizeUnit::automatic, bytes);
}

// A file whose size cannot be read counts as 0 bytes. The figure is only shown after an export, so
// a failed lookup must not turn a finished export into an error.
std::int64_t fileBytes(const std::filesystem::path& file) {
    std::error_code error;
    auto size = std::filesystem::file_size(file, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// The engine wants absolute paths; the user may type relative ones.
std::filesystem::path absolute(const std::string& path) {
    return std::filesystem::absolute(path).lexically_normal();
}

// Runs `work`; a failure of the core is printed as its message on standard error.
int runReporting(const std::stop_token& stop, const std::function<int()>& work) {
    try {
        return work();
    } catch (const UsageError& error) {
        // Caught before the general handler so that a mistake in the command line gives status 2
        // and its own text, while failures of the work itself give 1.
        std::cerr << error.what() << '\n';
        return usageError;
    } catch (...) {
        Failure failure = Failure::capture(std::current_exception());
        // Once a stop was requested, whatever error surfaces counts as the interruption: nothing
        // is printed and the status is 130, even if the error itself is not a cancellation.
        if (failure.isCancellation() || stop.stop_requested())
            return interrupted;
        std::cerr << failure.message() << '\n';
        return ExitStatus::failure;
    }
}

// Holds what the parser stores for `export`. The options refer to these fields until the command
// line is parsed, so the object lives behind a shared pointer that the callback keeps.
struct ExportState {
    std::vector<std::string> sources;
    std::string output, folder;
    unsigned jobs = 0; // 0: one per hardware thread
    bool json = false;
    ExportOptionValues values;
    std::vector<std::string> recipientNames;
    std::optional<std::string> recipientsFile;
    ProtectionOptionValues protectionValues;
    std::string ledger; // empty: the default record of copies sent
};

// The lines that tell what protection did in a batch, after its summary.
void printProtectionSummary(const BatchExportResult& result) {
    if (result.protectedCopies > 0)
        std::cout << text("已加密 %@ 份 PDF 副本（AES-256）",
                          {std::to_string(result.protectedCopies)})
                  << '\n';
    if (result.unprotectedPictures > 0)
        std::cout << text("%@ 张图片无法加密，已照常写入",
                          {std::to_string(result.unprotectedPictures)})
                  << '\n';
    bool heading = false;
    // `generatedPasswords` runs parallel to `files`: entry i belongs to file i. It may be shorter
    // than `files` or empty, but an entry that is not empty needs a file at the same index.
    for (std::size_t index = 0; index < result.generatedPasswords.size(); ++index) {
        // An empty entry marks a copy without a generated password. Skipping it before the heading
        // check means that a batch with no such passwords prints no heading either.
        if (result.generatedPasswords[index].empty())
            continue;
        if (!heading) {
            std::cout << text("各副本的打开密码（只显示这一次）：") << '\n';
            heading = true;
        }
        std::cout << result.files[index].string() << '\t' << result.generatedPasswords[index]
                  << '\n';
    }
}

// Exports the first source to the path given with --output. The caller has checked that there is
// exactly one source; errors are not caught here but pass to runReporting, which prints them and
// picks the status.
int exportOne(const ExportState& state, const ExportRequest& request,
              const PDFProtection& protection, const std::stop_token& stop) {
    SourceDocument source = WatermarkEngine::inspect(absolute(state.sources.front()));
    std::filesystem::path destination = absolute(state.output);
    ExportedCopy exported;
    {
        // The block ends the bar's life before the result is printed, so that progress and result
        // do not overlap.
        ProgressBar bar;
        exported = WatermarkEngine::exportFile(
            source, destination, request.settings, request.format, request.imageOptions,
            request.pdfCompression, [&](double fraction) { bar.update(fraction); }, stop,
            request.pdfWatermark, {}, protection);
    }
    // Measured on the file just written, so the number is what the disk holds rather than an
    // estimate.
    std::int64_t bytes = fileBytes(destination);
    if (state.json) {
        nlohmann::ordered_json line = {{"file", state.output}, {"fileURL", fileUrl(state.output)}, {"bytes", bytes}};
        // The key appears only when protection was asked for, which lets a reader tell "not asked"
        // (no key) from "asked but not applied" (false).
        if (protection.enabled)
            line["protected"] = exported.isProtected;
        if (!exported.generatedPassword.empty())
            line["password"] = exported.generatedPassword;
        std::cout << jsonLine(line);
        return success;
    }
    std::cout << text("已导出") << " " << state.output << " · " << sizeText(bytes) << '\n';
    // A batch of one file is made up here so that the text output shares printProtectionSummary
    // with exportMany. The file goes in first because a password at index 0 is printed beside
    // `files[0]`.
    BatchExportResult summary;
    summary.files.push_back(destination);
    summary.protectedCopies = exported.isProtected ? 1 : 0;
    // Protection that was on but left the copy open counts as one unprotected picture; with
    // protection off both counts stay 0 and the summary prints nothing.
    summary.unprotectedPictures = protection.enabled && !exported.isProtected ? 1 : 0;
    if (!exported.generatedPassword.empty())
        summary.generatedPasswords.push_back(exported.generatedPassword);
    printProtectionSummary(summary);
    return success;
}

// Exports every source in three steps: inspect them all, hand those that opened to the engine as
// one batch, then put the sources that did not open among the batch's failures. The status is 130
// when cancelled, otherwise 1 if anything failed and 0 if nothing did. An empty `recipients` means
// one plain copy per source.
int exportMany(const ExportState& state, const ExportRequest& request,
               const std::vector<Recipient>& recipients, const PDFProtection& protection,
               const std::stop_token& stop) {
    std::filesystem::path folder = absolute(state.folder);
    // Files that cannot be opened fail like files that cannot be exported.
    std::vector<SourceDocument> documents;
    std::vector<std::string> unopened;
    for (const std::string& source : state.sources) {
        try {
            documents.push_back(WatermarkEngine::inspect(absolute(source)));
        } catch (...) {
            // The line has the form "name：reason". The merge below splits it again at the
            // full-width colon, so the separator must stay the same in both places.
            unopened.push_back(std::filesystem::path(source).filename().string() + "：" +
                               Failure::capture(std::current_exception()).message());
        }
    }
    BatchExportResult result;
    {
        ProgressBar bar;
        // Called even if no source could be opened; the failures added afterwards then make up the
        // report. An empty ledger path is passed on as it is rather than made absolute, since
        // absolute() would turn it into a real folder path.
        result = WatermarkEngine::exportBatch(
            documents, folder, request.settings, request.format, request.imageOptions,
            request.pdfCompression, [&](double fraction) { bar.update(fraction); }, stop,
            BatchConcurrency{state.jobs, 0}, request.pdfWatermark, recipients, protection,
            state.ledger.empty() ? std::filesystem::path() : absolute(state.ledger));
    }
    // A file that cannot be opened fails for each of its copies.
    for (auto line = unopened.rbegin(); line != unopened.rend(); ++line) {
        // Inserting at the front while walking backwards keeps the order of the command line: for
        // unopened files A and B, B goes in first, then A before it, and both end up ahead of the
        // engine's own failures.
        if (recipients.empty()) {
            result.failures.insert(result.failures.begin(), *line);
            continue;
        }
        const std::size_t separator = line->find("：");
        // For the line "a.pdf：broken" and the recipients Ann and Bob this gives "a.pdf →
        // Ann：broken" and then "a.pdf → Bob：broken"; the backward walk again keeps the recipients
        // in their order.
        for (auto recipient = recipients.rbegin(); recipient != recipients.rend(); ++recipient)
            result.failures.insert(result.failures.begin(), line->substr(0, separator) + " → " +
                                                                recipient->name +
                                                                line->substr(separator));
    }

    std::int64_t total = 0;
    for (const std::filesystem::path& file : result.files)
        total += fileBytes(file);
    if (state.json) {
        // The two arrays are parallel: the URL at index i names the file at index i, including
        // names whose bytes the path string cannot show in JSON.
        nlohmann::ordered_json files = nlohmann::ordered_json::array();
        nlohmann::ordered_json fileUrls = nlohmann::ordered_json::array();
        for (const std::filesystem::path& file : result.files) {
            files.push_back(file.string());
            fileUrls.push_back(fileUrl(file));
        }
        nlohmann::ordered_json line = {{"files", files}, {"fileURLs", fileUrls}};
        // Details per copy are added only when there is something to tell beyond the path, so a
        // plain batch keeps the shorter object.
        if (!recipients.empty() || protection.enabled) {
            nlohmann::ordered_json copies = nlohmann::ordered_json::array();
            for (std::size_t index = 0; index < result.files.size(); ++index) {
                nlohmann::ordered_json copy = {{"file", result.files[index].string()},
                                               {"fileURL", fileUrl(result.files[index])}};
                if (!recipients.empty()) {
                    // `recipients` and `copyIds` must hold one entry for each written file. A
                    // shorter list makes at() throw, which ends in an error message and status 1
                    // instead of a copy listed under the wrong person.
                    copy["recipient"] = result.recipients.at(index);
                    copy["copyId"] = result.copyIds.at(index);
                }
                // Unlike the recipients, passwords may be missing from the end of the list or be
                // empty, so both cases are tested and the key is simply left out.
                if (index < result.generatedPasswords.size() &&
                    !result.generatedPasswords[index].empty())
                    copy["password"] = result.generatedPasswords[index];
                copies.push_back(std::move(copy));
            }
            line["copies"] = copies;
        }
        if (protection.enabled) {
            line["protectedCopies"] = result.protectedCopies;
            line["unprotectedPictures"] = result.unprotectedPictures;
        }
        line["failures"] = result.failures;
        line["cancelled"] = result.cancelled;
        std::cout << jsonLine(line);
    } else {
        std::string outcome = result.cancelled ? text("已取消，已完成") : text("已导出");
        // The counts are independent: the first is the copies written, the others are what was
        // asked for. Two sources for three recipients, with one source that does not open and all
        // other copies written, reads 3 copies (2 files × 3 recipients).
        if (recipients.empty())
            std::cout << text("%@ %@ 个文件 · %@",
                              {outcome, std::to_string(result.files.size()), sizeText(total)})
                      << '\n';
        else
            std::cout << text("%@ %@ 份副本（%@ 个文件 × %@ 位收件人）· %@",
                              {outcome, std::to_string(result.files.size()),
                               std::to_string(state.sources.size()),
                               std::to_string(recipients.size()), sizeText(total)})
                      << '\n';
        printProtectionSummary(result);
    }
    // Runs after the JSON output too: the failures are then both in the object on standard output
    // and as text on standard error.
    if (!result.failures.empty()) {
        std::cerr << text("部分文件导出失败，成功的副本已保留：\n");
        for (const std::string& line : result.failures)
            std::cerr << line << '\n';
    }
    // Cancelling outranks failures, so an interrupted batch returns 130 even if some files had
    // failed before.
    if (result.cancelled)
        return interrupted;
    return result.failures.empty() ? success : ExitStatus::failure;
}

void addExport(CLI::App& app, int& status, const std::stop_token& stop) {
    // Shared because this function returns before anything is parsed. The options write into the
    // object through references and the callback owns a copy of the pointer, so it lasts as long
    // as the command does.
    auto state = std::make_shared<ExportState>();
    CLI::App* command = app.add_subcommand(
        "export", "Write watermarked copies: one file (-o FILE) or several into a folder (-d)");
    command->add_option("SOURCE", state->sources, "Images or PDFs")->required();
    CLI::Option* output =
        command->add_option("-o,--output", state->output, "The copy to write")->type_name("FILE");
    CLI::Option* folder =
        command->add_option("-d,--folder", state->folder, "An existing folder for the copies")
            ->type_name("FOLDER");
    // The parser refuses the two together, so the callback only has to deal with one of them or
    // neither.
    output->excludes(folder);
    command->add_flag("--json", state->json, "Print the result as JSON");
    command
        ->add_option("--recipient", state->recipientNames,
                     "Write one copy per recipient, with {name} filled in (repeatable)")
        ->type_name("NAME");
    command
        ->add_option("--recipients", state->recipientsFile,
                     "Recipients from a file: one per line, or a .csv/.tsv table with a header "
                     "row naming name, email and password columns (UTF-8; - for standard input)")
        ->type_name("FILE");
    command
        ->add_option("--ledger", state->ledger,
                     "With recipients: the record of copies sent to add to (default: "
                     "~/.local/share/quillary/copies.sqlite)")
        ->type_name("FILE");
    // The range starts at 1, so 0 cannot be typed; it is only the untouched default that asks for
    // one job per hardware thread.
    command
        ->add_option("--jobs", state->jobs,
                     "With --folder: files worked on at once (default: one per processor)")
        ->check(CLI::Range(1u, 1024u));
    addExportOptions(*command, state->values);
    addProtectionOptions(*command, state->protectionValues);
    // Runs after the whole line is parsed. `output` and `folder` are owned by the command and are
    // asked with count() whether the option was typed at all, which an empty string could not
    // tell.
    command->callback([&status, state, stop, output, folder] {
        status = runReporting(stop, [&] {
            std::vector<Recipient> recipients =
                resolveRecipientList(state->recipientNames, state->recipientsFile);
            // Judged by the options and not by the resulting list: a --recipients file that yields
            // no names still keeps the preset's recipients out.
            bool namedRecipients =
                !state->recipientNames.empty() || state->recipientsFile.has_value();
            const ExportRequest request = resolveExportOptions(state->values);
            // The preset's recipients, unless the command line names its own.
            const bool presetRecipients =
                !namedRecipients && request.recipients && !request.recipients->empty();
            if (presetRecipients) {
                recipients.clear();
                // A preset holds names only, so the other members of each recipient stay empty.
                for (const std::string& name : *request.recipients)
                    recipients.push_back(Recipient{name, {}, {}, 0});
                // From here on the preset's recipients follow the same rules as typed ones: no
                // --output, and --folder is needed.
                namedRecipients = true;
            }
            // Has to follow the choice above, because it is given the final list of recipients.
            const PDFProtection protection =
                resolveProtection(state->protectionValues, request.pdfProtection, recipients,
                                  state->recipientsFile);
            if (namedRecipients && output->count())
                throw UsageError(std::string(presetRecipients ? "--output: the preset holds recipients"
                                                              : "--output: writes one file") +
                                 "; with recipients, use --folder FOLDER for one copy per "
                                 "recipient");
            if (namedRecipients && !folder->count())
                throw UsageError(std::string("export: with recipients") +
                                 (presetRecipients ? " (the preset's)" : "") +
                                 ", needs --folder FOLDER");
            // With recipients even a single source goes through the batch, which writes one copy
            // for each of them.
            if (namedRecipients)
                return exportMany(*state, request, recipients, protection, stop);
            if (output->count()) {
                if (state->sources.size() != 1)
                    throw UsageError("--output: takes one SOURCE; use --folder for several");
                return exportOne(*state, request, protection, stop);
            }
            if (!folder->count())
                throw UsageError("export: needs --output FILE or --folder FOLDER");
            return exportMany(*state, request, recipients, protection, stop);
        });
    });
}

struct PreviewState {
    std::string source, output;
    // Counted from 1, as typed; the callback subtracts 1 because the engine counts from 0.
    long page = 1;
    bool original = false;
    ExportOptionValues values;
    std::string recipient;
};

// The copy a preview or size query shows, today: the one for `recipient`, else for the
// first of the preset's recipients, as the window shows it, else the one without a name.
CopyContext copyFor(const std::string& recipient, const ExportRequest& request) {
    // The typed name takes the same way as export's --recipient, so it is normalised alike and
    // refused if it is not UTF-8.
    std::vector<std::string> names = resolveRecipients({recipient}, std::nullopt);
    if (names.empty() && request.recipients && !request.recipients->empty())
        names.push_back(request.recipients->front());
    return CopyContext{names.empty() ? std::string() : names.front(), {}};
}

void addPreview(CLI::App& app, int& status, const std::stop_token& stop) {
    auto state = std::make_shared<PreviewState>();
    CLI::App* command = app.add_subcommand(
        "preview", "Write a PNG preview (at most 1500 pixels a side) of what export would make");
    command->add_option("SOURCE", state->source, "An image or a PDF")->required();
    command->add_option("-o,--output", state->output, "The PNG to write")
        ->required()
        ->type_name("FILE");
    command->add_option("--page", state->page, "PDF page number, from 1");
    command->add_flag("--original", state->original, "Show the source without the watermark");
    command
        ->add_option("--recipient", state->recipient,
                     "Show the copy for this recipient ({name} filled in; default: a preset's first)")
        ->type_name("NAME");
    addExportOptions(*command, state->values);
    command->callback([&status, state, stop] {
        status = runReporting(stop, [&] {
            // The options are resolved before the source is opened, so a mistake in them is
            // reported without reading the document.
            ExportRequest request = resolveExportOptions(state->values);
            SourceDocument source = WatermarkEngine::inspect(absolute(state->source));
            // For a PDF of 5 pages, 1 to 5 pass while 0 and 6 are refused. The upper bound is
            // applied to PDFs only.
            if (state->page < 1 || (source.isPDF && state->page > source.pageCount))
                throw UsageError("--page: must be from 1 to " + std::to_string(source.pageCount));
            std::filesystem::path destination = absolute(state->output);
            // Stands before the rendering, so a refused destination costs no work and nothing is
            // written to it.
            checkNotOriginal(source.url, destination);
            std::string png = WatermarkEngine::preview(
                source, state->page - 1, request.settings, state->original, request.imageOptions,
                request.format, stop, copyFor(state->recipient, request));
            // A stop that arrives while the picture is being made is honoured here, before the
            // destination is touched.
            throwIfCancelled(stop);
            writeFileAtomically(destination, png);
            return success;
        });
    });
}

struct SizeState {
    std::string source;
    bool json = false;
    ExportOptionValues values;
    std::string recipient;
};

// Finds the size by making the copy in memory and counting its bytes, with the same options as an
// export. This costs as much time as the real work, but no file is written.
void addSize(CLI::App& app, int& status, const std::stop_token& stop) {
    auto state = std::make_shared<SizeState>();
    CLI::App* command = app.add_subcommand(
        "size", "Print the bytes and pixel size an export would write; writes nothing");
    command->add_option("SOURCE", state->source, "An image or a PDF")->required();
    command->add_flag("--json", state->json, "Print the result as JSON");
    command
        ->add_option("--recipient", state->recipient,
                     "Measure the copy for this recipient ({name} filled in; default: a preset's first)")
        ->type_name("NAME");
    addExportOptions(*command, state->values);
    command->callback([&status, state, stop] {
        status = runReporting(stop, [&] {
            ExportRequest request = resolveExportOptions(state->values);
            const CopyContext copy = copyFor(state->recipient, request);
            SourceDocument source = WatermarkEngine::inspect(absolute(state->source));
            // Settles what `original` means for this source, so that the extension shown belongs
            // to a concrete format.
            ImageFormat written = request.imageOptions.outputFormat(request.format, source);
            std::string extension = fileExtension(written, source);
            std::int64_t bytes = 0;
            // Stays as it is for a PDF; for an image it is replaced below by the size of the
            // prepared picture, which a resize or a quarter turn can change.
            Size size = source.size;
            if (source.isPDF) {
                ProgressBar bar;
                PDFBytes pdf = stampPDF(
                    source, request.settings, [&](double fraction) { bar.update(fraction); }, stop,
                    request.pdfWatermark, copyFieldValues(source, copy));
                // The optimised bytes replace the stamped ones before they are counted. The bar is
                // still alive here, as its scope is the whole branch.
                if (request.pdfCompression == PDFCompressionMode::lossless)
                    pdf = optimizePDF(std::move(pdf), stop);
                bytes = static_cast<std::int64_t>(pdf.size());
            } else {
                PreparedImage prepared = WatermarkEngine::prepareImage(
                    source, request.settings, request.format, request.imageOptions, stop, copy);
                bytes = static_cast<std::int64_t>(prepared.data().size());
                size = prepared.size();
            }
            // JSON carries the exact byte count for scripts, while the text line shows it rounded
            // to a readable unit.
            if (state->json)
                std::cout << jsonLine({{"bytes", bytes},
                                       {"width", jsonNumber(size.width)},
                                       {"height", jsonNumber(size.height)},
                                       {"extension", extension}});
            else
                std::cout << sizeText(bytes) << " · " << jsonNumber(size.width).dump() << " × "
                          << jsonNumber(size.height).dump() << " · " << extension << '\n';
            return success;
        });
    });
}

} // namespace

void addExportCommands(CLI::App& app, int& status, const std::stop_token& stop) {
    addExport(app, status, stop);
    addPreview(app, status, stop);
    addSize(app, status, stop);
}

} // namespace quillary::cli
