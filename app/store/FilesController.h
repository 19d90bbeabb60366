#pragma once

#include "app/store/DialogController.h"
#include "app/store/LanguageController.h"
#include "app/store/SourceListModel.h"
#include "app/store/StoreValues.h"

#include <QList>
#include <QObject>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillary::app {

/// The open files: `store.files`. The list of files, the selection with its page and the
/// show-original toggle, and the loading of new files (opened, dropped, handed over) by
/// inspecting them on the store's worker pool.
///
/// Lives on the interface thread; the inspections run on the pool and come back through
/// queued calls. Depends on the language (texts of the open dialog and of load failures) and
/// the dialogs (the open dialog, the alert for files that did not open). It knows nothing of
/// exports: the export tells it when one runs (setExportRunning), which holds new loads back.
class FilesController : public QObject {
    Q_OBJECT
    Q_PROPERTY(quillary::app::SourceListModel* sources READ sources CONSTANT)
    Q_PROPERTY(int sourceCount READ sourceCount NOTIFY sourcesChanged)
    Q_PROPERTY(QUrl selectedUrl READ selectedUrl WRITE setSelectedUrl NOTIFY selectedUrlChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedSourceChanged)
    Q_PROPERTY(quillary::app::SourceValue selectedSource READ selectedSourceValue NOTIFY
                   selectedSourceChanged)
    Q_PROPERTY(QString sourceRevision READ sourceRevisionText NOTIFY sourceRevisionChanged)
    Q_PROPERTY(qint64 page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool showOriginal READ showOriginal WRITE setShowOriginal NOTIFY showOriginalChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    /// `workers` runs the inspections; its owner waits for it before this object goes.
    FilesController(const LanguageController& language, DialogController& dialogs,
                    QThreadPool& workers, QObject* parent = nullptr);

    SourceListModel* sources() { return &sources_; }
    const std::vector<SourceDocument>& documents() const { return sources_.documents(); }
    int sourceCount() const { return sources_.rowCount(); }

    QUrl selectedUrl() const;
    const std::optional<std::filesystem::path>& selectedPath() const { return selectedURL_; }
    /// Assigns the selection; also when it is the same file, the revision is renewed, the
    /// page goes back to 0, the original is hidden and selectionRenewed() is emitted.
    void setSelectedUrl(const QUrl& url);
    void setSelectedPath(const std::optional<std::filesystem::path>& url);
    int selectedRow() const;
    /// The open file whose url is the selection, if any.
    std::optional<SourceDocument> selectedSource() const;
    SourceValue selectedSourceValue() const { return SourceValue(selectedSource()); }
    /// Renewed with every assignment of the selection: what was prepared for the previous
    /// one is not reused.
    const QUuid& sourceRevision() const { return sourceRevision_; }
    QString sourceRevisionText() const { return sourceRevision_.toString(QUuid::WithoutBraces); }
    qint64 page() const { return page_; }
    void setPage(qint64 page);
    bool showOriginal() const { return showOriginal_; }
    void setShowOriginal(bool show);

    bool isLoading() const { return isLoading_; }

    /// Asks for files with the open dialog and queues the chosen ones.
    Q_INVOKABLE void openFiles();
    /// Queues the local files among `urls` (dot segments removed, links resolved, each once)
    /// and starts loading when nothing prevents it.
    Q_INVOKABLE void enqueue(const QList<QUrl>& urls);
    void enqueuePaths(const std::vector<std::filesystem::path>& paths);
    /// Starts inspecting the queued files unless a load or an export is running.
    Q_INVOKABLE void startLoadingIfNeeded();
    /// Removes the file from the list; when it was selected, the first remaining file is.
    Q_INVOKABLE void remove(const QUrl& url);
    /// Empties the list and clears the selection.
    Q_INVOKABLE void clearSources();
    /// Files dropped on the window: queued unless the list is empty or an export runs.
    /// Returns whether the drop is accepted.
    Q_INVOKABLE bool drop(const QList<QUrl>& urls);

    /// Told by the export while it runs: no load starts and drops are refused meanwhile.
    void setExportRunning(bool running) { exportRunning_ = running; }

Q_SIGNALS:
    void sourcesChanged();
    void selectedUrlChanged();
    void selectedSourceChanged();
    void sourceRevisionChanged();
    void pageChanged();
    void showOriginalChanged();
    void isLoadingChanged();
    /// A load run starts (its outcome replaces the last export's on the status line).
    void loadStarted();
    /// The selection was assigned, after its revision, page and toggle were reset.
    void selectionRenewed();

private:
    void selectionChanged();
    void refreshSelected();
    void setLoading(bool loading);
    void loadNextBatch();
    void finishLoading();

    const LanguageController& language_;
    DialogController& dialogs_;
    QThreadPool& workers_;
    SourceListModel sources_;
    std::optional<std::filesystem::path> selectedURL_;
    QUuid sourceRevision_;
    qint64 page_ = 0;
    bool showOriginal_ = false;
    bool isLoading_ = false;
    bool exportRunning_ = false;
    std::vector<std::filesystem::path> pendingURLs_;
    // The load run: present while loading. Its failure lines and first new file span its
    // passes.
    struct LoadRun {
        std::vector<std::string> failures;
        std::optional<std::filesystem::path> firstNew;
    };
    std::optional<LoadRun> loadRun_;
    // As last announced.
    SourceValue selectedSource_;
    int selectedRow_ = -1;
};

} // namespace quillary::app
