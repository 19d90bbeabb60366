// WatermarkEngine::prepareImage and writePreparedImage: the live preparation's finished
// export, computed once and written without computing it again.

#include "core/engine/CopyFields.h"
#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/image/PicturePipeline.h"
#include "core/platform/FileIdentity.h"
#include "localization/AtomicFile.h"

namespace quillary {

PreparedImage WatermarkEngine::prepareImage(const SourceDocument& source,
                                            const WatermarkSettings& settings, ImageFormat format,
                                            const ImageExportOptions& imageOptions,
                                            const std::stop_token& stop, const CopyContext& copy) {
    // Validity is judged on the text as typed; the picture shows it filled in. A PDF is
    // refused by the picture code first, as ever.
    if (!source.isPDF && !settings.isValid())
        throw WatermarkException(WatermarkError::invalidSettings);
    EncodedImage encoded = picturePipeline().render(
        source, filledIn(settings, copyFieldValues(source, copy)), format, imageOptions, stop);
    return PreparedImage(std::move(encoded.data), encoded.size);
}

void WatermarkEngine::writePreparedImage(const PreparedImage& prepared,
                                         const SourceDocument& source,
                                         const std::filesystem::path& destination,
                                         const std::stop_token& stop) {
    checkNotOriginal(source.url, destination);
    throwIfCancelled(stop);
    writeFileAtomically(destination, prepared.data());
}

} // namespace quillary
