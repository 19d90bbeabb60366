#include "core/engine/BatchScheduler.h"
#include "core/engine/OutputNaming.h"
#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/image/PicturePipeline.h"
#include "core/pdf/PDFOptimizer.h"
#include "core/pdf/StampPages.h"
#include "core/platform/FileIdentity.h"
#include "localization/AtomicFile.h"

#include <algorithm>
#include <mutex>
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

    std::string_view bytes() const { return pdf.empty() ? std::string_view(image) : pdf.view(); }
};

// `pageProgress` hears each page of a PDF; `imageReady` is told once a picture's bytes exist.
ProducedFile produceBytes(const SourceDocument& source, const WatermarkSettings& settings,
                          ImageFormat format, const ImageExportOptions& imageOptions,
                          PDFCompressionMode pdfCompression, const ProgressCallback& pageProgress,
                          const std::function<void()>& imageReady, const std::stop_token& stop,
                          PDFWatermarkMode pdfWatermark) {
    if (source.isPDF) {
        PDFBytes stamped = stampPDF(source, settings, pageProgress, stop, pdfWatermark);
        if (pdfCompression == PDFCompressionMode::lossless)
            stamped = optimizePDF(std::move(stamped), stop);
        return {std::move(stamped), {}};
    }
    EncodedImage image = picturePipeline().render(source, settings, format, imageOptions, stop);
    imageReady();
    return {{}, std::move(image.data)};
}

} // namespace

void WatermarkEngine::exportFile(const SourceDocument& source,
                                 const std::filesystem::path& destination,
                                 const WatermarkSettings& settings, ImageFormat format,
                                 const ImageExportOptions& imageOptions,
                                 PDFCompressionMode pdfCompression,
                                 const ProgressCallback& progress, const std::stop_token& stop,
                                 PDFWatermarkMode pdfWatermark) {
    if (!settings.isValid())
        throw WatermarkException(WatermarkError::invalidSettings);
    checkNotOriginal(source.url, destination);
    throwIfCancelled(stop);
    ProducedFile file = produceBytes(
        source, settings, format, imageOptions, pdfCompression,
        [&](double fraction) { report(progress, fraction); }, [&] { report(progress, 1.0); }, stop,
        pdfWatermark);
    throwIfCancelled(stop);
    writeFileAtomically(destination, file.bytes());
}

namespace {

// One batch: sources are made on worker threads as the scheduler lets them start, and
// written in their order by whichever thread finds the next one ready.
class Batch {
public:
    Batch(const std::vector<SourceDocument>& sources, const std::filesystem::path& folder,
          const WatermarkSettings& settings, ImageFormat format,
          const ImageExportOptions& imageOptions, PDFCompressionMode pdfCompression,
          PDFWatermarkMode pdfWatermark, const ProgressCallback& progress,
          const std::stop_token& stop, const BatchConcurrency& concurrency)
        : sources_(sources), folder_(folder), settings_(settings), format_(format),
          imageOptions_(imageOptions), pdfCompression_(pdfCompression), pdfWatermark_(pdfWatermark),
          progress_(progress), stop_(stop), outcomes_(sources.size()),
          fractions_(sources.size(), 0.0),
          scheduler_(estimates(sources, format, imageOptions), jobCount(concurrency, sources),
                     concurrency.memoryBudget ? concurrency.memoryBudget : defaultMemoryBudget()) {}

    BatchExportResult run(unsigned jobs) {
        {
            // The calling thread works too; the others join before the threads vector goes.
            std::vector<std::jthread> helpers;
            for (unsigned helper = 1; helper < jobs; ++helper)
                helpers.emplace_back([this] { work(); });
            work();
        }
        // Sources that never started (a stop was requested) mean the batch was cancelled.
        if (written_ < sources_.size())
            result_.cancelled = true;
        return std::move(result_);
    }

