#include "core/engine/BatchScheduler.h"
#include "core/engine/CopyFields.h"
#include "core/engine/OutputNaming.h"
#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/image/PicturePipeline.h"
#include "core/ledger/CopyLedger.h"
#include "core/ledger/Digest.h"
#include "core/marks/PageMark.h"
#include "core/pdf/PDFOptimizer.h"
#include "core/pdf/PDFProtection.h"
#include "core/pdf/StampPages.h"
#include "core/platform/FileIdentity.h"
#include "localization/AtomicFile.h"

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

namespace quillary {
namespace {

void report(const ProgressCallback& progress, double fraction) {
    if (progress)
        progress(fraction);
}

// The finished file of one source, in memory: a PDF keeps the block the overlay made, a
// picture the encoder's bytes, so neither is copied before it is written.
struct ProducedFile {
    PDFBytes pdf;
    std::string image;
    std::string fingerprint; // of a recipient's picture, when measured while it was made

    std::string_view bytes() const { return pdf.empty() ? std::string_view(image) : pdf.view(); }
};

// A PDF read once for all its copies (the copies of one source for several recipients), and
// the lock that lets one copy at a time use it.
struct SharedStamper {
    std::mutex mutex;
    std::optional<PdfStamper> stamper;

    // The stamper's page shapes once a copy has checked every page, kept apart from it so
    // that a copy draws its watermark while another one holds the stamper.
    std::shared_ptr<const PdfStamper::PageShapes> knownShapes() {
        std::lock_guard lock(shapesUse);
        return shapes;
    }
    void keepShapes(std::shared_ptr<const PdfStamper::PageShapes> known) {
        std::lock_guard lock(shapesUse);
        shapes = std::move(known);
    }

private:
    std::mutex shapesUse;
    std::shared_ptr<const PdfStamper::PageShapes> shapes;
};

// One copy from `shared` (see produceBytes). The first copy checks the pages under the lock
// as it draws them; every later one draws its watermark before taking the lock, so that on
// several threads the drawing of one copy and the writing of another overlap.
PDFBytes stampShared(SharedStamper& shared, const SourceDocument& source,
                     const WatermarkSettings& settings, const FieldValues& fields,
                     const ProgressCallback& pageProgress, const std::stop_token& stop,
                     PDFWatermarkMode pdfWatermark, const std::string& documentId,
                     const PDFEncryption* encryption, const PageMark* pageMark) {
    std::shared_ptr<const PdfStamper::PageShapes> shapes = shared.knownShapes();
    if (!shapes) {
        std::lock_guard lock(shared.mutex);
        if (!shared.stamper)
            shared.stamper.emplace(source, stop, pdfWatermark);
        shapes = shared.stamper->pageShapes();
        if (!shapes) {
            PDFBytes stamped = shared.stamper->stamp(settings, fields, pageProgress, stop,
                                                     documentId, encryption, pageMark);
            shared.keepShapes(shared.stamper->pageShapes());
            return stamped;
        }
        shared.keepShapes(shapes);
    }
    const StampDrawing drawing =
        PdfStamper::draw(*shapes, settings, fields, pageProgress, stop, pageMark);
    std::lock_guard lock(shared.mutex);
    return shared.stamper->stamp(drawing, stop, documentId, encryption);
}

// `pageProgress` hears each page of a PDF; `imageReady` is told once a picture's bytes exist.
// A PDF is stamped from `shared` when the caller keeps one for its source (opened by the first
// copy that needs it; when opening fails, that copy fails and the next one tries again), else
// read here. The fields of the text are filled in from `fields`. A PDF is encrypted with
// `encryption` when there is one: as it is written by the overlay, or, with lossless
// optimisation, after the optimiser has made the file smaller, so that the program never
// gets a password.
ProducedFile produceBytes(const SourceDocument& source, const WatermarkSettings& settings,
                          const FieldValues& fields, ImageFormat format,
                          const ImageExportOptions& imageOptions, PDFCompressionMode pdfCompression,
                          const ProgressCallback& pageProgress,
                          const std::function<void()>& imageReady, const std::stop_token& stop,
                          PDFWatermarkMode pdfWatermark, SharedStamper* shared = nullptr,
                          std::shared_ptr<const PictureMark> pictureMark = nullptr,
                          const std::string& documentId = {},
                          const PDFEncryption* encryption = nullptr,
                          const PageMark* pageMark = nullptr) {
    if (source.isPDF) {
        const bool lossless = pdfCompression == PDFCompressionMode::lossless;
        const PDFEncryption* whileStamping = lossless ? nullptr : encryption;
        PDFBytes stamped;
        if (shared != nullptr) {
            stamped = stampShared(*shared, source, settings, fields, pageProgress, stop,
                                  pdfWatermark, documentId, whileStamping, pageMark);
        } else {
            stamped =
                stampPDF(source, settings, pageProgress, stop, pdfWatermark, fields, whileStamping);
        }
        if (lossless && encryption != nullptr)
            stamped = optimizeProtectedPDF(std::move(stamped), *encryption, stop);
        else if (lossless)
            stamped = optimizePDF(std::move(stamped), stop);
        return {std::move(stamped), {}, {}};
    }
    EncodedImage image = picturePipeline().render(source, filledIn(settings, fields), format,
                                                  imageOptions, stop, std::move(pictureMark));
    imageReady();
    return {{}, std::move(image.data), std::move(image.fingerprint)};
}

} // namespace

ExportedCopy WatermarkEngine::exportFile(const SourceDocument& source,
                                         const std::filesystem::path& destination,
                                         const WatermarkSettings& settings, ImageFormat format,
                                         const ImageExportOptions& imageOptions,
                                         PDFCompressionMode pdfCompression,
                                         const ProgressCallback& progress,
                                         const std::stop_token& stop, PDFWatermarkMode pdfWatermark,
                                         const CopyContext& copy, const PDFProtection& protection) {
    if (!settings.isValid())
        throw WatermarkException(WatermarkError::invalidSettings);
    checkNotOriginal(source.url, destination);
    std::optional<PDFEncryption> encryption;
    if (protection.enabled && source.isPDF)
        encryption = copyEncryption(protection, copy.password);
    throwIfCancelled(stop);
    ProducedFile file = produceBytes(
        source, settings, copyFieldValues(source, copy), format, imageOptions, pdfCompression,
        [&](double fraction) { report(progress, fraction); }, [&] { report(progress, 1.0); }, stop,
        pdfWatermark, nullptr, nullptr, {}, encryption ? &*encryption : nullptr);
    throwIfCancelled(stop);
    writeFileAtomically(destination, file.bytes());
    ExportedCopy exported;
    exported.isProtected = encryption.has_value();
    if (encryption && protection.openPassword == OpenPasswordSource::generated)
        exported.generatedPassword = encryption->openPassword;
    return exported;
}

namespace {

// One batch: copies are made on worker threads as the scheduler lets them start, and
// written in their order by whichever thread finds the next one ready. Without recipients
// each source is one copy; with them, copy i is source i ÷ r for recipient i mod r.
class Batch {
public:
    Batch(const std::vector<SourceDocument>& sources, const std::filesystem::path& folder,
          const WatermarkSettings& settings, ImageFormat format,
          const ImageExportOptions& imageOptions, PDFCompressionMode pdfCompression,
          PDFWatermarkMode pdfWatermark, const ProgressCallback& progress,
          const std::stop_token& stop, const BatchConcurrency& concurrency,
          const std::vector<Recipient>& recipients, const PDFProtection& protection,
          const std::filesystem::path& ledgerFile)
        : sources_(sources), recipients_(recipients), protection_(protection),
          perSource_(std::max<std::size_t>(recipients.size(), 1)), folder_(folder),
          settings_(settings), format_(format), imageOptions_(imageOptions),
          pdfCompression_(pdfCompression), pdfWatermark_(pdfWatermark), progress_(progress),
          stop_(stop), today_(todayIsoDate()), stampers_(recipients.empty() ? 0 : sources.size()),
          outcomes_(sources.size() * perSource_), fractions_(outcomes_.size(), 0.0),
          jobs_(jobCount(concurrency, outcomes_.size())),
          scheduler_(estimates(sources, format, imageOptions, perSource_), jobs_,
                     concurrency.memoryBudget ? concurrency.memoryBudget : defaultMemoryBudget()),
          facts_(recipients.empty() ? 0 : sources.size()) {
        // Copies for recipients are recorded and marked; a record that cannot be opened
        // fails each of them with its message.
        if (!recipients.empty()) {
            try {
                ledger_ = std::make_unique<CopyLedger>(
                    ledgerFile.empty() ? CopyLedger::defaultLocation() : ledgerFile);
            } catch (...) {
                ledgerFailure_ = Failure::capture(std::current_exception()).message();
            }
        }
    }

