/*
 * Registers the C++ types that the views use and equips a QML engine to load those views.
 * Registration is process-wide and happens once, while the icon provider and the import path
 * belong to one engine, so prepareEngine() must run for each engine before it loads a view.
 */
#include "app/shell/QmlTypes.h"

#include "app/shell/PictureItem.h"
#include "app/shell/ThemeIconProvider.h"
#include "app/store/PreviewController.h"
#include "app/store/SourceListModel.h"
#include "app/store/WatermarkStore.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

// The views' module is linked in statically.
Q_IMPORT_QML_PLUGIN(QuillaryPlugin)

namespace quillary::app {

void registerQmlTypes() {
    // The initialiser of a function-local static runs once, even with several threads, so later
    // calls skip the registrations.
    static const bool registered = [] {
        const char* store = "Quillary.Store";
        // Uncreatable types can be named in QML for properties and enumerations, but not
        // instantiated; the last argument is the error QML reports on an attempt.
        qmlRegisterUncreatableType<WatermarkStore>(
            store, 1, 0, "WatermarkStore", QStringLiteral("The application creates the one store."));
        // The parts of the store; the watermark's and the output's enumerations are read in
        // QML as WatermarkController.LogoWatermark, OutputController.PngFormat and so on.
        const QString part = QStringLiteral("The store owns its parts.");
        qmlRegisterUncreatableType<LanguageController>(store, 1, 0, "LanguageController", part);
        qmlRegisterUncreatableType<DialogController>(store, 1, 0, "DialogController", part);
        qmlRegisterUncreatableType<FilesController>(store, 1, 0, "FilesController", part);
        qmlRegisterUncreatableType<WatermarkController>(store, 1, 0, "WatermarkController", part);
        qmlRegisterUncreatableType<OutputController>(store, 1, 0, "OutputController", part);
        qmlRegisterUncreatableType<ExportController>(store, 1, 0, "ExportController", part);
        qmlRegisterUncreatableType<PresetController>(store, 1, 0, "PresetController", part);
        qmlRegisterUncreatableType<CopiesController>(store, 1, 0, "CopiesController", part);
        qmlRegisterUncreatableType<CopyRecordModel>(
            store, 1, 0, "CopyRecordModel", QStringLiteral("The store owns the copies sent."));
        qmlRegisterUncreatableType<SourceListModel>(
            store, 1, 0, "SourceListModel", QStringLiteral("The store owns the list of files."));
        // These last two can be instantiated from QML, which needs a constructor callable without
        // arguments.
        qmlRegisterType<PreviewController>(store, 1, 0, "PreviewController");
        qmlRegisterType<PictureItem>("Quillary.Shell", 1, 0, "PictureItem");
        return true;
    }();
    Q_UNUSED(registered)
}

void prepareEngine(QQmlEngine& engine) {
    registerQmlTypes();
    // The engine takes ownership of the provider and deletes it, so each engine needs a new one.
    engine.addImageProvider(QStringLiteral("icon"), new ThemeIconProvider);
    // Where the views' module lives in the resources (Qt 6.4 does not look there itself).
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

} // namespace quillary::app
