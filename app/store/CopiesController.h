#pragma once

#include "app/store/CopyRecordModel.h"
#include "app/store/DialogController.h"
#include "app/store/ExportController.h"
#include "app/store/LanguageController.h"
#include "core/engine/WatermarkEngine.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <exception>
#include <filesystem>
#include <optional>
#include <stop_token>

namespace quillary::app {

/// The copies made for recipients: `store.copies`. The record of copies sent as a
/// searchable list ("Copies sent"), tracing a file to the copy it is ("Trace a copy…"), and
/// the caption saying that copies are recorded and where.
///
/// Both read the record at the engine's default location (WatermarkEngine::ledgerLocation,
/// under `$XDG_DATA_HOME`), where the export writes it. Listing and tracing run on the
/// store's worker pool; their results come back through queued calls, and a run that was
/// replaced or cancelled writes nothing.
///
/// Lives on the interface thread. Depends on the language, the dialogs (the file dialog of
/// tracing) and the export (the list is read again after an export that made copies).
///
/// Tracing: `traceStatus` is "none" (nothing traced, or cancelled), "tracing", "traced"
/// (the copy is named: `traceRecipient`, `traceDate`, `traceSource`, `traceCopyId` and the
/// evidence), "noMark", "ambiguous" (marked, but no one can be named) or "failed" (the
/// file or the record cannot be read: `traceDetail` says why). `traceHeadline` says the
/// outcome in plain words; `traceDetail` explains it. Every text follows the language.
class CopiesController : public QObject {
    Q_OBJECT
    Q_PROPERTY(quillary::app::CopyRecordModel* copies READ copies CONSTANT)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(bool isLoadingCopies READ isLoadingCopies NOTIFY isLoadingCopiesChanged)
    Q_PROPERTY(QString copiesError READ copiesError NOTIFY copiesErrorChanged)
    Q_PROPERTY(QString recordLocation READ recordLocation CONSTANT)
    Q_PROPERTY(QString recordCaption READ recordCaption NOTIFY recordCaptionChanged)

    Q_PROPERTY(bool isTracing READ isTracing NOTIFY traceChanged)
    Q_PROPERTY(QString traceStatus READ traceStatus NOTIFY traceChanged)
    Q_PROPERTY(QString tracedFileName READ tracedFileName NOTIFY traceChanged)
    Q_PROPERTY(QString traceHeadline READ traceHeadline NOTIFY traceChanged)
    Q_PROPERTY(QString traceDetail READ traceDetail NOTIFY traceChanged)
    Q_PROPERTY(QString traceRecipient READ traceRecipient NOTIFY traceChanged)
    Q_PROPERTY(QString traceDate READ traceDate NOTIFY traceChanged)
    Q_PROPERTY(QString traceSource READ traceSource NOTIFY traceChanged)
    Q_PROPERTY(QString traceCopyId READ traceCopyId NOTIFY traceChanged)
    Q_PROPERTY(QStringList traceEvidence READ traceEvidence NOTIFY traceChanged)

public:
    /// The owner of `workers` cancels a running trace (cancelTrace) and waits for the pool
    /// before this object goes.
    CopiesController(const LanguageController& language, DialogController& dialogs,
                     const ExportController& exporter, QThreadPool& workers,
                     QObject* parent = nullptr);

    CopyRecordModel* copies() { return &copies_; }
    QString search() const { return search_; }
    /// Assigns the search text and reads the list again.
    void setSearch(const QString& search);
    bool isLoadingCopies() const { return isLoadingCopies_; }
    /// Why the record cannot be listed; empty when it can.
    QString copiesError() const { return copiesError_; }
    /// Reads the list again, in the background: the complete records, newest first, whose
    /// recipient or file (the copy's path or its source's) holds the search text. From
    /// then on the list is also read again after every export that made copies.
    Q_INVOKABLE void refreshCopies();
    /// Shows the copy at `url` selected in the desktop's file manager.
    Q_INVOKABLE void revealCopy(const QUrl& url) const;

    /// The path of the record of copies sent, as the user reads it: "~/…" under the home
    /// folder.
    QString recordLocation() const { return recordLocation_; }
    /// The recipients section's caption: each recipient's copy is recorded and invisibly
    /// marked, and where the record is kept.
    QString recordCaption() const;

    bool isTracing() const { return phase_ == Phase::tracing; }
    QString traceStatus() const;
    QString tracedFileName() const;
    QString traceHeadline() const;
    QString traceDetail() const;
    QString traceRecipient() const;
    QString traceDate() const;
    QString traceSource() const;
    QString traceCopyId() const;
    /// How the copy was found, one line per piece of evidence.
    QStringList traceEvidence() const;

    /// Asks for the file to trace through the file dialog, then traces it.
    Q_INVOKABLE void chooseTraceFile();
    /// Traces the first local file of `urls` (a drop) in the background, replacing a trace
    /// still running. Returns false, and changes nothing, when there is no local file.
    Q_INVOKABLE bool traceFiles(const QList<QUrl>& urls);
    /// Traces the local file at `url`; see traceFiles.
    Q_INVOKABLE bool trace(const QUrl& url);
    /// Stops a running trace: its outcome is dropped and the status goes back to "none".
    Q_INVOKABLE void cancelTrace();
    /// Forgets the last outcome, stopping a running trace.
    Q_INVOKABLE void clearTrace();

Q_SIGNALS:
    void searchChanged();
    void isLoadingCopiesChanged();
    void copiesErrorChanged();
    void recordCaptionChanged();
    void traceChanged();

private:
    enum class Phase { none, tracing, finished, failed };

    void finishListing(quint64 run, std::vector<CopyRecordModel::Row> rows,
                       const std::exception_ptr& failure);
    void finishTrace(quint64 run, std::optional<TraceResult> result,
                     const std::exception_ptr& failure);
    void setLoadingCopies(bool loading);
    void setCopiesError(const QString& error);
    const CopyRecord* tracedRecord() const;

    const LanguageController& language_;
    DialogController& dialogs_;
    QThreadPool& workers_;
    CopyRecordModel copies_;
    QString search_;
    bool listed_ = false;
    bool isLoadingCopies_ = false;
    QString copiesError_;
    quint64 listingRun_ = 0;
    std::filesystem::path recordFile_;
    QString recordLocation_;

    Phase phase_ = Phase::none;
    std::filesystem::path tracedFile_;
    std::optional<TraceResult> traceResult_;
    std::exception_ptr traceFailure_;
    quint64 traceRun_ = 0;
    std::optional<std::stop_source> traceStop_;
};

} // namespace quillary::app
