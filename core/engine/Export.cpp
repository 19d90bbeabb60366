#include "core/engine/OutputNaming.h"
#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/image/PicturePipeline.h"
#include "core/pdf/PDFOptimizer.h"
#include "core/pdf/StampPages.h"
#include "core/platform/FileIdentity.h"
#include "localization/AtomicFile.h"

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

BatchExportResult
WatermarkEngine::exportBatch(const std::vector<SourceDocument>& sources,
                             const std::filesystem::path& folder, const WatermarkSettings& settings,
                             ImageFormat format, const ImageExportOptions& imageOptions,
                             PDFCompressionMode pdfCompression, const ProgressCallback& progress,
                             const std::stop_token& stop, PDFWatermarkMode pdfWatermark) {
    BatchExportResult result;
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
                batchOutputLocation(folder, source.name(), fileExtension(written, source));
            if (!settings.isValid())
                throw WatermarkException(WatermarkError::invalidSettings);
            checkNotOriginal(source.url, location);
            throwIfCancelled(stop);
            ProducedFile file = produceBytes(
                source, settings, format, imageOptions, pdfCompression,
                [&](double pageFraction) {
                    report(progress, (static_cast<double>(index) + pageFraction) / count);
                },
                [&] { report(progress, done); }, stop, pdfWatermark);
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
