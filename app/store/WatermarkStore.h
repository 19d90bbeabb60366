#pragma once

#include "app/store/CopiesController.h"
#include "app/store/DialogController.h"
#include "app/store/ExportController.h"
#include "app/store/FilesController.h"
#include "app/store/LanguageController.h"
#include "app/store/OutputController.h"
#include "app/store/PresetController.h"
#include "app/store/ProtectionController.h"
#include "app/store/WatermarkController.h"

#include <QObject>
#include <QThreadPool>

namespace quillary::app {

/// The application's one state object, made once per process and bound to the interface
/// thread. It is made of one object per area of the window, each exposed as a constant
/// property that the views of that area bind to:
///
/// | property          | object              | holds                                        |
/// |-------------------|---------------------|----------------------------------------------|
/// | `store.language`  | LanguageController  | the interface language, texts, typed numbers |
/// | `store.dialogs`   | DialogController    | file-dialog requests and the error alert     |
/// | `store.files`     | FilesController     | open files, selection, page, loading         |
/// | `store.watermark` | WatermarkController | the watermark, its logo, the recipients      |
/// | `store.output`    | OutputController    | image and PDF options, size texts, live size |
/// | `store.protection`| ProtectionController| protected PDF copies: passwords, permissions |
/// | `store.exporter`  | ExportController    | the export, its progress and outcome         |
/// | `store.copies`    | CopiesController    | copies sent, tracing a copy, the record      |
///
/// The live preview is PreviewController's, made by the view and fed by this store.
///
/// Dependencies run one way, in this order, and show in the constructors: language and
/// dialogs need nothing; the files and the watermark need those two; the output options
/// need the files and the watermark; the export needs all of them; the presets need the
/// watermark and the output options, which applying a preset assigns; the copies (the record
/// of copies sent and tracing) need the language, the dialogs and the export, after which
/// they read the record again. A part learns of changes in the parts it depends on through
/// their signals and never calls back up. A new area (a new panel of the window) gets its
/// object the same way: its own file pair, made here after what it depends on, and one more
/// constant property.
///
/// `store.texts` is the language object again, announced as changed with the language, so
/// that every `store.texts.text(key)` binding follows a language change at once.
///
/// Background work (loading, exporting, reading logos, probing the writable formats) runs on
/// one pool of at most three threads shared by the parts; results come back through queued
/// calls to the part that started them.
class WatermarkStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(quillary::app::LanguageController* language READ language CONSTANT)
    Q_PROPERTY(quillary::app::LanguageController* texts READ language NOTIFY textsChanged)
    Q_PROPERTY(quillary::app::DialogController* dialogs READ dialogs CONSTANT)
    Q_PROPERTY(quillary::app::FilesController* files READ files CONSTANT)
    Q_PROPERTY(quillary::app::WatermarkController* watermark READ watermark CONSTANT)
    Q_PROPERTY(quillary::app::OutputController* output READ output CONSTANT)
    Q_PROPERTY(quillary::app::ProtectionController* protection READ protection CONSTANT)
    Q_PROPERTY(quillary::app::ExportController* exporter READ exporter CONSTANT)
    Q_PROPERTY(quillary::app::PresetController* presets READ presets CONSTANT)
    Q_PROPERTY(quillary::app::CopiesController* copies READ copies CONSTANT)

public:
    /// Makes the parts: reads the saved language, watermark, watermark kind, recipients and
    /// PDF watermark mode from the user's preferences (defaults when missing or not valid;
    /// nothing is written back), puts the toolkit's own texts into the saved language and
    /// starts reading the saved logo in the background.
    explicit WatermarkStore(QObject* parent = nullptr);
    /// Stops a running export and a running trace and waits for every background run; none writes into the
    /// store after. The parts then write what is not yet saved.
    ~WatermarkStore() override;

    LanguageController* language() { return &language_; }
    DialogController* dialogs() { return &dialogs_; }
    FilesController* files() { return &files_; }
    WatermarkController* watermark() { return &watermark_; }
    OutputController* output() { return &output_; }
    ProtectionController* protection() { return &protection_; }
    ExportController* exporter() { return &exporter_; }
    PresetController* presets() { return &presets_; }
    CopiesController* copies() { return &copies_; }

    /// The thread pool of the store's background work.
    QThreadPool& workers() { return workers_; }

Q_SIGNALS:
    void textsChanged();

private:
    // At most three threads: loading, exporting and a cancelled run still finishing never
    // need more.
    struct WorkerPool : QThreadPool {
        WorkerPool() { setMaxThreadCount(3); }
    };
    // Declared first, so that it goes last, after every part whose runs it holds.
    WorkerPool workers_;
    LanguageController language_;
    DialogController dialogs_;
    FilesController files_;
    WatermarkController watermark_;
    OutputController output_;
    ProtectionController protection_;
    ExportController exporter_;
    PresetController presets_;
    CopiesController copies_;
};

} // namespace quillary::app
