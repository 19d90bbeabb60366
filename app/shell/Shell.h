#pragma once

#include "app/shell/DesktopPalette.h"
#include "app/store/WatermarkStore.h"

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace quillary::app {

/// The application as the user sees it: the one store, created before any window (it puts
/// the toolkit's own texts into the saved language), and the QML engine that shows the main
/// window and the settings window bound to it.
///
/// Closing the main window quits; the layout direction of the toolkit's own parts follows
/// the store's language; the windows' colours follow the desktop's light or dark preference.
class Shell : public QObject {
    Q_OBJECT

public:
    explicit Shell(QObject* parent = nullptr);

    WatermarkStore& store() { return store_; }

    /// Builds both windows and shows the main one. False when the views could not be
    /// loaded (the reasons are on standard error).
    bool load();
    QQuickWindow* mainWindow() const { return mainWindow_; }

    /// Shows the main window in front, unminimised. `activationToken` is a launcher's
    /// Wayland activation token (may be empty).
    void raise(const QString& activationToken = {});
    /// Opens the settings window.
    void showSettings();
    /// Runs a desktop action: "open-files" asks for files, "settings" opens the settings.
    void runAction(const QString& action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followLanguageDirection();
    void applyPalette();

    DesktopPalette palette_;
    WatermarkStore store_;
    // Declared after the store, so the windows go before the store they bind to.
    QQmlApplicationEngine engine_;
    QPointer<QQuickWindow> mainWindow_;
};

/// What the program sets up before anything else: how large buffers are allocated, Qt Quick's
/// software renderer when the machine has no GPU (unless QT_QUICK_BACKEND says otherwise),
/// its names and version, the desktop entry it belongs to, the Fusion style and the icon theme.
void setUpApplication();

} // namespace quillary::app