    BatchExportResult run() {
        {
            // The calling thread works too; the others join before the threads vector goes.
            std::vector<std::jthread> helpers;
            for (unsigned helper = 1; helper < jobs_; ++helper)
                helpers.emplace_back([this] { work(); });
            work();
        }
        // Sources that never started (a stop was requested) mean the batch was cancelled.
        if (written_ < outcomes_.size())
            result_.cancelled = true;
        return std::move(result_);
    }

private:
    static unsigned jobCount(const BatchConcurrency& concurrency, std::size_t copies) {
        unsigned jobs =
            concurrency.jobs ? concurrency.jobs : std::max(1u, std::thread::hardware_concurrency());
        return static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(copies, 1)));
    }

    // What became of one source, kept until its turn to be written.
    struct Outcome {
        enum class State { pending, made, failed, cancelled };
        State state = State::pending;
        ProducedFile file;
        std::string extension;
        std::string failure;
        bool isProtected = false;
        std::string generatedPassword;
        std::optional<CopyRecord> record; // with recipients: the copy's record, but its path
    };

    // What the records of one source's copies share, found once by its first copy.
    struct SourceFacts {
        std::once_flag found;
        std::int64_t size = 0;
        std::string digest;
        std::exception_ptr failure;
    };

    static std::vector<std::uint64_t> estimates(const std::vector<SourceDocument>& sources,
                                                ImageFormat format,
                                                const ImageExportOptions& imageOptions,
                                                std::size_t perSource) {
        std::vector<std::uint64_t> bytes;
        bytes.reserve(sources.size() * perSource);
        for (const SourceDocument& source : sources) {
            ImageFormat written = format;
            try {
                written = imageOptions.outputFormat(format, source);
            } catch (...) {
                // The source fails when it runs; the requested format serves for the estimate.
            }
            bytes.insert(bytes.end(), perSource, estimatedPeakBytes(source, written));
        }
        return bytes;
    }

