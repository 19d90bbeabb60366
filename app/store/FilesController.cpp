/*
 * Keeps the list of open files and the selection, and loads new files in batches. Paths wait in
 * pendingURLs_ until startLoadingIfNeeded() opens a load run; each batch is inspected on a pool
 * thread and merged back through a queued call, and the run goes on until nothing waits. loadRun_
 * exists for exactly that span and gathers the failures and the file to select. The list and the
 * selection change only outside the worker, so they need no lock.
 */
#include "app/store/FilesController.h"

#include "app/store/LocalPaths.h"
#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"

#include <algorithm>
#include <system_error>

namespace quillary::app {
namespace {

// Dot segments removed, then links resolved as far as the path exists.
std::filesystem::path normalisedLocation(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path resolved =
        std::filesystem::weakly_canonical(path.lexically_normal(), error);
    // If resolving fails, the path with only its dot segments removed is used, so the file still
    // reaches inspection and any error is reported there.
    return error ? path.lexically_normal() : resolved;
}

struct InspectedBatch {
    std::vector<SourceDocument> documents;
    std::vector<std::string> failures;
};

InspectedBatch inspectBatch(const std::vector<std::filesystem::path>& batch) {
    InspectedBatch inspected;
    // A file that cannot be inspected adds a failure line and the loop goes on, so one bad file
    // does not cost the rest of the batch.
    for (const std::filesystem::path& location : batch) {
        try {
            inspected.documents.push_back(WatermarkEngine::inspect(location));
        } catch (...) {
            const Failure failure = Failure::capture(std::current_exception());
            inspected.failures.push_back(location.filename().string() + "：" + failure.message());
        }
    }
    return inspected;
}

} // namespace

FilesController::FilesController(const LanguageController& language, DialogController& dialogs,
                                 QThreadPool& workers, QObject* parent)
    : QObject(parent), language_(language), dialogs_(dialogs), workers_(workers),
      sourceRevision_(QUuid::createUuid()) {
    connect(&sources_, &SourceListModel::countChanged, this, &FilesController::sourcesChanged);
}

QUrl FilesController::selectedUrl() const {
    return selectedURL_ ? fileUrl(*selectedURL_) : QUrl();
}

void FilesController::setSelectedUrl(const QUrl& url) {
    if (url.isEmpty())
        setSelectedPath(std::nullopt);
    else
        setSelectedPath(localPath(url));
}

void FilesController::setSelectedPath(const std::optional<std::filesystem::path>& url) {
    const bool changed = url != selectedURL_;
    // Stored before the signal. Selecting the same file again sends no selectedUrlChanged but
    // still renews the selection below, which gives it a new revision.
    selectedURL_ = url;
    if (changed)
        Q_EMIT selectedUrlChanged();
    selectionChanged();
}

void FilesController::selectionChanged() {
    // A new id marks everything made for the earlier selection as outdated. The page and the
    // original view are reset before selectionRenewed, so its listeners start from page 0.
    sourceRevision_ = QUuid::createUuid();
    Q_EMIT sourceRevisionChanged();
    setPage(0);
    setShowOriginal(false);
    Q_EMIT selectionRenewed();
    refreshSelected();
}

void FilesController::refreshSelected() {
    const SourceValue selected = selectedSourceValue();
    const int row = selectedRow();
    // The row is compared as well: removing a file above the selected one moves it, say from row 2
    // to row 1, while its value stays the same.
    if (selected == selectedSource_ && row == selectedRow_)
        return;
    selectedSource_ = selected;
    selectedRow_ = row;
    Q_EMIT selectedSourceChanged();
}

int FilesController::selectedRow() const {
    return selectedURL_ ? sources_.indexOf(*selectedURL_) : -1;
}

std::optional<SourceDocument> FilesController::selectedSource() const {
    const int row = selectedRow();
    if (row < 0)
        return std::nullopt;
    return documents()[static_cast<std::size_t>(row)];
}

void FilesController::setPage(qint64 page) {
    if (page == page_)
        return;
    page_ = page;
    Q_EMIT pageChanged();
}

void FilesController::setShowOriginal(bool show) {
    if (show == showOriginal_)
        return;
    showOriginal_ = show;
    Q_EMIT showOriginalChanged();
}

void FilesController::openFiles() {
    PanelRequest request;
    request.kind = QStringLiteral("open");
    request.title = language_.text(QStringLiteral("选择图片或 PDF（可多选）"));
    request.acceptLabel = language_.text(QStringLiteral("选择"));
    request.nameFilters = {DialogController::nameFilter(
        language_.text(QStringLiteral("图片与 PDF")), DialogController::sourcePatterns())};
    dialogs_.ask(request, [this](const QList<QUrl>& urls) {
        if (!urls.isEmpty())
            enqueue(urls);
    });
}

void FilesController::enqueue(const QList<QUrl>& urls) {
    std::vector<std::filesystem::path> paths;
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            paths.push_back(localPath(url));
    }
    enqueuePaths(paths);
}

