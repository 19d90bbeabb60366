#include "core/engine/CopyFields.h"
#include "core/engine/OutputNaming.h"
#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/image/PicturePipeline.h"
#include "core/pdf/PDFOptimizer.h"
#include "core/pdf/StampPages.h"
#include "core/platform/FileIdentity.h"
#include "localization/AtomicFile.h"

#include <optional>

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
// A PDF is stamped by `stamper` when the caller has one open for it, else read here.
ProducedFile produceBytes(const SourceDocument& source, const WatermarkSettings& settings,
                          const FieldValues& fields, ImageFormat format,
                          const ImageExportOptions& imageOptions, PDFCompressionMode pdfCompression,
                          const ProgressCallback& pageProgress,
                          const std::function<void()>& imageReady, const std::stop_token& stop,
                          PdfStamper* stamper = nullptr) {
    if (source.isPDF) {
        PDFBytes stamped = stamper != nullptr
                               ? stamper->stamp(settings, fields, pageProgress, stop)
                               : stampPDF(source, settings, pageProgress, stop, fields);
        if (pdfCompression == PDFCompressionMode::lossless)
            stamped = optimizePDF(std::move(stamped), stop);
        return {std::move(stamped), {}};
    }
    EncodedImage image =
        picturePipeline().render(source, filledIn(settings, fields), format, imageOptions, stop);
    imageReady();
    return {{}, std::move(image.data)};
}

// exportBatch with recipients: every source once per recipient, copy after copy.
BatchExportResult exportForRecipients(const std::vector<SourceDocument>& sources,
                                      const std::filesystem::path& folder,
                                      const WatermarkSettings& settings, ImageFormat format,
                                      const ImageExportOptions& imageOptions,
                                      PDFCompressionMode pdfCompression,
                                      const ProgressCallback& progress, const std::stop_token& stop,
                                      const std::vector<std::string>& recipients) {
    BatchExportResult result;
    const std::string today = todayIsoDate();
    const double count = static_cast<double>(sources.size() * recipients.size());
    std::size_t copyIndex = 0;
    for (const SourceDocument& source : sources) {
        // One reading of a PDF serves all its copies. It is opened by the first copy that
        // needs it; when opening fails, that copy fails and the next one tries again.
        std::optional<PdfStamper> stamper;
        for (const std::string& recipient : recipients) {
            if (stop.stop_requested()) {
                result.cancelled = true;
                return result;
            }
            const double index = static_cast<double>(copyIndex++);
            const double done = (index + 1) / count;
            try {
                ImageFormat written = imageOptions.outputFormat(format, source);
                std::filesystem::path location = recipientOutputLocation(
                    folder, source.name(), recipient, fileExtension(written, source), stop);
                if (!settings.isValid())
                    throw WatermarkException(WatermarkError::invalidSettings);
                checkNotOriginal(source.url, location);
                throwIfCancelled(stop);
                if (source.isPDF && !stamper)
                    stamper.emplace(source, stop);
                const FieldValues fields = copyFieldValues(source, {recipient, today});
                ProducedFile file = produceBytes(
                    source, settings, fields, format, imageOptions, pdfCompression,
                    [&](double pageFraction) { report(progress, (index + pageFraction) / count); },
                    [&] { report(progress, done); }, stop, stamper ? &*stamper : nullptr);
                throwIfCancelled(stop);
                writeFileAtomically(location, file.bytes());
                result.files.push_back(std::move(location));
                result.recipients.push_back(recipient);
            } catch (...) {
                Failure failure = Failure::capture(std::current_exception());
                if (failure.isCancellation()) {
                    result.cancelled = true;
                    return result;
                }
                result.failures.push_back(source.name() + " → " + recipient + "：" +
                                          failure.message());
            }
            report(progress, done);
        }
    }
    return result;
}

} // namespace

void WatermarkEngine::exportFile(const SourceDocument& source,
                                 const std::filesystem::path& destination,
                                 const WatermarkSettings& settings, ImageFormat format,
                                 const ImageExportOptions& imageOptions,
                                 PDFCompressionMode pdfCompression,
                                 const ProgressCallback& progress, const std::stop_token& stop,
                                 const CopyContext& copy) {
    if (!settings.isValid())
        throw WatermarkException(WatermarkError::invalidSettings);
    checkNotOriginal(source.url, destination);
    throwIfCancelled(stop);
    ProducedFile file = produceBytes(
        source, settings, copyFieldValues(source, copy), format, imageOptions, pdfCompression,
        [&](double fraction) { report(progress, fraction); }, [&] { report(progress, 1.0); }, stop);
    throwIfCancelled(stop);
    writeFileAtomically(destination, file.bytes());
}

BatchExportResult WatermarkEngine::exportBatch(
    const std::vector<SourceDocument>& sources, const std::filesystem::path& folder,
    const WatermarkSettings& settings, ImageFormat format, const ImageExportOptions& imageOptions,
    PDFCompressionMode pdfCompression, const ProgressCallback& progress,
    const std::stop_token& stop, const std::vector<std::string>& recipients) {
    if (!recipients.empty())
        return exportForRecipients(sources, folder, settings, format, imageOptions, pdfCompression,
                                   progress, stop, recipients);
    BatchExportResult result;
    const std::string today = todayIsoDate();
    const double count = static_cast<double>(sources.size());
    for (size_t index = 0; index < sources.size(); ++index) {
        if (stop.stop_requested()) {
            result.cancelled = true;
            break;
        }
        const SourceDocument& source = sources[index];
        const double done = static_cast<double>(index + 1) / count;
        try {
            ImageFormat written = imageOptions.outputFormat(format, source);
            std::filesystem::path location =
                batchOutputLocation(folder, source.name(), fileExtension(written, source), stop);
            if (!settings.isValid())
                throw WatermarkException(WatermarkError::invalidSettings);
            checkNotOriginal(source.url, location);
            throwIfCancelled(stop);
            ProducedFile file = produceBytes(
                source, settings, copyFieldValues(source, {{}, today}), format, imageOptions,
                pdfCompression,
                [&](double pageFraction) {
                    report(progress, (static_cast<double>(index) + pageFraction) / count);
                },
                [&] { report(progress, done); }, stop);
            throwIfCancelled(stop);
            writeFileAtomically(location, file.bytes());
            result.files.push_back(std::move(location));
        } catch (...) {
            Failure failure = Failure::capture(std::current_exception());
            if (failure.isCancellation()) {
                result.cancelled = true;
                break;
            }
            result.failures.push_back(source.name() + "：" + failure.message());
        }
        report(progress, done);
    }
    return result;
}

} // namespace quillary