    void work() {
        while (std::optional<std::size_t> index = scheduler_.start(stop_)) {
            Outcome outcome = make(*index);
            scheduler_.hold(*index, outcome.file.bytes().size());
            {
                std::lock_guard lock(mutex_);
                outcomes_[*index] = std::move(outcome);
            }
            writeReady();
        }
    }

    const SourceDocument& sourceOf(std::size_t index) const { return sources_[index / perSource_]; }
    // The recipient of copy `index`; empty without recipients.
    const Recipient& recipientOf(std::size_t index) const {
        static const Recipient nobody;
        return recipients_.empty() ? nobody : recipients_[index % perSource_];
    }
    // The start of a failure line: the file's name, and the recipient when there are some.
    std::string failureHeading(std::size_t index) const {
        const std::string recipient = recipientOf(index).name;
        return sourceOf(index).name() + (recipient.empty() ? "" : " → " + recipient) + "：";
    }

    // The bytes of copy `index`, or why there are none.
    Outcome make(std::size_t index) {
        const SourceDocument& source = sourceOf(index);
        Outcome outcome;
        try {
            ImageFormat written = imageOptions_.outputFormat(format_, source);
            outcome.extension = fileExtension(written, source);
            if (!settings_.isValid())
                throw WatermarkException(WatermarkError::invalidSettings);
            const Recipient& recipient = recipientOf(index);
            std::optional<PDFEncryption> encryption;
            if (protection_.enabled && source.isPDF)
                encryption = copyEncryption(protection_, recipient.password);
            throwIfCancelled(stop_);
            std::shared_ptr<const PictureMark> pictureMark;
            std::string documentId;
            std::optional<PageMark> pageMark;
            if (!recipients_.empty()) {
                outcome.record = newRecord(index, written);
                if (source.isPDF) {
                    documentId = ledger_->markKey(outcome.record->copyId, "pdf-id").substr(0, 16);
                    pageMark = PageMark{ledger_->markKey(outcome.record->copyId, "page-mark")};
                } else
                    pictureMark = std::make_shared<const PictureMark>(
                        PictureMark::fromKey(ledger_->markKey(outcome.record->copyId, "picture")));
                outcome.record->documentId = hexText(documentId);
            }
            // The source's size and digest are found while the copy is made, and a picture's
            // fingerprint is measured as its pixels pass: for the one copy of a large picture,
            // reading the file again for them would add a quarter to its time.
            std::future<const SourceFacts*> facts;
            if (outcome.record)
                facts =
                    std::async(std::launch::async, [this, index] { return &sourceFacts(index); });
            outcome.file = produceBytes(
                source, settings_,
                copyFieldValues(source, {recipient.name, today_, recipient.email, {}}), format_,
                imageOptions_, pdfCompression_,
                [&](double pageFraction) { advance(index, pageFraction); },
                [&] { advance(index, 1.0); }, stop_, pdfWatermark_,
                stampers_.empty() ? nullptr : &stampers_[index / perSource_], pictureMark,
                documentId, encryption ? &*encryption : nullptr, pageMark ? &*pageMark : nullptr);
            throwIfCancelled(stop_);
            if (outcome.record) {
                const SourceFacts& found = *facts.get();
                if (found.failure)
                    std::rethrow_exception(found.failure);
                outcome.record->sourceSize = found.size;
                outcome.record->sourceSha256 = found.digest;
                outcome.record->fingerprint = std::move(outcome.file.fingerprint);
                if (!source.isPDF && outcome.record->fingerprint.empty())
                    outcome.record->fingerprint =
                        picturePipeline().copyFingerprint(source, markLayout(source), stop_);
                const std::string_view bytes = outcome.file.bytes();
                outcome.record->copySize = static_cast<std::int64_t>(bytes.size());
                outcome.record->copySha256 = hexText(sha256(bytes));
            }
            outcome.state = Outcome::State::made;
            outcome.isProtected = encryption.has_value();
            if (encryption && protection_.openPassword == OpenPasswordSource::generated) {
                if (outcome.record)
                    outcome.record->openPassword = encryption->openPassword;
                outcome.generatedPassword = std::move(encryption->openPassword);
            }
        } catch (...) {
            Failure failure = Failure::capture(std::current_exception());
            outcome.file = {};
            outcome.record.reset();
            if (failure.isCancellation()) {
                outcome.state = Outcome::State::cancelled;
            } else {
                outcome.state = Outcome::State::failed;
                outcome.failure = failureHeading(index) + failure.message();
            }
        }
        return outcome;
    }

