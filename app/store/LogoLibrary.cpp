#include "app/store/LogoLibrary.h"

#include "app/store/LocalPaths.h"
#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "localization/AtomicFile.h"

#include <QFile>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <system_error>

namespace quillary::app::LogoLibrary {
namespace {

// The file's bytes, refused as a logo would be before anything is decoded: too large when
// it passes the byte limit (also when it grew while it was read), unreadable when it is no
// regular file or cannot be opened.
std::string logoBytes(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw WatermarkException(WatermarkError::unreadableLogo);
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        throw WatermarkException(WatermarkError::unreadableLogo);
    if (size > logoByteLimit)
        throw WatermarkException(WatermarkError::logoTooLarge);
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        throw WatermarkException(WatermarkError::unreadableLogo);
    std::string bytes(static_cast<std::size_t>(logoByteLimit) + 1, '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (stream.bad())
        throw WatermarkException(WatermarkError::unreadableLogo);
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    if (bytes.size() > logoByteLimit)
        throw WatermarkException(WatermarkError::logoTooLarge);
    return bytes;
}

// The logo fitted into previewPixels × previewPixels; empty when it cannot be drawn.
QImage previewOf(const WatermarkLogo& logo) {
    const double fit = previewPixels / std::max(logo.width(), logo.height());
    const int width = std::max(1, static_cast<int>(std::lround(logo.width() * fit)));
    const int height = std::max(1, static_cast<int>(std::lround(logo.height() * fit)));
    const CairoSurface surface = logo.bitmap(width, height);
    if (!surface || cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return {};
    cairo_surface_flush(surface.get());
    // Cairo's ARGB32 is Qt's premultiplied ARGB32: native-endian words 0xAARRGGBB.
    const QImage view(cairo_image_surface_get_data(surface.get()), width, height,
                      cairo_image_surface_get_stride(surface.get()),
                      QImage::Format_ARGB32_Premultiplied);
    return view.copy();
}

} // namespace

std::filesystem::path folder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return std::filesystem::path(QFile::encodeName(data).toStdString()) / "quillary" / "logos";
}

std::filesystem::path newPlace() {
    return folder() / QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

KeptLogo import(const std::filesystem::path& original, const std::filesystem::path& place) {
    const std::string bytes = logoBytes(original);
    // The name as the user reads it: the preferences hold the copy's path as UTF-8.
    const std::filesystem::path copy = place / displayText(original.filename()).toStdString();
    try {
        std::filesystem::create_directories(place);
        writeFileAtomically(copy, bytes);
        return open(copy);
    } catch (...) {
        discardPlace(place);
        throw;
    }
}

KeptLogo importBytes(const std::string& fileName, const std::string& bytes,
                     const std::filesystem::path& place) {
    if (bytes.size() > logoByteLimit)
        throw WatermarkException(WatermarkError::logoTooLarge);
    // Only a plain name: a preset file edited by hand never places a copy elsewhere.
    std::filesystem::path name = std::filesystem::path(fileName).filename();
    if (name.empty() || name == "." || name == "..")
        name = "logo";
    const std::filesystem::path copy = place / name;
    try {
        std::filesystem::create_directories(place);
        writeFileAtomically(copy, bytes);
        return open(copy);
    } catch (...) {
        discardPlace(place);
        throw;
    }
}

KeptLogo open(const std::filesystem::path& copy) {
    KeptLogo kept;
    kept.logo = WatermarkEngine::readLogo(copy);
    kept.copy = copy;
    kept.preview = previewOf(*kept.logo);
    return kept;
}

bool holds(const std::filesystem::path& path) {
    const std::filesystem::path normal = path.lexically_normal();
    return normal.has_filename() && normal.parent_path().has_filename() &&
           normal.parent_path().parent_path() == folder().lexically_normal();
}

void discard(const std::filesystem::path& path) {
    if (holds(path))
        discardPlace(path.lexically_normal().parent_path());
}

void discardPlace(const std::filesystem::path& place) {
    const std::filesystem::path normal = place.lexically_normal();
    if (!normal.has_filename() || normal.parent_path() != folder().lexically_normal())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(normal, ignored);
}

} // namespace quillary::app::LogoLibrary
