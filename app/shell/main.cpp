// quillary: the desktop application. Every argument is a file to open; a second launch hands
// its files to the running window and ends.

#include "app/shell/Shell.h"
#include "app/shell/SingleInstance.h"
#include "app/store/LocalPaths.h"

#include <QCommandLineParser>
#include <QGuiApplication>

#include <filesystem>
#include <system_error>

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    quillary::app::setUpApplication();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Puts a text watermark on copies of images and PDFs."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"),
                                 QStringLiteral("Images or PDFs to open."),
                                 QStringLiteral("[files...]"));
    // File names are bytes: the parser reads argv (without the toolkit's own arguments,
    // which QGuiApplication took out) in a form that keeps them.
    parser.process(quillary::app::argumentTexts(argc, argv));
    std::error_code error;
    const QList<QUrl> files = quillary::app::commandLineFiles(parser.positionalArguments(),
                                                              std::filesystem::current_path(error));

    quillary::app::SingleInstance instance;
    if (instance.handOverToRunningInstance(files))
        return 0;

    quillary::app::Shell shell;
    QObject::connect(&instance, &quillary::app::SingleInstance::activationRequested, &shell,
                     &quillary::app::Shell::raise);
    QObject::connect(&instance, &quillary::app::SingleInstance::filesOpened, shell.store().files(),
                     &quillary::app::FilesController::enqueue);
    QObject::connect(&instance, &quillary::app::SingleInstance::actionRequested, &shell,
                     &quillary::app::Shell::runAction);

    // Inspection runs in the background while the windows are built.
    if (!files.isEmpty())
        shell.store().files()->enqueue(files);
    if (!shell.load())
        return 1;
    return QGuiApplication::exec();
}