    static unsigned jobCount(const BatchConcurrency& concurrency,
                             const std::vector<SourceDocument>& sources) {
        unsigned jobs =
            concurrency.jobs ? concurrency.jobs : std::max(1u, std::thread::hardware_concurrency());
        return static_cast<unsigned>(
            std::min<std::size_t>(jobs, std::max<std::size_t>(sources.size(), 1)));
    }

private:
    // What became of one source, kept until its turn to be written.
    struct Outcome {
        enum class State { pending, made, failed, cancelled };
        State state = State::pending;
        ProducedFile file;
        std::string extension;
        std::string failure;
    };

    static std::vector<std::uint64_t> estimates(const std::vector<SourceDocument>& sources,
                                                ImageFormat format,
                                                const ImageExportOptions& imageOptions) {
        std::vector<std::uint64_t> bytes;
        bytes.reserve(sources.size());
        for (const SourceDocument& source : sources) {
            ImageFormat written = format;
            try {
                written = imageOptions.outputFormat(format, source);
            } catch (...) {
                // The source fails when it runs; the requested format serves for the estimate.
            }
            bytes.push_back(estimatedPeakBytes(source, written));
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

    // The bytes of source `index`, or why there are none.
    Outcome make(std::size_t index) {
        const SourceDocument& source = sources_[index];
        Outcome outcome;
        try {
            ImageFormat written = imageOptions_.outputFormat(format_, source);
            outcome.extension = fileExtension(written, source);
            if (!settings_.isValid())
                throw WatermarkException(WatermarkError::invalidSettings);
            throwIfCancelled(stop_);
            outcome.file = produceBytes(
                source, settings_, format_, imageOptions_, pdfCompression_,
                [&](double pageFraction) { advance(index, pageFraction); },
                [&] { advance(index, 1.0); }, stop_, pdfWatermark_);
            throwIfCancelled(stop_);
            outcome.state = Outcome::State::made;
        } catch (...) {
            Failure failure = Failure::capture(std::current_exception());
            outcome.file = {};
            if (failure.isCancellation()) {
                outcome.state = Outcome::State::cancelled;
            } else {
                outcome.state = Outcome::State::failed;
                outcome.failure = source.name() + "：" + failure.message();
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
            if (outcome.state == Outcome::State::made) {
                try {
                    file = write(sources_[index], outcome);
                } catch (...) {
                    failure = sources_[index].name() + "：" +
                              Failure::capture(std::current_exception()).message();
                }
            } else if (outcome.state == Outcome::State::failed) {
                failure = std::move(outcome.failure);
            }
            outcome.file = {};
            scheduler_.finish(index);
            lock.lock();
            if (file)
                result_.files.push_back(std::move(*file));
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

    std::filesystem::path write(const SourceDocument& source, const Outcome& outcome) {
        std::filesystem::path location =
            batchOutputLocation(folder_, source.name(), outcome.extension);
        checkNotOriginal(source.url, location);
        writeFileAtomically(location, outcome.file.bytes());
        return location;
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
    const std::filesystem::path& folder_;
    const WatermarkSettings& settings_;
    const ImageFormat format_;
    const ImageExportOptions& imageOptions_;
    const PDFCompressionMode pdfCompression_;
    const PDFWatermarkMode pdfWatermark_;
    const ProgressCallback& progress_;
    const std::stop_token stop_;

    std::mutex mutex_; // guards everything below but the scheduler, which guards itself
    std::vector<Outcome> outcomes_;
    std::vector<double> fractions_;
    double reported_ = 0;
    std::size_t finished_ = 0;
    std::size_t written_ = 0;
    bool writing_ = false;
    BatchExportResult result_;
    BatchScheduler scheduler_;
};

} // namespace

BatchExportResult
WatermarkEngine::exportBatch(const std::vector<SourceDocument>& sources,
                             const std::filesystem::path& folder, const WatermarkSettings& settings,
                             ImageFormat format, const ImageExportOptions& imageOptions,
                             PDFCompressionMode pdfCompression, const ProgressCallback& progress,
                             const std::stop_token& stop, const BatchConcurrency& concurrency,
                             PDFWatermarkMode pdfWatermark) {
    if (sources.empty())
        return {};
    Batch batch(sources, folder, settings, format, imageOptions, pdfCompression, pdfWatermark,
                progress, stop, concurrency);
    return batch.run(Batch::jobCount(concurrency, sources));
}

} // namespace quillary
