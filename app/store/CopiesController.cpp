/*
 * Lists the recorded copies and traces a file back to one of them, both as jobs on a worker pool.
 * Each job gets copies of its inputs and a run number, and posts its outcome to the interface
 * thread, where finishListing or finishTrace drops it if a newer run has begun. The members are
 * therefore touched on the interface thread alone and need no lock. The trace texts are not
 * stored: they are worked out from the phase and the result on each read, so one traceChanged
 * signal refreshes them all.
 */
#include "app/store/CopiesController.h"

#include "app/store/FileManager.h"
#include "app/store/LocalPaths.h"
#include "core/errors/Failure.h"

#include <QLocale>
#include <QMetaObject>
#include <cstdlib>
#include <system_error>

namespace quillary::app {
namespace {

// A path as the user reads it, a file under the home folder as "~/…", as shells write it.
QString homeRelativeText(const std::filesystem::path& path) {
    // The comparison is purely textual and touches no disk. With HOME=/home/ana,
    // /home/ana/docs/a.db becomes ~/docs/a.db, while /srv/a.db would become ../../srv/a.db; the
    // leading ".." shows it lies outside, so the full path is used. An unset or relative HOME also
    // leaves the path whole.
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        const std::filesystem::path relative = path.lexically_relative(home);
        if (!relative.empty() && *relative.begin() != "..")
            return QStringLiteral("~/") + displayText(relative);
    }
    return displayText(path);
}

// A score as the user reads it: one decimal, in the toolkit's locale.
QString scoreText(double score) {
    // A default-constructed QLocale takes the current default at each call: 7.36 reads "7.4" in
    // English and "7,4" in German.
    return QLocale().toString(score, 'f', 1);
}

} // namespace

// recordLocation_ is built from recordFile_, which works because recordFile_ is declared first in
// the class. The exporter is not kept as a member; the connection below refers to it.
CopiesController::CopiesController(const LanguageController& language, DialogController& dialogs,
                                   const ExportController& exporter, QThreadPool& workers,
                                   QObject* parent)
    : QObject(parent), language_(language), dialogs_(dialogs), workers_(workers),
      recordFile_(WatermarkEngine::ledgerLocation()), recordLocation_(homeRelativeText(recordFile_)) {
    // Dates and trace texts are computed when read, so a language change needs signals, not new
    // data. With no trace on show there is nothing to announce.
    connect(&language, &LanguageController::languageChanged, this, [this] {
        Q_EMIT recordCaptionChanged();
        copies_.refreshDates();
        if (phase_ != Phase::none)
            Q_EMIT traceChanged();
    });
    // An export with recipients added records: a list already shown is read again.
    connect(&exporter, &ExportController::exportResultChanged, this, [this, &exporter] {
        const std::optional<BatchExportResult>& result = exporter.exportResult();
        if (listed_ && result && !result->copyIds.empty())
            refreshCopies();
    });
}

// The list of copies sent

void CopiesController::setSearch(const QString& search) {
    if (search == search_)
        return;
    search_ = search;
    Q_EMIT searchChanged();
    refreshCopies();
}

