// WatermarkEngine::prepareImage and writePreparedImage: the live preparation's finished
// export, computed once and written without computing it again.

#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/image/PicturePipeline.h"
#include "core/platform/FileIdentity.h"
#include "localization/AtomicFile.h"

namespace quillary {

PreparedImage WatermarkEngine::prepareImage(const SourceDocument& source,
                                            const WatermarkSettings& settings, ImageFormat format,
                                            const ImageExportOptions& imageOptions,
                                            const std::stop_token& stop) {
    EncodedImage encoded = picturePipeline().render(source, settings, format, imageOptions, stop);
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
