#include "app/shell/Shell.h"

#include "app/shell/QmlTypes.h"

#include <QGuiApplication>
#include <QQuickWindow>

namespace quillary::app {

Shell::Shell(QObject* parent) : QObject(parent) {
    prepareEngine(engine_);
    followLanguageDirection();
    connect(&store_, &WatermarkStore::languageChanged, this, &Shell::followLanguageDirection);
    connect(&palette_, &DesktopPalette::changed, this, &Shell::applyPalette);
}

bool Shell::load() {
    engine_.setInitialProperties({{QStringLiteral("store"), QVariant::fromValue(&store_)}});
    engine_.load(QUrl(QStringLiteral("qrc:/qt/qml/Quillary/Main.qml")));
    const QList<QObject*> roots = engine_.rootObjects();
    if (roots.isEmpty())
        return false;
    mainWindow_ = qobject_cast<QQuickWindow*>(roots.constFirst());
    applyPalette();
    return mainWindow_ != nullptr;
}

void Shell::applyPalette() {
    // Both windows, and the file dialogs that Qt draws itself.
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        if (auto* quickWindow = qobject_cast<QQuickWindow*>(window))
            palette_.applyTo(*quickWindow);
    }
}

void Shell::raise(const QString& activationToken) {
    if (!mainWindow_)
        return;
    // Qt's Wayland backend activates with the token it finds here, once.
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    if (mainWindow_->windowStates() & Qt::WindowMinimized)
        mainWindow_->showNormal();
    else
        mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->requestActivate();
}

void Shell::showSettings() {
    if (mainWindow_)
        QMetaObject::invokeMethod(mainWindow_, "showSettings");
}

void Shell::runAction(const QString& action) {
    if (action == QLatin1String("open-files"))
        store_.openFiles();
    else if (action == QLatin1String("settings"))
        showSettings();
}

void Shell::followLanguageDirection() {
    QGuiApplication::setLayoutDirection(store_.isRightToLeft() ? Qt::RightToLeft
                                                               : Qt::LeftToRight);
}

} // namespace quillary::app