// Starts a new listing without stopping an earlier one; raising listingRun_ is what makes the
// earlier outcome stale. Setting listed_ also switches on the reread after exports.
void CopiesController::refreshCopies() {
    listed_ = true;
    const quint64 run = ++listingRun_;
    setLoadingCopies(true);
    // The search text and the path are captured by value, since the interface thread may change
    // search_ while the job runs.
    workers_.start([this, run, search = search_.toStdString(), file = recordFile_] {
        std::vector<CopyRecordModel::Row> rows;
        std::exception_ptr failure;
        try {
            for (CopyRecord& record : WatermarkEngine::copiesSent(search, file)) {
                std::error_code error;
                // The error_code overload reports a path that cannot be examined as absent instead
                // of throwing, so one bad entry does not end the listing. The check comes before
                // the record is moved into its row.
                const bool present = std::filesystem::is_regular_file(record.copyPath, error);
                rows.push_back({std::move(record), present});
            }
        } catch (...) {
            // An exception must not leave a pool job, so it is carried to the interface thread as
            // a pointer and turned into text there.
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(
            this,
            [this, run, rows = std::move(rows), failure]() mutable {
                finishListing(run, std::move(rows), failure);
            },
            Qt::QueuedConnection);
    });
}

// Ends a listing on the interface thread. If runs 4 and 5 are both under way, the outcome of 4
// returns early and leaves the loading flag set; 5 then fills the model and clears it.
void CopiesController::finishListing(quint64 run, std::vector<CopyRecordModel::Row> rows,
                                     const std::exception_ptr& failure) {
    // A later listing (another search) is on its way: this one is out of date.
    if (run != listingRun_)
        return;
    if (failure) {
        // A failed reading empties the list, so old rows do not stand beside the error.
        copies_.reset({});
        setCopiesError(QString::fromStdString(Failure::capture(failure).message()));
    } else {
        copies_.reset(std::move(rows));
        setCopiesError({});
    }
    setLoadingCopies(false);
}

void CopiesController::revealCopy(const QUrl& url) const {
    if (url.isLocalFile())
        revealFile(url);
}

QString CopiesController::recordCaption() const {
    return language_.text(
        QStringLiteral("每位收件人的副本都会记录下来，并带有隐形标记，以便查明流出的副本是谁的。记录保存在 %@。"),
        // Isolated as left-to-right, so that a right-to-left sentence keeps the path whole.
        {QChar(0x2066) + recordLocation_ + QChar(0x2069)});
}

void CopiesController::setLoadingCopies(bool loading) {
    if (loading == isLoadingCopies_)
        return;
    isLoadingCopies_ = loading;
    Q_EMIT isLoadingCopiesChanged();
}

void CopiesController::setCopiesError(const QString& error) {
    if (error == copiesError_)
        return;
    copiesError_ = error;
    Q_EMIT copiesErrorChanged();
}

// Tracing

void CopiesController::chooseTraceFile() {
    PanelRequest request;
    request.kind = QStringLiteral("openFile");
    request.title = language_.text(QStringLiteral("选择要追踪的图片或 PDF"));
    request.acceptLabel = language_.text(QStringLiteral("追踪"));
    request.nameFilters = {
        DialogController::nameFilter(language_.text(QStringLiteral("图片与 PDF")),
                                     DialogController::sourcePatterns()),
        // A leaked file may have lost its extension on the way.
        language_.text(QStringLiteral("所有文件")) + QStringLiteral(" (*)")};
    // A cancelled dialog answers with an empty list, for which traceFiles starts nothing, so an
    // earlier outcome stays on show.
    dialogs_.ask(request, [this](const QList<QUrl>& urls) { traceFiles(urls); });
}

// Stops at the first location trace() accepts: given a web address, a.png and b.png, it traces
// a.png and ignores b.png.
bool CopiesController::traceFiles(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        if (trace(url))
            return true;
    }
    return false;
}

