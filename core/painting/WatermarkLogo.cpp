/*
 * Turns a picture file into a decoded logo in two steps, a bounded read of the bytes and a decode
 * by the picture pipeline, so that bytes already in memory can enter at the second step. Both
 * steps check the size limit, since the second one also takes bytes that the first never saw.
 */
#include "core/painting/WatermarkLogo.h"

#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/image/PicturePipeline.h"
#include "core/platform/ReadableFile.h"

#include <string>

namespace quillary {

std::string readWatermarkLogoFile(const std::filesystem::path& path) {
    std::string bytes;
    // A std::bad_alloc from the resize matches neither handler and reaches the caller as it is.
    try {
        const FileDescriptor file = openRegularFile(std::filesystem::absolute(path));
        // One byte more than the limit tells a file that is too large without reading it all.
        bytes.resize(logoByteLimit + 1);
        bytes.resize(readFully(file.get(), bytes.data(), bytes.size(), path));
    } catch (const WatermarkException&) {
        throw WatermarkException(WatermarkError::unreadableLogo);
    } catch (const std::system_error&) { // filesystem_error included
        throw WatermarkException(WatermarkError::unreadableLogo);
    }
    // Tested outside the try block, whose handler would turn logoTooLarge into unreadableLogo.
    if (bytes.size() > logoByteLimit)
        throw WatermarkException(WatermarkError::logoTooLarge);
    return bytes;
}

std::shared_ptr<const WatermarkLogo> decodeWatermarkLogo(std::string bytes) {
    if (bytes.size() > logoByteLimit)
        throw WatermarkException(WatermarkError::logoTooLarge);
    return picturePipeline().readLogo(std::move(bytes));
}

std::shared_ptr<const WatermarkLogo> readWatermarkLogo(const std::filesystem::path& path) {
    return decodeWatermarkLogo(readWatermarkLogoFile(path));
}

std::shared_ptr<const WatermarkLogo> WatermarkEngine::readLogo(const std::filesystem::path& path) {
    return readWatermarkLogo(path);
}

} // namespace quillary