    // Names and writes the sources whose turn has come, one thread at a time: a thread that
    // finds another writing leaves its outcome to it, and the writer looks again for the
    // next one before it stops.
    void writeReady() {
        std::unique_lock lock(mutex_);
        if (writing_)
            return;
        writing_ = true;
        while (written_ < outcomes_.size() &&
               outcomes_[written_].state != Outcome::State::pending) {
            const std::size_t index = written_;
            Outcome outcome = std::move(outcomes_[index]);
            lock.unlock();
            // After a stop nothing more is written: a copy made but not yet written counts as
            // one under way, as it would in a run of one source after the other.
            if (outcome.state == Outcome::State::made && stop_.stop_requested())
                outcome.state = Outcome::State::cancelled;
            std::optional<std::filesystem::path> file;
            std::optional<std::string> failure;
            const std::string copyId = outcome.record ? outcome.record->copyId : std::string();
            if (outcome.state == Outcome::State::made) {
                try {
                    file = write(index, outcome);
                } catch (...) {
                    failure = failureHeading(index) +
                              Failure::capture(std::current_exception()).message();
                }
            } else if (outcome.state == Outcome::State::failed) {
                failure = std::move(outcome.failure);
            }
            outcome.file = {};
            scheduler_.finish(index);
            lock.lock();
            if (file) {
                result_.files.push_back(std::move(*file));
                if (!recipients_.empty()) {
                    result_.recipients.push_back(recipientOf(index).name);
                    result_.copyIds.push_back(copyId);
                }
                if (protection_.enabled) {
                    if (outcome.isProtected)
                        ++result_.protectedCopies;
                    else
                        ++result_.unprotectedPictures;
                    if (protection_.openPassword == OpenPasswordSource::generated)
                        result_.generatedPasswords.push_back(std::move(outcome.generatedPassword));
                }
            }
            if (failure)
                result_.failures.push_back(std::move(*failure));
            if (outcome.state == Outcome::State::cancelled)
                result_.cancelled = true;
            else
                finishedFraction(index);
            ++written_;
        }
        writing_ = false;
    }

