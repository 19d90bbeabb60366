#include "app/shell/Shell.h"

#include "app/shell/QmlTypes.h"
#include "app/shell/ThemeIconProvider.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>

#include <filesystem>
#include <malloc.h>

namespace quillary::app {

namespace {

// Whether the kernel offers a GPU render node. Without one, OpenGL is Mesa's software
// rasteriser, which compiles every shader through LLVM: about a second more before the first
// frame and 55 MB more resident memory than Qt Quick's own software renderer, which draws
// these windows just as well.
bool hasRenderNode() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD"))
            return true;
    }
    return false;
}

} // namespace

void setUpApplication() {
    // Pictures pass through the window as large short-lived buffers (decoded previews,
    // encodings, drafts). glibc raises its mmap threshold after each large free, so later
    // buffers come from the heap and their memory stays with the process once freed; a
    // fixed threshold hands every buffer of 128 KB or more back to the system when it is
    // freed (about 50 MB less resident memory with a photo open).
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && !hasRenderNode())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication::setApplicationName(QStringLiteral("Quillary"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillary"));
    QGuiApplication::setApplicationVersion(QStringLiteral(QUILLARY_VERSION));
    QGuiApplication::setOrganizationDomain(QStringLiteral("quillary.app"));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.quillary.Quillary"));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    configureIcons();
}

Shell::Shell(QObject* parent) : QObject(parent) {
    prepareEngine(engine_);
    followLanguageDirection();
    connect(store_.language(), &LanguageController::languageChanged, this,
            &Shell::followLanguageDirection);
    connect(&palette_, &DesktopPalette::changed, this, &Shell::applyPalette);
    // Windows made later (the settings window) get the palette when they are shown.
    QGuiApplication::instance()->installEventFilter(this);
}

bool Shell::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        if (auto* window = qobject_cast<QQuickWindow*>(watched))
            palette_.applyTo(*window);
    }
    return QObject::eventFilter(watched, event);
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
    // Every window, with the file dialogs that Qt draws inside them.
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
        store_.files()->openFiles();
    else if (action == QLatin1String("settings"))
        showSettings();
}

void Shell::followLanguageDirection() {
    QGuiApplication::setLayoutDirection(store_.language()->isRightToLeft() ? Qt::RightToLeft
                                                               : Qt::LeftToRight);
}

} // namespace quillary::app