void FilesController::enqueuePaths(const std::vector<std::filesystem::path>& paths) {
    for (const std::filesystem::path& path : paths) {
        // Relative paths are skipped, as their meaning would depend on the working directory.
        if (!path.is_absolute())
            continue;
        std::filesystem::path location = normalisedLocation(path);
        // Only waiting paths are checked for duplicates. A file that is already open is inspected
        // again and left to merge().
        if (std::find(pendingURLs_.begin(), pendingURLs_.end(), location) == pendingURLs_.end())
            pendingURLs_.push_back(std::move(location));
    }
    startLoadingIfNeeded();
}

void FilesController::startLoadingIfNeeded() {
    // One run at a time, and none during an export. Paths stay queued meanwhile: the current run
    // picks them up in its next batch, or the export's end calls this again.
    if (pendingURLs_.empty() || loadRun_ || exportRunning_)
        return;
    setLoading(true);
    Q_EMIT loadStarted();
    loadRun_.emplace();
    loadNextBatch();
}

void FilesController::loadNextBatch() {
    if (pendingURLs_.empty()) {
        finishLoading();
        return;
    }
    std::vector<std::filesystem::path> batch = std::move(pendingURLs_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before new paths
    // are added.
    pendingURLs_.clear();
    workers_.start([this, batch = std::move(batch)] {
        InspectedBatch inspected = inspectBatch(batch);
        QMetaObject::invokeMethod(
            this,
            [this, inspected = std::move(inspected)] {
                for (const SourceDocument& document : inspected.documents)
                    sources_.merge(document);
                if (!inspected.documents.empty()) {
                    Q_EMIT sourcesChanged();
                    refreshSelected();
                }
                // The first document that loads in the whole run is the one selected at its end;
                // later batches do not replace it.
                if (!loadRun_->firstNew && !inspected.documents.empty())
                    loadRun_->firstNew = inspected.documents.front().url;
                loadRun_->failures.insert(loadRun_->failures.end(), inspected.failures.begin(),
                                          inspected.failures.end());
                // Looks again for paths added during the inspection. With two files in work and a
                // third dropped meanwhile, the third forms a second batch of the same run.
                loadNextBatch();
            },
            Qt::QueuedConnection);
    });
}

void FilesController::finishLoading() {
    // The run is taken out and closed first, so paths queued from here on can start a new one.
    LoadRun run = std::move(*loadRun_);
    loadRun_.reset();
    if (run.firstNew)
        setSelectedPath(run.firstNew);
    setLoading(false);
    if (!run.failures.empty())
        dialogs_.showFailures(language_.text(QStringLiteral("部分文件未能打开：\n")), run.failures);
}

void FilesController::remove(const QUrl& url) {
    const std::filesystem::path path = localPath(url);
    if (sources_.remove(path)) {
        Q_EMIT sourcesChanged();
        refreshSelected();
    }
    // If the selected file was removed, the first remaining one takes its place, or nothing when
    // the list is empty.
    if (selectedURL_ == path) {
        if (documents().empty())
            setSelectedPath(std::nullopt);
        else
            setSelectedPath(documents().front().url);
    }
}

void FilesController::clearSources() {
    sources_.clear();
    Q_EMIT sourcesChanged();
    setSelectedPath(std::nullopt);
}

bool FilesController::drop(const QList<QUrl>& urls) {
    // A drop is refused during an export, while paths passed to enqueue() directly are kept for
    // later.
    if (urls.isEmpty() || exportRunning_)
        return false;
    enqueue(urls);
    return true;
}

void FilesController::setLoading(bool loading) {
    if (loading == isLoading_)
        return;
    isLoading_ = loading;
    Q_EMIT isLoadingChanged();
}

} // namespace quillary::app
