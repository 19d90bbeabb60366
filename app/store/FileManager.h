#pragma once

#include <QUrl>

namespace quillary::app {

/// Shows `file` selected in the desktop's file manager through the freedesktop
/// org.freedesktop.FileManager1.ShowItems call on the session bus. When no file manager
/// answers (no session bus, no such service, an error reply), the folder holding `file` is
/// opened with the desktop's default handler instead. Returns at once; the call is
/// asynchronous.
void revealFile(const QUrl& file);

} // namespace quillary::app