    std::filesystem::path write(std::size_t index, Outcome& outcome) {
        const SourceDocument& source = sourceOf(index);
        std::filesystem::path location =
            recipients_.empty()
                ? batchOutputLocation(folder_, source.name(), outcome.extension)
                : recipientOutputLocation(folder_, source.name(), recipientOf(index).name,
                                          outcome.extension);
        checkNotOriginal(source.url, location);
        if (!outcome.record) {
            writeFileAtomically(location, outcome.file.bytes());
            return location;
        }
        // The record first, as pending: a copy is never on disk without it. Completed once
        // the copy is in place; a process killed in between leaves it pending, and the next
        // one to open the record settles it by what is on disk (CopyLedger).
        outcome.record->copyPath = location.string();
        ledger_->addPending(*outcome.record);
        try {
            writeFileAtomically(location, outcome.file.bytes());
        } catch (...) {
            try {
                ledger_->discard(outcome.record->copyId);
            } catch (...) {
                // Left pending: settled when the record is next opened, as after a kill.
            }
            throw;
        }
        try {
            ledger_->complete(outcome.record->copyId);
        } catch (...) {
            // The copy is in place and its record pending: settled as complete later.
        }
        return location;
    }

    // How a copy of picture `source` lays it out: its size and quarter turns.
    MarkLayout markLayout(const SourceDocument& source) const {
        const Size output = imageOptions_.outputSize(source.size);
        return {static_cast<int>(output.width), static_cast<int>(output.height),
                static_cast<int>(imageOptions_.quarterTurns)};
    }

    // The record of copy `index` written as `written`, but the source's facts (sourceFacts),
    // a picture's fingerprint and the copy's path, size and digest; with a fresh copy id.
    // Throws the record's failure.
    CopyRecord newRecord(std::size_t index, ImageFormat written) {
        if (!ledger_)
            throw LedgerError(ledgerFailure_);
        const SourceDocument& source = sourceOf(index);
        const auto [width, height, turns] = markLayout(source);
        CopyRecord record;
        record.copyId = CopyLedger::newCopyId();
        record.recipient = recipientOf(index).name;
        record.sourcePath = source.url.string();
        record.settingsJson = settings_.toJson().value_or("{}");
        nlohmann::json options = {{"extension", fileExtension(written, source)},
                                  {"pdfCompression", static_cast<int>(pdfCompression_)},
                                  {"pdfWatermark", static_cast<int>(pdfWatermark_)}};
        if (!source.isPDF)
            options.update({{"width", width}, {"height", height}, {"quarterTurns", turns}});
        record.optionsJson = options.dump();
        record.kind = source.isPDF ? "pdf" : "picture";
        if (source.isPDF) {
            // The page mark is read by drawing the watermark again as this copy drew it:
            // the fields its text was filled in with are kept beside the settings.
            nlohmann::json mark = {{"scheme", "pdf-identifier"}};
            if (!settings_.logo) {
                const Recipient& recipient = recipientOf(index);
                nlohmann::json pageMark =
                    nlohmann::json::parse(PageMark::parametersJson(settings_.layout));
                pageMark.update({{"email", recipient.email},
                                 {"file", source.url.filename().stem().string()},
                                 {"date", today_}});
                mark["pageMark"] = pageMark;
            }
            record.markJson = mark.dump();
        } else {
            nlohmann::json mark = nlohmann::json::parse(PictureMark{}.parametersJson());
            mark.update({{"width", width}, {"height", height}, {"quarterTurns", turns}});
            record.markJson = mark.dump();
        }
        return record;
    }