// Both checks come before any state changes, so a refused location leaves a running trace and the
// last outcome alone.
bool CopiesController::trace(const QUrl& url) {
    if (!url.isLocalFile())
        return false;
    const std::filesystem::path file = localPath(url);
    if (!file.is_absolute())
        return false;
    // Stopping is only a request, and the old job may still finish. Its token keeps the old stop
    // state alive after emplace() replaces the source, and the new run number makes its outcome
    // stale.
    if (traceStop_)
        traceStop_->request_stop();
    traceStop_.emplace();
    const quint64 run = ++traceRun_;
    phase_ = Phase::tracing;
    tracedFile_ = file;
    traceResult_.reset();
    traceFailure_ = nullptr;
    Q_EMIT traceChanged();

    workers_.start([this, run, file, record = recordFile_, stop = traceStop_->get_token()] {
        std::optional<TraceResult> result;
        std::exception_ptr failure;
        try {
            result = WatermarkEngine::traceCopy(file, record, stop);
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(
            this,
            [this, run, result = std::move(result), failure]() mutable {
                finishTrace(run, std::move(result), failure);
            },
            Qt::QueuedConnection);
    });
    return true;
}

// Moves the phase on from tracing. The run check must come before traceStop_ is reset, or a late
// outcome of an old run would take away the stop source of the current one.
void CopiesController::finishTrace(quint64 run, std::optional<TraceResult> result,
                                   const std::exception_ptr& failure) {
    // Replaced or cancelled: what this run found is no longer asked for.
    if (run != traceRun_)
        return;
    traceStop_.reset();
    // A cancellation reported by the current run counts as no trace, not as a failure to show.
    if (failure && Failure::capture(failure).isCancellation()) {
        phase_ = Phase::none;
        tracedFile_.clear();
    } else if (failure) {
        phase_ = Phase::failed;
        traceFailure_ = failure;
    } else {
        // Without a failure the job has assigned its result, so the finished phase implies that
        // traceResult_ holds a value. The getters below dereference it on that ground.
        phase_ = Phase::finished;
        traceResult_ = std::move(result);
    }
    Q_EMIT traceChanged();
}

void CopiesController::cancelTrace() {
    if (phase_ != Phase::tracing)
        return;
    clearTrace();
}

// Raising traceRun_ matters even after the stop request, because an outcome may already be queued
// for this thread. The signal is sent only if there was something to forget.
void CopiesController::clearTrace() {
    if (traceStop_) {
        traceStop_->request_stop();
        traceStop_.reset();
    }
    ++traceRun_;
    if (phase_ == Phase::none)
        return;
    phase_ = Phase::none;
    tracedFile_.clear();
    traceResult_.reset();
    traceFailure_ = nullptr;
    Q_EMIT traceChanged();
}

QString CopiesController::traceStatus() const {
    switch (phase_) {
    case Phase::none:
        return QStringLiteral("none");
    case Phase::tracing:
        return QStringLiteral("tracing");
    case Phase::failed:
        return QStringLiteral("failed");
    case Phase::finished:
        break;
    }
    // Only the finished phase gets here, so the result is present.
    switch (traceResult_->verdict) {
    case TraceResult::Verdict::traced:
        return QStringLiteral("traced");
    case TraceResult::Verdict::ambiguous:
        return QStringLiteral("ambiguous");
    case TraceResult::Verdict::noMark:
        break;
    }
    return QStringLiteral("noMark");
}

// The one gate for naming a recipient: it gives null unless the trace finished, the verdict is
// traced and a record came with it. The pointer leads into traceResult_, so it must not be kept
// past the next trace() or clearTrace().
const CopyRecord* CopiesController::tracedRecord() const {
    if (phase_ != Phase::finished || traceResult_->verdict != TraceResult::Verdict::traced ||
        !traceResult_->record)
        return nullptr;
    return &*traceResult_->record;
}

QString CopiesController::tracedFileName() const {
    return tracedFile_.empty() ? QString() : displayText(tracedFile_.filename());
}

QString CopiesController::traceHeadline() const {
    const QString status = traceStatus();
    if (status == QLatin1String("tracing"))
        return language_.text(QStringLiteral("正在追踪…"));
    if (status == QLatin1String("failed"))
        return language_.text(QStringLiteral("无法追踪这个文件"));
    if (status == QLatin1String("ambiguous"))
        return language_.text(QStringLiteral("有标记，但无法判断是谁的副本"));
    if (status == QLatin1String("noMark"))
        return language_.text(QStringLiteral("未发现标记"));
    // Left for "none" and "traced"; without a record to name, the headline is empty.
    if (const CopyRecord* record = tracedRecord())
        return language_.text(QStringLiteral("这是发给 %@ 的副本"),
                              {QString::fromStdString(record->recipient)});
    return {};
}

QString CopiesController::traceDetail() const {
    // The message is made anew from the kept exception on each read.
    if (phase_ == Phase::failed)
        return QString::fromStdString(Failure::capture(traceFailure_).message());
    if (phase_ != Phase::finished)
        return {};
    QString detail;
    switch (traceResult_->verdict) {
    case TraceResult::Verdict::traced:
        // A named copy is explained by the record and the evidence lines instead.
        return {};
    case TraceResult::Verdict::noMark:
        detail = language_.text(QStringLiteral(
            "这个文件不是这里记录的副本，或者它的标记没有保留下来。不会指认任何人。"));
        break;
    case TraceResult::Verdict::ambiguous:
        detail = language_.text(QStringLiteral(
            "文件带有不止一份副本的标记，或有几份副本同样相符。为避免指认错人，不指认任何人。"));
        break;
    }
    // With no candidates tested there is no best score to quote, so the sentence about scores is
    // left out.
    if (traceResult_->candidatesTested > 0)
        detail += u' ' + language_.text(
                             QStringLiteral("已检验 %@ 份副本的隐形标记：最高得分 %@，阈值 %@。"),
                             {QVariant::fromValue(traceResult_->candidatesTested),
                              scoreText(traceResult_->bestScore),
                              scoreText(traceResult_->threshold)});
    return detail;
}

QString CopiesController::traceRecipient() const {
    const CopyRecord* record = tracedRecord();
    return record ? QString::fromStdString(record->recipient) : QString();
}

QString CopiesController::traceDate() const {
    const CopyRecord* record = tracedRecord();
    return record ? CopyRecordModel::dateText(record->created) : QString();
}

QString CopiesController::traceSource() const {
    const CopyRecord* record = tracedRecord();
    return record ? displayText(std::filesystem::path(record->sourcePath)) : QString();
}

QString CopiesController::traceCopyId() const {
    const CopyRecord* record = tracedRecord();
    return record ? QString::fromStdString(record->copyId) : QString();
}

QStringList CopiesController::traceEvidence() const {
    // Evidence is shown for a named copy alone; for an ambiguous or unmarked file the list stays
    // empty even if the result carries some.
    if (!tracedRecord())
        return {};
    QStringList lines;
    for (const TraceEvidence& evidence : traceResult_->evidence) {
        // The first two kinds are shown without figures; the others quote their score and
        // threshold. A kind not named here falls to the last branch.
        if (evidence.kind == "exactBytes")
            lines << language_.text(QStringLiteral("文件与该副本完全相同"));
        else if (evidence.kind == "documentIdentifier")
            lines << language_.text(QStringLiteral("文档标识符"));
        else if (evidence.kind == "pictureMark")
            lines << language_.text(QStringLiteral("隐形标记（得分 %@，阈值 %@）"),
                                    {scoreText(evidence.score), scoreText(evidence.threshold)});
        else
            // "pageRender": the keyed mark of a PDF copy's watermark, read from a page
            // rendered to a picture or a re-distilled copy.
            lines << language_.text(QStringLiteral("页面图像中的标记（得分 %@，阈值 %@）"),
                                    {scoreText(evidence.score), scoreText(evidence.threshold)});
    }
    return lines;
}

} // namespace quillary::app
