// quillary: the desktop application. Every argument is a file to open; a second launch hands
// its files to the running window and ends.

#include "app/shell/Shell.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/ThemeIconProvider.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QQuickStyle>

namespace {

// Paths and file: addresses from the command line, as absolute addresses.
QList<QUrl> fileArguments(const QStringList& arguments) {
    QList<QUrl> files;
    for (const QString& argument : arguments) {
        const QUrl url = QUrl::fromUserInput(argument, QDir::currentPath(), QUrl::AssumeLocalFile);
        if (url.isValid())
            files << url;
    }
    return files;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Quillary"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillary"));
    QGuiApplication::setApplicationVersion(QStringLiteral(QUILLARY_VERSION));
    QGuiApplication::setOrganizationDomain(QStringLiteral("quillary.app"));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.quillary.Quillary"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Puts a text watermark on copies of images and PDFs."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"),
                                 QStringLiteral("Images or PDFs to open."),
                                 QStringLiteral("[files...]"));
    parser.process(application);
    const QList<QUrl> files = fileArguments(parser.positionalArguments());

    quillary::app::SingleInstance instance;
    if (instance.handOverToRunningInstance(files))
        return 0;

    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    quillary::app::configureIcons();

    quillary::app::Shell shell;
    QObject::connect(&instance, &quillary::app::SingleInstance::activationRequested, &shell,
                     &quillary::app::Shell::raise);
    QObject::connect(&instance, &quillary::app::SingleInstance::filesOpened, &shell.store(),
                     &quillary::app::WatermarkStore::enqueue);
    QObject::connect(&instance, &quillary::app::SingleInstance::actionRequested, &shell,
                     &quillary::app::Shell::runAction);

    // Inspection runs in the background while the windows are built.
    if (!files.isEmpty())
        shell.store().enqueue(files);
    if (!shell.load())
        return 1;
    return QGuiApplication::exec();
}
