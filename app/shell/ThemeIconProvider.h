#pragma once

#include <QQuickImageProvider>

namespace quillary::app {

/// Icons of the desktop's icon theme for QML images, by freedesktop name:
/// `image://icon/<name>` gives the theme's icon and `image://icon/<name>?color=<#rrggbb>`
/// the same shape filled with one colour (for symbolic icons on any background).
/// A name the theme lacks gives a transparent picture of the requested size.
class ThemeIconProvider : public QQuickImageProvider {
public:
    ThemeIconProvider();

    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;
};

/// Puts the icon theme in order before the first window: Adwaita (a dependency) when the
/// platform names no theme, the build or install tree's own `share/icons` on the search
/// path so the application icon is found from both, and the window icon.
void configureIcons();

} // namespace quillary::app
