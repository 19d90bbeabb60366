/*
 * Serves theme icons to QML image requests and sets up where those icons are looked up. A request
 * id is split into an icon name and an optional colour; the theme's picture is then recoloured, or
 * replaced by an empty one if there is none. configureIcons changes QIcon's process-wide settings,
 * which requestPixmap's lookups then depend on.
 */
#include "app/shell/ThemeIconProvider.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QUrlQuery>

namespace quillary::app {
namespace {

constexpr int defaultIconSize = 64;
const QString applicationIcon = QStringLiteral("app.quillary.Quillary");
const QString fallbackTheme = QStringLiteral("Adwaita");

} // namespace

ThemeIconProvider::ThemeIconProvider() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}

QPixmap ThemeIconProvider::requestPixmap(const QString& id, QSize* size,
                                         const QSize& requestedSize) {
    const qsizetype queryStart = id.indexOf(QLatin1Char('?'));
    // Without a '?' the index is -1, and left(-1) returns the whole id.
    const QString name = id.left(queryStart);
    const QUrlQuery query(queryStart < 0 ? QString() : id.mid(queryStart + 1));
    // "%23ff0000" decodes to "#ff0000"; a missing or unreadable colour gives an invalid QColor,
    // and the icon keeps its own colours.
    const QColor colour(query.queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded));

    const QSize wanted(requestedSize.width() > 0 ? requestedSize.width() : defaultIconSize,
                       requestedSize.height() > 0 ? requestedSize.height() : defaultIconSize);
    QPixmap pixmap = QIcon::fromTheme(name).pixmap(wanted);
    if (pixmap.isNull()) {
        pixmap = QPixmap(wanted);
        pixmap.fill(Qt::transparent);
    } else if (colour.isValid()) {
        QPainter painter(&pixmap);
        // SourceIn takes the new colour but keeps the icon's alpha, so the shape and its soft
        // edges survive.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), colour);
    }
    if (size)
        *size = pixmap.size();
    return pixmap;
}

void configureIcons() {
    const QString themeName = QIcon::themeName();
    if (themeName.isEmpty() || themeName == QLatin1String("hicolor"))
        QIcon::setThemeName(fallbackTheme);
    QIcon::setFallbackThemeName(fallbackTheme);

    // <prefix>/bin/quillary finds <prefix>/share/icons, in the build tree as installed.
    const QString ownIcons =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share/icons"));
    QStringList paths = QIcon::themeSearchPaths();
    // Cleaning turns /opt/q/bin/../share/icons into /opt/q/share/icons, so a path already listed
    // is recognised.
    if (QDir(ownIcons).exists() && !paths.contains(QDir::cleanPath(ownIcons)))
        paths.prepend(QDir::cleanPath(ownIcons));
    QIcon::setThemeSearchPaths(paths);

    // Comes last because the lookup uses the theme names and search paths set above.
    QGuiApplication::setWindowIcon(QIcon::fromTheme(applicationIcon));
}

} // namespace quillary::app
