/*
 * Translates the chosen output format into a MIME type, a file extension and the question of
 * whether a quality setting applies. contentType makes the central decision from the format and
 * the source, and asks the picture pipeline whether the type can be written; fileExtension and
 * supportsQuality build on its answer. The first lets its exception through, the second turns it
 * into false. PDF sources skip the format and the encoder check altogether.
 */
#include "core/image/ImageFormat.h"

#include "core/errors/Failure.h"
#include "core/image/PicturePipeline.h"

#include <algorithm>

namespace quillary {
namespace {

constexpr std::string_view pdfType = "application/pdf";

// The views point at string literals, so those handed out by the lookups below stay valid for the
// whole run.
struct TypeExtension {
    std::string_view extension;
    std::string_view mimeType;
};

// File-name extensions and the type each names. The first extension listed for a type is
// its usual one.
constexpr std::array<TypeExtension, 16> extensions{{
    {"png", "image/png"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"jpe", "image/jpeg"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
    {"tiff", "image/tiff"},
    {"tif", "image/tiff"},
    {"bmp", "image/bmp"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"jp2", "image/jp2"},
    {"avif", "image/avif"},
    {"jxl", "image/jxl"},
    {"pdf", "application/pdf"},
    {"hif", "image/heif"},
}};

// Compares exactly, so the caller must pass lower case without the dot, as lowercaseExtension
// returns it.
std::optional<std::string_view> typeForExtension(std::string_view extension) {
    for (const auto& entry : extensions) {
        if (entry.extension == extension)
            return entry.mimeType;
    }
    return std::nullopt;
}

// The first match wins, which makes the table's order significant: image/heif yields "heif", not
// "hif".
std::optional<std::string_view> usualExtension(std::string_view mimeType) {
    for (const auto& entry : extensions) {
        if (entry.mimeType == mimeType)
            return entry.extension;
    }
    return std::nullopt;
}

// Only A to Z are changed, independent of the locale; bytes of non-ASCII characters stay as they
// are. A name without an extension gives an empty string.
std::string lowercaseExtension(const std::filesystem::path& url) {
    std::string extension = url.extension().string();
    if (!extension.empty())
        extension.erase(0, 1); // the dot
    std::transform(extension.begin(), extension.end(), extension.begin(), [](char character) {
        return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                    : character;
    });
    return extension;
}

} // namespace

std::string_view rawValue(ImageFormat format) {
    switch (format) {
    case ImageFormat::original:
        return "保持原格式";
    case ImageFormat::png:
        return "PNG";
    case ImageFormat::jpeg:
        return "JPEG";
    case ImageFormat::heic:
        return "HEIC";
    case ImageFormat::tiff:
        return "TIFF";
    case ImageFormat::bmp:
        return "BMP";
    case ImageFormat::gif:
        return "GIF（静态）";
    }
    return {};
}

// The match is exact, so "png" in lower case finds nothing.
std::optional<ImageFormat> imageFormatFromRawValue(std::string_view raw) {
    for (ImageFormat format : allImageFormats) {
        if (rawValue(format) == raw)
            return format;
    }
    return std::nullopt;
}

std::optional<std::string_view> typeIdentifier(ImageFormat format) {
    switch (format) {
    case ImageFormat::original:
        return std::nullopt;
    case ImageFormat::png:
        return "image/png";
    case ImageFormat::jpeg:
        return "image/jpeg";
    case ImageFormat::heic:
        return "image/heic";
    case ImageFormat::tiff:
        return "image/tiff";
    case ImageFormat::bmp:
        return "image/bmp";
    case ImageFormat::gif:
        return "image/gif";
    }
    return std::nullopt;
}

std::vector<ImageFormat> availableImageFormats() {
    std::vector<ImageFormat> formats;
    for (ImageFormat format : allImageFormats) {
        auto type = typeIdentifier(format);
        // The test for a missing type comes first: it admits `original` and keeps the dereference
        // from touching an empty optional.
        if (!type || picturePipeline().canWrite(*type))
            formats.push_back(format);
    }
    return formats;
}

std::string contentType(ImageFormat format, const SourceDocument& source) {
    // Returns before the encoder check, so a PDF source does not depend on any picture encoder.
    if (source.isPDF)
        return std::string(pdfType);
    std::optional<std::string> type;
    if (auto identifier = typeIdentifier(format))
        type = std::string(*identifier);
    else
        type = source.imageType;
    // The type can be missing only for `original`, when the source has no imageType.
    if (!type || !picturePipeline().canWrite(*type))
        throw WatermarkException(WatermarkError::unsupportedOutput);
    return *type;
}

std::string fileExtension(ImageFormat format, const SourceDocument& source) {
    std::string type = contentType(format, source);
    std::string extension = lowercaseExtension(source.url);
    // The extension must agree with the real type: a JPEG named photo.png gets "jpg", and an
    // image/heic source named photo.hif gets "heic", because "hif" stands for image/heif in the
    // table.
    if (format == ImageFormat::original && typeForExtension(extension) == type)
        return extension;
    // Without this case the table would give "jpeg", its first entry for the type.
    if (type == "image/jpeg")
        return "jpg";
    return std::string(usualExtension(type).value_or("png"));
}

// Asks about the type really written, so `original` follows the source's type, and a PDF source
// gives false whatever the format.
bool supportsQuality(ImageFormat format, const SourceDocument& source) {
    try {
        std::string type = contentType(format, source);
        return type == "image/jpeg" || type == "image/heic" || type == "image/heif" ||
               type == "image/jp2";
    } catch (const WatermarkException&) {
        return false;
    }
}

} // namespace quillary
