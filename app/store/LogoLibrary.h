#pragma once

#include "core/painting/WatermarkLogo.h"

#include <QImage>
#include <filesystem>
#include <memory>
#include <string>

namespace quillary::app {

/// A logo as the store keeps it: the decoded picture, the application's own copy of its
/// file and a small picture of it for the panel.
struct KeptLogo {
    std::shared_ptr<const WatermarkLogo> logo;
    std::filesystem::path copy;
    QImage preview;
};

/// The copies of the logos the user chose, kept in the application's data folder
/// (`$XDG_DATA_HOME/quillary/logos`, by default `~/.local/share/quillary/logos`), so that a
/// watermark keeps its logo when the original file moves or goes.
///
/// Each copy lies in a folder of its own named by a random UUID and keeps the original's
/// file name (bytes that are not UTF-8 replaced by U+FFFD): two logos with the same name
/// never meet, and the name can be shown as it was.
/// Every function here may be slow (a logo is read and decoded) and runs on any thread.
namespace LogoLibrary {

/// The folder of the copies, read from the environment at every call.
std::filesystem::path folder();

/// The longer side of KeptLogo::preview, in pixels.
inline constexpr int previewPixels = 256;

/// A new place for a copy: a folder under folder() named by a random UUID, not made yet.
std::filesystem::path newPlace();

/// Copies the file at `original` into `place` (a folder newPlace() gave; the copy keeps the
/// original's name and is written atomically) and reads the logo from the copy, so that
/// what is drawn is exactly what is kept.
///
/// Throws, leaving nothing behind in the library: WatermarkException with `logoTooLarge`
/// for a file larger than logoByteLimit (told before it is copied), with `unreadableLogo`
/// when the file cannot be read, and what WatermarkEngine::readLogo throws; std::system_error when
/// the copy cannot be written.
KeptLogo import(const std::filesystem::path& original, const std::filesystem::path& place);

/// Writes `bytes`, a logo file named `fileName` (its last component only; "logo" when that
/// is empty), into `place` and reads the logo from the copy, as import() does with a file:
/// a logo kept in a preset. Throws what import() throws.
KeptLogo importBytes(const std::string& fileName, const std::string& bytes,
                     const std::filesystem::path& place);
/// Reads a copy the library made before. Throws what WatermarkEngine::readLogo throws.
KeptLogo open(const std::filesystem::path& copy);

/// True when `path` is a copy's place in the library: a file two levels under folder().
bool holds(const std::filesystem::path& path);

/// Deletes the copy at `path` with its place. Nothing happens for a path the library does
/// not hold (a preferences file edited by hand never deletes the user's files), and
/// failures are ignored: a copy left behind only takes space.
void discard(const std::filesystem::path& path);

/// Deletes a place newPlace() gave and whatever is in it; nothing for another folder.
void discardPlace(const std::filesystem::path& place);

} // namespace LogoLibrary

} // namespace quillary::app
