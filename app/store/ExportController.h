#pragma once

#include "app/store/DialogController.h"
#include "app/store/FilesController.h"
#include "app/store/LanguageController.h"
#include "app/store/OutputController.h"
#include "app/store/StoreValues.h"
#include "app/store/WatermarkController.h"
#include "core/engine/WatermarkEngine.h"

#include <QObject>
#include <QThreadPool>
#include <QUrl>
#include <exception>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quillary::app {

/// The export: `store.exporter`. Whether the open files can be exported, the export itself
/// (the save or folder dialog, then the engine on the store's worker pool), its progress and
/// cancellation, and its outcome for the status bar: the written location, the result, the
/// bytes written and the summary line.
///
/// Lives on the interface thread; the export runs on the pool and reports progress and its
/// end through queued calls. Depends on the language, the dialogs, the open files (what is
/// exported; it holds their loading back while it runs and resumes it after), the watermark
/// and the output options (fixed when an export starts). None of those knows the export.
class ExportController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isExporting READ isExporting NOTIFY isExportingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QUrl exportedUrl READ exportedUrl NOTIFY exportedUrlChanged)
    Q_PROPERTY(quillary::app::ExportResultValue exportResult READ exportResultValue NOTIFY
                   exportResultChanged)
    Q_PROPERTY(qint64 exportedBytes READ exportedBytes NOTIFY exportedBytesChanged)
    Q_PROPERTY(QString exportSummary READ exportSummary NOTIFY exportSummaryChanged)
    Q_PROPERTY(bool canExportAll READ canExportAll NOTIFY canExportChanged)
    Q_PROPERTY(int copyCount READ copyCount NOTIFY copyCountChanged)

public:
    /// The owner of `workers` asks a running export to stop (cancelExport) and waits for the
    /// pool before this object goes.
    ExportController(const LanguageController& language, DialogController& dialogs,
                     FilesController& files, const WatermarkController& watermark,
                     const OutputController& output, QThreadPool& workers,
                     QObject* parent = nullptr);

    bool isExporting() const { return isExporting_; }
    double progress() const { return progress_; }
    QUrl exportedUrl() const;
    const std::optional<BatchExportResult>& exportResult() const { return exportResult_; }
    ExportResultValue exportResultValue() const { return ExportResultValue(exportResult_); }
    qint64 exportedBytes() const { return exportedBytes_; }
    /// The status bar's line for the last export; empty when there is none.
    QString exportSummary() const { return exportSummary_; }
    /// The copies an export of all open files writes: files × recipients (files alone
    /// without recipients).
    int copyCount() const;

    /// True when these documents can be exported now: not empty, no load or export running,
    /// a valid watermark (with a logo when Logo is chosen), and valid image options unless
    /// every document is a PDF.
    bool canExport(const std::vector<SourceDocument>& documents) const;
    bool canExportAll() const { return canExport(files_.documents()); }
    /// canExport() of the one open file with this url.
    Q_INVOKABLE bool canExportDocument(const QUrl& url) const;
    /// Exports the open file with this url, or every open file when `url` is empty: one file
    /// through the save dialog, several through the folder dialog, then in the background.
    Q_INVOKABLE void exportDocument(const QUrl& url = QUrl());
    void exportDocuments(std::optional<SourceDocument> document);
    /// Asks the running export to stop; the engine stops at its next check.
    Q_INVOKABLE void cancelExport();
    /// Shows the file or folder selected in the desktop's file manager.
    Q_INVOKABLE void revealInFileManager(const QUrl& url) const;

Q_SIGNALS:
    void isExportingChanged();
    void progressChanged();
    void exportedUrlChanged();
    void exportResultChanged();
    void exportedBytesChanged();
    void exportSummaryChanged();
    void canExportChanged();
    void copyCountChanged();

private:
    // One export's inputs, fixed when its command starts.
    struct ExportJob {
        std::vector<SourceDocument> documents;
        std::filesystem::path destination;
        std::optional<PreparedImage> reusable;
        WatermarkSettings settings;
        ImageFormat format = ImageFormat::original;
        ImageExportOptions options;
        PDFCompressionMode pdfCompression = PDFCompressionMode::standard;
        // One copy of every document for each; empty for one copy of each.
        std::vector<std::string> recipients;
        PDFWatermarkMode pdfWatermark = PDFWatermarkMode::annotation;
    };
    void askDestination(ExportJob job);
    void startExport(ExportJob job);
    void finishExport(const std::optional<BatchExportResult>& result,
                      const std::exception_ptr& failure, bool batch,
                      const std::filesystem::path& destination);
    void setExporting(bool exporting);
    void setProgress(double progress);
    void setExportedUrl(const std::optional<std::filesystem::path>& url);
    void setExportResult(std::optional<BatchExportResult> result);
    void setExportedBytes(qint64 bytes);
    QString makeExportSummary() const;
    /// Recomputes canExportAll, the summary and the copy count and announces what changed.
    void refreshDerived();

    const LanguageController& language_;
    DialogController& dialogs_;
    FilesController& files_;
    const WatermarkController& watermark_;
    const OutputController& output_;
    QThreadPool& workers_;
    bool isExporting_ = false;
    double progress_ = 0;
    std::optional<std::filesystem::path> exportedURL_;
    std::optional<BatchExportResult> exportResult_;
    qint64 exportedBytes_ = 0;
    // The files and recipients of the last export, for its summary.
    std::size_t exportedSources_ = 0;
    std::size_t exportedRecipients_ = 0;
    std::optional<std::stop_source> exportStop_;
    // The derived values as last announced.
    bool canExportAll_ = false;
    QString exportSummary_;
    int copyCount_ = 0;
};

} // namespace quillary::app
