// WatermarkEngine::inspect: the gate through which every opened file enters the
// application.

#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/image/PicturePipeline.h"
#include "core/pdf/PdfReader.h"
#include "core/platform/ReadableFile.h"

namespace quillary {
namespace {

bool hasPdfExtension(const std::filesystem::path& url) {
    std::string extension = url.extension().string();
    if (extension.size() != 4)
        return false;
    for (char& character : extension) {
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    }
    return extension == ".pdf";
}

SourceDocument inspectPdf(const std::filesystem::path& url, std::int64_t fileSize) {
    PdfDocument document = PdfDocument::open(url);
    // The lock comes first: nothing of a locked document can be read.
    if (document.isLocked())
        throw WatermarkException(WatermarkError::lockedPDF);
    // A file that export would refuse as damaged never enters the list, as far as reading
    // its pages tells.
    document.requireUndamaged();
    int pages = document.pageCount();
    if (pages < 1)
        throw WatermarkException(WatermarkError::unreadable);
    PdfPageGeometry first;
    try {
        first = document.pageGeometry(0);
    } catch (const WatermarkException&) {
        throw WatermarkException(WatermarkError::unreadable);
    }
    Size size{first.cropBox.width, first.cropBox.height};
    if (first.isQuarterTurned())
        size = {size.height, size.width};
    return {url, true, pages, size, std::nullopt, fileSize};
}

SourceDocument inspectImage(const std::filesystem::path& url, std::int64_t fileSize) {
    ImageHeader header = picturePipeline().readHeader(url);
    if (header.frameCount > 1)
        throw WatermarkException(WatermarkError::animatedImage);
    Size size{static_cast<double>(header.width), static_cast<double>(header.height)};
    // Orientations 5 to 8 store the picture turned by a quarter turn.
    if (header.orientation && *header.orientation >= 5 && *header.orientation <= 8)
        size = {size.height, size.width};
    return {url, false, 1, size, header.mimeType, fileSize};
}

} // namespace

SourceDocument WatermarkEngine::inspect(const std::filesystem::path& url) {
    if (url.empty() || !url.is_absolute())
        throw WatermarkException(WatermarkError::unreadable);
    std::int64_t fileSize = fileSizeOrZero(url);
    // Only the name decides the branch: a PDF named .png is tried as a picture (and refused),
    // a picture named .pdf is tried as a PDF (and refused).
    if (hasPdfExtension(url))
        return inspectPdf(url, fileSize);
    return inspectImage(url, fileSize);
}

} // namespace quillary
