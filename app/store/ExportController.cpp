/*
 * Runs an export from click to status line. exportDocuments() freezes the inputs in an ExportJob,
 * a dialog supplies the destination, startExport() hands the job to a pool thread, and
 * finishExport() takes the outcome back on the object's own thread. The job travels by value, so
 * the worker reads its own copy and touches the object only through queued calls. isExporting_ is
 * the gate: canExport() refuses while it is set, and files_ is told about it. Values computed from
 * other controllers are cached and re-announced by refreshDerived().
 */
#include "app/store/ExportController.h"

#include "app/store/FileManager.h"
#include "app/store/LocalPaths.h"
#include "core/errors/Failure.h"
#include "core/image/ImageFormat.h"

#include <QMetaObject>
#include <QMimeDatabase>
#include <algorithm>
#include <system_error>

namespace quillary::app {

ExportController::ExportController(const LanguageController& language, DialogController& dialogs,
                                   FilesController& files, const WatermarkController& watermark,
                                   const OutputController& output,
                                   const ProtectionController& protection, QThreadPool& workers,
                                   QObject* parent)
    : QObject(parent), language_(language), dialogs_(dialogs), files_(files), watermark_(watermark),
      output_(output), protection_(protection), workers_(workers),
      generatedPasswords_(language, dialogs) {
    // Each signal connected below touches something canExport(), copyCount() or
    // makeExportSummary() reads. An input added to one of those three needs its own connection
    // here, or the cached values go stale.
    connect(&protection, &ProtectionController::captionsChanged, this,
            &ExportController::refreshDerived);
    connect(&language, &LanguageController::languageChanged, this,
            &ExportController::refreshDerived);
    for (auto signal : {&FilesController::sourcesChanged, &FilesController::isLoadingChanged})
        connect(&files, signal, this, &ExportController::refreshDerived);
    // A new load's outcome replaces the last export's on the status line.
    connect(&files, &FilesController::loadStarted, this, [this] {
        setExportedUrl(std::nullopt);
        setExportResult(std::nullopt);
    });
    for (auto signal :
         {&WatermarkController::settingsChanged, &WatermarkController::logoMissingChanged,
          &WatermarkController::recipientsChanged})
        connect(&watermark, signal, this, &ExportController::refreshDerived);
    for (auto signal :
         {&OutputController::imageOptionsChanged, &OutputController::displayUnitChanged})
        connect(&output, signal, this, &ExportController::refreshDerived);
    // Fills the cached values once, since no signal has fired yet to do it.
    refreshDerived();
}

QUrl ExportController::exportedUrl() const {
    return exportedURL_ ? fileUrl(*exportedURL_) : QUrl();
}

int ExportController::copyCount() const {
    // A count of zero recipients still means one copy of each file: 3 files give 3 copies with no
    // recipients, 3 with one and 6 with two.
    return files_.sourceCount() * std::max(1, watermark_.recipientCount());
}

bool ExportController::canExport(const std::vector<SourceDocument>& documents) const {
    if (documents.empty() || files_.isLoading() || isExporting_ ||
        !watermark_.settings().isValid() || watermark_.logoMissing())
        return false;
    // Protection readiness matters only when a PDF is among the documents; pictures alone are not
    // held back by it.
    const bool anyPDF = std::any_of(documents.begin(), documents.end(),
                                    [](const SourceDocument& document) { return document.isPDF; });
    if (anyPDF && !protection_.isReady())
        return false;
    if (output_.imageOptions().isValid())
        return true;
    // Invalid image options block the export as soon as one document is not a PDF: two PDFs pass,
    // two PDFs and a picture do not.
    return std::all_of(documents.begin(), documents.end(),
                       [](const SourceDocument& document) { return document.isPDF; });
}

bool ExportController::canExportDocument(const QUrl& url) const {
    // The row found in the source list also indexes documents(), so both must keep the same order.
    // A negative row means the file is not open, and the answer is then false.
    const int row = files_.sources()->indexOf(localPath(url));
    return row >= 0 && canExport({files_.documents()[static_cast<std::size_t>(row)]});
}

void ExportController::exportDocument(const QUrl& url) {
    if (url.isEmpty()) {
        exportDocuments(std::nullopt);
        return;
    }
    // A url that is no longer open is ignored without a message.
    const int row = files_.sources()->indexOf(localPath(url));
    if (row >= 0)
        exportDocuments(files_.documents()[static_cast<std::size_t>(row)]);
}

void ExportController::exportDocuments(std::optional<SourceDocument> document) {
    ExportJob job;
    // Copied rather than referenced: the open files can change before the dialog is answered.
    job.documents = document ? std::vector<SourceDocument>{*document} : files_.documents();
    if (!canExport(job.documents))
        return;
    // Fixed now: what the user changes while a dialog is open or the export runs does not
    // reach this export.
    job.settings = watermark_.settings();
    job.format = output_.imageFormat();
    job.options = output_.imageOptions();
    job.pdfCompression = output_.pdfCompression();
    job.recipients = watermark_.recipientList();
    job.protection = protection_.protection();
    job.pdfWatermark = output_.pdfWatermark();

    // Several files, or copies for recipients, go into a folder.
    if (job.documents.size() >= 2 || !job.recipients.empty()) {
        // The label is built before the job moves into the callback, because it reads the job's
        // counts. Two files for three recipients read as 6 copies; two files without recipients
        // read as 2 files.
        PanelRequest request;
        request.kind = QStringLiteral("folder");
        request.title = language_.text(QStringLiteral("选择批量导出文件夹"));
        request.acceptLabel = job.recipients.empty()
                                  ? language_.text(QStringLiteral("导出全部 %@ 个文件"),
                                                   {QVariant::fromValue(job.documents.size())})
                                  : language_.text(QStringLiteral("导出 %@ 份副本"),
                                                   {QVariant::fromValue(job.documents.size() *
                                                                        job.recipients.size())});
        // The callback is mutable so that it can move the job out, which makes it good for one
        // answer. An empty or non-local answer drops the job, and no export state has changed by
        // then.
        dialogs_.ask(request, [this, job = std::move(job)](const QList<QUrl>& urls) mutable {
            if (urls.isEmpty() || !urls.front().isLocalFile())
                return;
            job.destination = localPath(urls.front());
            startExport(std::move(job));
        });
        return;
    }
    askDestination(std::move(job));
}

// One file: the save dialog, with the source's name and the output type proposed.
void ExportController::askDestination(ExportJob job) {
    const SourceDocument& source = job.documents.front();
    // The prepared image belongs to the current selection, so it is taken only when this document
    // is the selected one. Otherwise the field stays empty and the worker renders the file through
    // exportFile().
    if (source.url == files_.selectedPath())
        job.reusable = output_.currentPreparedImage();
    const ImageFormat outputFormat = job.options.outputFormat(job.format, source);
    std::string type;
    std::string extension;
    // Both lookups may throw. The error is shown and the job dropped before a dialog opens, so the
    // user is not asked for a name that could not be used.
    try {
        type = contentType(outputFormat, source);
        extension = fileExtension(outputFormat, source);
    } catch (...) {
        dialogs_.setError(
            QString::fromStdString(Failure::capture(std::current_exception()).message()));
        return;
    }

    // From here the dialog is described. A source called photo.jpg exported as png is offered as
    // photo_watermarked.png in the source's own folder.
    PanelRequest request;
    request.kind = QStringLiteral("save");
    request.title = language_.text(QStringLiteral("导出水印副本"));
    request.acceptLabel = language_.text(QStringLiteral("保存"));
    // The suggestion keeps the source name's bytes; the dialog shows its readable form.
    std::filesystem::path suggested =
        source.url.parent_path() / (source.url.stem().native() + "_watermarked." + extension);
    request.suggestedName = displayText(suggested.filename());
    request.folder = fileUrl(source.url.parent_path());
    request.suggestedFile = fileUrl(suggested);
    // The MIME database supplies the type's usual patterns. If it does not know the type, the list
    // starts empty and the proposed extension added below is the only pattern.
    const QMimeType mime = QMimeDatabase().mimeTypeForName(QString::fromStdString(type));
    QStringList patterns = mime.isValid() ? mime.globPatterns() : QStringList();
    const QString proposed = QStringLiteral("*.") + QString::fromStdString(extension);
    // The proposed extension must be among the patterns, because the check after the dialog
    // accepts a typed name only by them.
    if (!patterns.contains(proposed))
        patterns.prepend(proposed);
    // Without a readable description from the database the label falls back to the extension in
    // capitals, such as PNG.
    const QString label = mime.isValid() && !mime.comment().isEmpty()
                              ? mime.comment()
                              : QString::fromStdString(extension).toUpper();
    request.nameFilters = {DialogController::nameFilter(label, patterns)};

    // patterns and extension are copied and the suggestion moved in, since the locals are gone if
    // the answer comes after this method returns.
    dialogs_.ask(request, [this, job = std::move(job), patterns, extension,
                           suggested = std::move(suggested)](const QList<QUrl>& urls) mutable {
        if (urls.isEmpty() || !urls.front().isLocalFile())
            return;
        // A dialog that handed the suggestion back as text lost the bytes that are not
        // UTF-8: what reads as the suggestion is the suggestion.
        std::filesystem::path chosen = restoreSuggestedBytes(localPath(urls.front()), suggested);
        // The one allowed type: a name typed without one of its extensions gets the
        // proposed extension, as the dialog's filter promised.
        const QString fileName = displayText(chosen.filename());
        const bool hasExtension =
            std::any_of(patterns.begin(), patterns.end(), [&](const QString& pattern) {
                // mid(1) drops the star, so "*.jpg" is compared as ".jpg", and Photo.JPG matches
                // because case is ignored.
                return fileName.endsWith(pattern.mid(1), Qt::CaseInsensitive);
            });
        // Appended, not swapped in: with png proposed, "scan.v2" becomes "scan.v2.png", where
        // replacing the extension would lose the ".v2".
        if (!hasExtension)
            chosen += "." + extension;
        job.destination = std::move(chosen);
        startExport(std::move(job));
    });
}

void ExportController::startExport(ExportJob job) {
    // Set before anything else, so canExport() turns false and files_ knows of the export before
    // the worker starts. The old outcome is cleared next, so the summary is empty while the export
    // runs.
    setExporting(true);
    setProgress(0);
    setExportedUrl(std::nullopt);
    setExportResult(std::nullopt);
    generatedPasswords_.clear();
    // Kept as members because the job goes to the worker, while makeExportSummary() needs these
    // counts once a result is there. They change only after the old result is cleared, so an old
    // summary is never rebuilt with new counts.
    exportedSources_ = job.documents.size();
    exportedRecipients_ = job.recipients.size();
    // Each export gets a new stop source, as one that has been asked to stop stays stopped. The
    // worker holds its own token, so resetting the member later does not pull it away.
    exportStop_.emplace();
    const std::stop_token stop = exportStop_->get_token();

    // From here on code runs on a pool thread. It may read job and stop, but the members of this
    // object may be changed only inside the queued calls.
    workers_.start([this, job = std::move(job), stop] {
        // Called off the interface thread, so the fraction is posted to this object's thread,
        // where setProgress() may emit its signal.
        const ProgressCallback progress = [this](double fraction) {
            QMetaObject::invokeMethod(
                this, [this, fraction] { setProgress(fraction); }, Qt::QueuedConnection);
        };
        std::optional<BatchExportResult> result;
        std::exception_ptr failure;
        try {
            // One document without recipients is written to the exact path chosen; in the other
            // branch the destination is a folder.
            if (job.documents.size() == 1 && job.recipients.empty()) {
                const SourceDocument& source = job.documents.front();
                ExportedCopy exported;
                // The prepared image already carries the rendering, so it is only written out.
                // That call takes no progress callback, hence the explicit step to 1.0.
                if (job.reusable) {
                    WatermarkEngine::writePreparedImage(*job.reusable, source, job.destination,
                                                        stop);
                    progress(1.0);
                } else {
                    exported = WatermarkEngine::exportFile(
                        source, job.destination, job.settings, job.format, job.options,
                        job.pdfCompression, progress, stop, job.pdfWatermark, {}, job.protection);
                }
                // The single export is put in the shape of a batch result, so finishExport() and
                // the summary handle one kind of outcome.
                result = BatchExportResult();
                result->files = {job.destination};
                if (job.protection.enabled) {
                    // One file makes one of the two counts 1 and the other 0. With protection off
                    // neither is set here, and the summary leaves both parts out.
                    result->protectedCopies = exported.isProtected ? 1 : 0;
                    result->unprotectedPictures = exported.isProtected ? 0 : 1;
                    // The list gets one entry to go with the one path in files, as the two lists
                    // are shown together in finishExport().
                    if (job.protection.openPassword == OpenPasswordSource::generated)
                        result->generatedPasswords = {exported.generatedPassword};
                }
            } else {
                result = WatermarkEngine::exportBatch(
                    job.documents, job.destination, job.settings, job.format, job.options,
                    job.pdfCompression, progress, stop, BatchConcurrency{}, job.pdfWatermark,
                    job.recipients, job.protection);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // The same test as the folder choice in exportDocuments(), so that batch is true exactly
        // when destination is a folder. The two must change together.
        const bool batch = job.documents.size() > 1 || !job.recipients.empty();
        // Posted even after a failure: finishExport() is the only place that ends the exporting
        // state, so without this call the controller would refuse further exports.
        QMetaObject::invokeMethod(
            this,
            [this, result = std::move(result), failure, batch, destination = job.destination] {
                finishExport(result, failure, batch, destination);
            },
            Qt::QueuedConnection);
    });
}

void ExportController::finishExport(const std::optional<BatchExportResult>& result,
                                    const std::exception_ptr& failure, bool batch,
                                    const std::filesystem::path& destination) {
    if (result) {
        // A batch points to its folder, a single export to the written file. When nothing was
        // written there is no location to reveal.
        if (result->files.empty())
            setExportedUrl(std::nullopt);
        else
            setExportedUrl(batch ? destination : result->files.front());
        qint64 bytes = 0;
        for (const std::filesystem::path& file : result->files) {
            // The error_code form does not throw. A file whose size cannot be read, for example
            // because it was moved already, adds nothing to the total.
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(file, error);
            if (!error)
                bytes += static_cast<qint64>(size);
        }
        // The bytes come before the result: setting the result rebuilds the summary, which would
        // otherwise be announced once with the previous export's size.
        setExportedBytes(bytes);
        setExportResult(result);
        generatedPasswords_.show(result->files, result->generatedPasswords);
        // A result can hold both files and failures. The failures get a dialog of their own, while
        // the summary counts them.
        if (!result->failures.empty())
            dialogs_.showFailures(
                language_.text(QStringLiteral("部分文件导出失败，成功的副本已保留：\n")),
                result->failures);
    } else {
        const Failure captured = Failure::capture(failure);
        // A cancellation that arrives as an exception becomes a result without files, which reads
        // as a plain cancelled line. Another failure leaves the result empty, so only the error
        // dialog tells of it.
        if (captured.isCancellation()) {
            BatchExportResult cancelled;
            cancelled.cancelled = true;
            setExportResult(cancelled);
        } else {
            dialogs_.setError(QString::fromStdString(captured.message()));
        }
    }
    // With the stop source gone, a late cancelExport() does nothing. The state must be cleared
    // before loading resumes, because startLoadingIfNeeded() returns at once while files_ still
    // sees an export running.
    exportStop_.reset();
    setExporting(false);
    files_.startLoadingIfNeeded();
}

void ExportController::cancelExport() {
    // Only raises the request. The state stays at exporting until the worker's queued finish
    // arrives.
    if (exportStop_)
        exportStop_->request_stop();
}

void ExportController::revealInFileManager(const QUrl& url) const {
    if (url.isLocalFile())
        revealFile(url);
}

void ExportController::setExporting(bool exporting) {
    if (exporting == isExporting_)
        return;
    // The flag and files_ are updated before the signal, so a listener finds both in the new
    // state. refreshDerived() then reads the flag through canExport().
    isExporting_ = exporting;
    files_.setExportRunning(exporting);
    Q_EMIT isExportingChanged();
    refreshDerived();
}

void ExportController::setProgress(double progress) {
    if (progress == progress_)
        return;
    progress_ = progress;
    Q_EMIT progressChanged();
}

void ExportController::setExportedUrl(const std::optional<std::filesystem::path>& url) {
    if (url == exportedURL_)
        return;
    exportedURL_ = url;
    Q_EMIT exportedUrlChanged();
}

void ExportController::setExportResult(std::optional<BatchExportResult> result) {
    // An equal result is not announced again, so clearing an empty one on each load costs nothing.
    if (result == exportResult_)
        return;
    exportResult_ = std::move(result);
    Q_EMIT exportResultChanged();
    refreshDerived();
}

void ExportController::setExportedBytes(qint64 bytes) {
    if (bytes == exportedBytes_)
        return;
    exportedBytes_ = bytes;
    Q_EMIT exportedBytesChanged();
    refreshDerived();
}

QString ExportController::makeExportSummary() const {
    if (!exportResult_)
        return {};
    // Cancelled with nothing written gives the short line. Cancelled after some files falls
    // through and names how many were finished.
    if (exportResult_->cancelled && exportResult_->files.empty())
        return language_.text(QStringLiteral("已取消导出"));
    const QString verb = exportResult_->cancelled ? language_.text(QStringLiteral("已取消，已完成"))
                                                  : language_.text(QStringLiteral("已导出"));
    // The first count is what was written, the counts in brackets are what was asked for. Three
    // files for two recipients with one copy missing read as 5 copies (3 files × 2 recipients).
    QString summary =
        exportedRecipients_ == 0
            ? language_.text(QStringLiteral("%@ %@ 个文件 · %@"),
                             {verb, QVariant::fromValue(exportResult_->files.size()),
                              output_.formatSize(exportedBytes_)})
            : language_.text(QStringLiteral("%@ %@ 份副本（%@ 个文件 × %@ 位收件人）· %@"),
                             {verb, QVariant::fromValue(exportResult_->files.size()),
                              QVariant::fromValue(exportedSources_),
                              QVariant::fromValue(exportedRecipients_),
                              output_.formatSize(exportedBytes_)});
    if (exportResult_->protectedCopies > 0)
        summary += QStringLiteral(" · ") +
                   language_.text(QStringLiteral("已加密 %@ 份 PDF 副本（AES-256）"),
                                  {QVariant::fromValue(exportResult_->protectedCopies)});
    if (exportResult_->unprotectedPictures > 0)
        summary += QStringLiteral(" · ") +
                   language_.text(QStringLiteral("%@ 张图片无法加密，已照常写入"),
                                  {QVariant::fromValue(exportResult_->unprotectedPictures)});
    if (!exportResult_->failures.empty())
        summary += language_.text(QStringLiteral(" · %@ 个失败"),
                                  {QVariant::fromValue(exportResult_->failures.size())});
    return summary;
}

void ExportController::refreshDerived() {
    const bool exportable = canExportAll();
    // Each value is compared with the last announced one and stored before its signal, so repeated
    // refreshes stay silent and a listener that reads back or triggers another refresh finds the
    // new value.
    if (exportable != canExportAll_) {
        canExportAll_ = exportable;
        Q_EMIT canExportChanged();
    }
    const QString summary = makeExportSummary();
    if (summary != exportSummary_) {
        exportSummary_ = summary;
        Q_EMIT exportSummaryChanged();
    }
    const int copies = copyCount();
    if (copies != copyCount_) {
        copyCount_ = copies;
        Q_EMIT copyCountChanged();
    }
}

} // namespace quillary::app