    // Finds what the records of source `index`'s copies share (its size and digest), once
    // for all its copies: the first copy's call does the work, later calls wait for it.
    const SourceFacts& sourceFacts(std::size_t index) {
        const SourceDocument& source = sourceOf(index);
        SourceFacts& facts = facts_[index / perSource_];
        std::call_once(facts.found, [&] {
            try {
                facts.size = static_cast<std::int64_t>(std::filesystem::file_size(source.url));
                facts.digest = hexText(sha256OfFile(source.url));
            } catch (...) {
                facts.failure = std::current_exception();
            }
        });
        return facts;
    }

    // Source `index` has come `fraction` of its way.
    void advance(std::size_t index, double fraction) {
        std::lock_guard lock(mutex_);
        fractions_[index] = std::max(fractions_[index], fraction);
        reportProgress();
    }

    void finishedFraction(std::size_t index) {
        fractions_[index] = 1.0;
        ++finished_;
        reportProgress();
    }

    // Under mutex_: the whole batch's fraction, when it has grown. 1 is reported once, when
    // every source is done: the last source's bytes being ready, or the sum's rounding, do
    // not count as the end.
    void reportProgress() {
        if (!progress_)
            return;
        double value = 1.0;
        if (finished_ < fractions_.size()) {
            double sum = 0;
            for (double fraction : fractions_)
                sum += fraction;
            value = sum / static_cast<double>(fractions_.size());
            if (value >= 1.0)
                return;
        }
        if (value > reported_) {
            reported_ = value;
            progress_(value);
        }
    }

    const std::vector<SourceDocument>& sources_;
    const std::vector<Recipient>& recipients_;
    const PDFProtection& protection_;
    const std::size_t perSource_; // copies of each source
    const std::filesystem::path& folder_;
    const WatermarkSettings& settings_;
    const ImageFormat format_;
    const ImageExportOptions& imageOptions_;
    const PDFCompressionMode pdfCompression_;
    const PDFWatermarkMode pdfWatermark_;
    const ProgressCallback& progress_;
    const std::stop_token stop_;
    const std::string today_; // {date} of every copy
    // With recipients, one per source: its copies are stamped from one reading of a PDF.
    std::vector<SharedStamper> stampers_;

    std::mutex mutex_; // guards everything below but the scheduler, which guards itself
    std::vector<Outcome> outcomes_;
    std::vector<double> fractions_;
    double reported_ = 0;
    std::size_t finished_ = 0;
    std::size_t written_ = 0;
    bool writing_ = false;
    BatchExportResult result_;
    const unsigned jobs_; // threads working at once, the calling one included
    BatchScheduler scheduler_;
    // With recipients: the record of copies sent (or why it could not be opened), and
    // what the records of each source share.
    std::unique_ptr<CopyLedger> ledger_;
    std::string ledgerFailure_;
    std::vector<SourceFacts> facts_;
};

} // namespace

BatchExportResult WatermarkEngine::exportBatch(
    const std::vector<SourceDocument>& sources, const std::filesystem::path& folder,
    const WatermarkSettings& settings, ImageFormat format, const ImageExportOptions& imageOptions,
    PDFCompressionMode pdfCompression, const ProgressCallback& progress,
    const std::stop_token& stop, const BatchConcurrency& concurrency, PDFWatermarkMode pdfWatermark,
    const std::vector<std::string>& recipients, const std::filesystem::path& ledgerFile) {
    std::vector<Recipient> named;
    named.reserve(recipients.size());
    for (const std::string& name : recipients)
        named.push_back({name, {}, {}, 0});
    return exportBatch(sources, folder, settings, format, imageOptions, pdfCompression, progress,
                       stop, concurrency, pdfWatermark, named, PDFProtection(), ledgerFile);
}

BatchExportResult WatermarkEngine::exportBatch(
    const std::vector<SourceDocument>& sources, const std::filesystem::path& folder,
    const WatermarkSettings& settings, ImageFormat format, const ImageExportOptions& imageOptions,
    PDFCompressionMode pdfCompression, const ProgressCallback& progress,
    const std::stop_token& stop, const BatchConcurrency& concurrency, PDFWatermarkMode pdfWatermark,
    const std::vector<Recipient>& recipients, const PDFProtection& protection,
    const std::filesystem::path& ledgerFile) {
    if (sources.empty())
        return {};
    Batch batch(sources, folder, settings, format, imageOptions, pdfCompression, pdfWatermark,
                progress, stop, concurrency, recipients, protection, ledgerFile);
    return batch.run();
}

} // namespace quillary
