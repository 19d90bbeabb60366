#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QPalette>
#include <QString>

#include <optional>

class QQuickWindow;

namespace quillary::app {

/// Keeps the application's palette light or dark as the desktop prefers.
///
/// Qt 6.4 does not tell an application whether the desktop prefers dark colours, so the
/// preference is read where desktops publish it, in this order:
/// 1. the XDG desktop portal's `org.freedesktop.appearance` `color-scheme` setting (GNOME,
///    KDE and most desktops with a portal), followed live through its SettingChanged
///    signal; the portal is asked only when it is already running, never started for this;
/// 2. GTK's own settings, `gtk-application-prefer-dark-theme` or a theme name ending in
///    "-dark" in `$XDG_CONFIG_HOME/gtk-4.0/settings.ini` or `gtk-3.0/settings.ini`;
/// 3. otherwise light.
/// When the desktop prefers dark and the platform theme's palette is light (the GTK and
/// generic themes give the light default), the application gets darkPalette(); a platform
/// theme that already supplies dark colours (KDE's) is left alone.
///
/// Qt Quick Controls' Fusion style starts from a fixed light palette of its own and follows
/// only what a window sets, so the palette is also given to every Qt Quick window with
/// applyTo().
class DesktopPalette : public QObject {
    Q_OBJECT

public:
    /// Reads the preference and sets the application's palette.
    explicit DesktopPalette(QObject* parent = nullptr);

    /// The palette in use.
    QPalette palette() const;
    /// Gives `window` and everything in it the palette in use.
    void applyTo(QQuickWindow& window) const;

    /// The GTK settings' preference in the settings.ini files under `configHome`; none when
    /// neither file states one.
    static std::optional<bool> gtkPrefersDark(const QString& configHome);
    /// The palette used when the desktop prefers dark and its theme gives light colours.
    static QPalette darkPalette();
    /// True when the palette's window background is dark.
    static bool isDarkPalette(const QPalette& palette);

Q_SIGNALS:
    /// The desktop's preference changed and so did palette().
    void changed();

private Q_SLOTS:
    void portalSettingChanged(const QString& group, const QString& key,
                              const QDBusVariant& value);

private:
    void apply(bool preferDark);

    QPalette platformPalette_;
};

} // namespace quillary::app
