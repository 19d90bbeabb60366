/*
 * Asks the session bus to show a file and, if that cannot be done, opens a folder through the
 * desktop's default handler.
 */
#include "app/store/FileManager.h"

#include "app/store/LocalPaths.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>

#include <system_error>

namespace quillary::app {
namespace {

// Through the path's bytes: QFileInfo would lose a name that is not UTF-8.
void openContainingFolder(const QUrl& file) {
    const std::filesystem::path path = localPath(file);
    // With an error_code a missing path counts as not a folder, so its parent is opened.
    std::error_code error;
    const bool isFolder = std::filesystem::is_directory(path, error);
    QDesktopServices::openUrl(fileUrl(isFolder ? path : path.parent_path()));
}

} // namespace

void revealFile(const QUrl& file) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openContainingFolder(file);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The url goes out percent-encoded, which keeps bytes that are not UTF-8. The second argument
    // is the startup id, left empty.
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    // No answer within 5000 ms arrives as an error and so takes the folder route too. The watcher
    // has no parent and must delete itself when finished.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [file](QDBusPendingCallWatcher* finished) {
                         if (finished->isError())
                             openContainingFolder(file);
                         finished->deleteLater();
                     });
}

} // namespace quillary::app
