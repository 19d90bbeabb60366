#pragma once

// Local file names between the file system, Qt and the engine, kept as bytes.
//
// A Linux file name is a string of bytes, often but not always UTF-8 (archives and disks
// written by older systems hold Latin-1 names such as "caf\xe9.jpg"). Qt's own conversions
// are lossy for such names: QFile::decodeName, QCoreApplication::arguments() and
// QUrl::toLocalFile() turn every byte that is not valid UTF-8 into U+FFFD, and
// QUrl::fromLocalFile() then encodes that character, so the file can no longer be found.
// Here a file: URL carries the name's own bytes in its percent-encoding ("caf%E9.jpg"), which
// is also the form desktop file dialogs, drops and D-Bus callers use; what is shown to the
// user is a readable form only, never turned back into a name.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <filesystem>

namespace quillary::app {

/// The file: URL of a local path, its percent-encoding holding the path's bytes. For a path
/// that is valid UTF-8 this equals QUrl::fromLocalFile() of the decoded path. An empty path
/// gives an empty URL.
QUrl fileUrl(const std::filesystem::path& path);

/// The local path of a file: URL, byte for byte: the percent-encoded bytes of its path are
/// decoded as bytes, never through a text encoding. A host other than "localhost" is kept
/// as a leading "//host", as QUrl::toLocalFile() does. Empty for a URL that is not a
/// local file.
std::filesystem::path localPath(const QUrl& url);

/// A path or name as the user reads it: its bytes as UTF-8, each byte that is not part of
/// a valid sequence shown as U+FFFD. For display only: two different names may read alike.
QString displayText(const std::filesystem::path& path);

/// The path the user meant when a dialog answered with `chosen` after being offered
/// `suggested`: desktop dialogs show and hand back names as text, so a name that is not
/// UTF-8 comes back with U+FFFD where its own bytes were. The folder and the name of
/// `chosen` are each replaced by those of `suggested` when they read the same; whatever the
/// user changed is kept as chosen.
std::filesystem::path restoreSuggestedBytes(const std::filesystem::path& chosen,
                                            const std::filesystem::path& suggested);

/// The program's arguments (argv after the toolkit took its own) as texts for
/// QCommandLineParser, without loss: UTF-8, each byte that is not part of a valid sequence
/// carried as a lone surrogate U+DC80–U+DCFF. Such a text is for parsing only, never shown;
/// argumentBytes() gives the bytes back. (QCoreApplication::arguments() and
/// QFile::decodeName() turn those bytes into U+FFFD.)
QStringList argumentTexts(int argc, const char* const* argv);
/// The bytes of an argument text made by argumentTexts(); other text as UTF-8.
QByteArray argumentBytes(const QString& text);

/// The files named by command-line arguments (texts made by argumentTexts()), as file: URLs
/// holding the arguments' own bytes. An argument that starts with a scheme ("file:",
/// "https://") is taken as a URL; any other is a path, relative ones under `workingFolder`.
/// Arguments that give no valid URL are left out.
QList<QUrl> commandLineFiles(const QStringList& arguments,
                             const std::filesystem::path& workingFolder);

} // namespace quillary::app
