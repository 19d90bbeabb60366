#pragma once

#include "app/store/LogoLibrary.h"
#include "app/store/RecipientList.h"
#include "app/store/SourceListModel.h"
#include "app/store/StoreValues.h"
#include "core/engine/WatermarkEngine.h"
#include "core/image/PreparedImage.h"
#include "core/language/AppLanguage.h"
#include "core/pdf/PDFCompressionMode.h"
#include "core/pdf/PDFWatermarkMode.h"

#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVariantList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace quillary::app {

/// Identifies one live preparation: the selection's revision and every input that changes
/// the encoded bytes, the copy whose fields the text shows included. The page, the
/// show-original toggle, the PDF mode, the display unit and the language are not part of it.
struct ImagePreparationKey {
    QUuid revision;
    WatermarkSettings settings;
    ImageExportOptions options;
    ImageFormat format = ImageFormat::original;
    CopyContext copy;

    bool operator==(const ImagePreparationKey&) const = default;
};

/// The application's one state object, bound to the interface thread.
///
/// It holds what the user sees and edits (the open files, the selection, the watermark, the
/// output choices), runs the long activities off the interface thread (loading files,
/// exporting; the live preview run is PreviewController's) and keeps their outcome. QML
/// binds to its properties, whose change signals fire only when a value really changes, and
/// calls its invokable operations. Every core call goes through WatermarkEngine.
///
/// Texts: every visible text is a Chinese source text looked up with text(). Bindings write
/// `store.texts.text(key, [arguments])`: `texts` is the store itself, announced as changed
/// with the language, so every such binding follows a language change at once.
///
/// File dialogs: the store does not open them itself. An operation that needs one sets
/// `panel` (what to ask) and waits; the window answers with answerPanel() (the chosen
/// locations, or none for a cancel). Tests answer the same way.
class WatermarkStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(bool rightToLeft READ isRightToLeft NOTIFY languageChanged)
    Q_PROPERTY(QString localeName READ localeName NOTIFY languageChanged)
    Q_PROPERTY(quillary::app::WatermarkStore* texts READ texts NOTIFY languageChanged)
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
    Q_PROPERTY(QString websiteUrl READ websiteUrl NOTIFY languageChanged)

    Q_PROPERTY(quillary::app::SettingsValue settings READ settingsValue WRITE setSettingsValue
                   NOTIFY settingsChanged)
    Q_PROPERTY(int watermarkKind READ watermarkKindIndex WRITE setWatermarkKindIndex NOTIFY
                   watermarkKindChanged)
    Q_PROPERTY(QVariantList watermarkKindChoices READ watermarkKindChoices NOTIFY languageChanged)
    Q_PROPERTY(bool hasLogo READ hasLogo NOTIFY logoChanged)
    Q_PROPERTY(QString logoName READ logoName NOTIFY logoChanged)
    Q_PROPERTY(QImage logoPreview READ logoPreview NOTIFY logoChanged)
    Q_PROPERTY(bool isReadingLogo READ isReadingLogo NOTIFY isReadingLogoChanged)
    Q_PROPERTY(bool logoMissing READ logoMissing NOTIFY logoMissingChanged)
    Q_PROPERTY(quillary::app::SourceListModel* sources READ sources CONSTANT)
    Q_PROPERTY(int sourceCount READ sourceCount NOTIFY sourcesChanged)
    Q_PROPERTY(QUrl selectedUrl READ selectedUrl WRITE setSelectedUrl NOTIFY selectedUrlChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedSourceChanged)
    Q_PROPERTY(quillary::app::SourceValue selectedSource READ selectedSourceValue NOTIFY
                   selectedSourceChanged)
    Q_PROPERTY(QString sourceRevision READ sourceRevisionText NOTIFY sourceRevisionChanged)
    Q_PROPERTY(qint64 page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool showOriginal READ showOriginal WRITE setShowOriginal NOTIFY
                   showOriginalChanged)
    Q_PROPERTY(int imageFormat READ imageFormatIndex WRITE setImageFormatIndex NOTIFY
                   imageFormatChanged)
    Q_PROPERTY(quillary::app::ImageOptionsValue imageOptions READ imageOptionsValue WRITE
                   setImageOptionsValue NOTIFY imageOptionsChanged)
    Q_PROPERTY(int pdfCompression READ pdfCompressionIndex WRITE setPdfCompressionIndex NOTIFY
                   pdfCompressionChanged)
    Q_PROPERTY(int pdfWatermark READ pdfWatermarkIndex WRITE setPdfWatermarkIndex NOTIFY
                   pdfWatermarkChanged)
    Q_PROPERTY(QString pdfWatermarkCaption READ pdfWatermarkCaption NOTIFY
                   pdfWatermarkCaptionChanged)
    Q_PROPERTY(int displayUnit READ displayUnitIndex WRITE setDisplayUnitIndex NOTIFY
                   displayUnitChanged)
    Q_PROPERTY(quillary::app::PreparedValue currentPreparedImage READ currentPreparedValue
                   NOTIFY currentPreparedImageChanged)
    Q_PROPERTY(bool isCalculating READ isCalculating NOTIFY isCalculatingChanged)
    Q_PROPERTY(QString calculationError READ calculationError NOTIFY calculationErrorChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isExporting READ isExporting NOTIFY isExportingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(QUrl exportedUrl READ exportedUrl NOTIFY exportedUrlChanged)
    Q_PROPERTY(quillary::app::ExportResultValue exportResult READ exportResultValue NOTIFY
                   exportResultChanged)
    Q_PROPERTY(qint64 exportedBytes READ exportedBytes NOTIFY exportedBytesChanged)
    Q_PROPERTY(QString exportSummary READ exportSummary NOTIFY exportSummaryChanged)
    Q_PROPERTY(bool canExportAll READ canExportAll NOTIFY canExportChanged)
    Q_PROPERTY(quillary::app::PanelRequest panel READ panel NOTIFY panelChanged)

    // What the panes show, derived from the values above.
    Q_PROPERTY(bool qualityAdjustable READ qualityAdjustable NOTIFY qualityAdjustableChanged)
    Q_PROPERTY(QString outputExtension READ outputExtension NOTIFY outputExtensionChanged)
    Q_PROPERTY(QString sourceSizeText READ sourceSizeText NOTIFY sourceSizeTextChanged)
    Q_PROPERTY(QString preparedSizeText READ preparedSizeText NOTIFY preparedSizeTextChanged)
    Q_PROPERTY(QString sizeChangeText READ sizeChangeText NOTIFY sizeChangeChanged)
    Q_PROPERTY(bool sizeReduced READ sizeReduced NOTIFY sizeChangeChanged)
    Q_PROPERTY(QString relativeSizeLimit READ relativeSizeLimit NOTIFY relativeSizeLimitChanged)

    Q_PROPERTY(QVariantList layoutChoices READ layoutChoices NOTIFY languageChanged)
    Q_PROPERTY(QVariantList formatChoices READ formatChoices NOTIFY formatChoicesChanged)
    Q_PROPERTY(QVariantList compressionChoices READ compressionChoices NOTIFY languageChanged)
    Q_PROPERTY(QVariantList sizeUnitChoices READ sizeUnitChoices NOTIFY languageChanged)
    Q_PROPERTY(QVariantList inputUnitChoices READ inputUnitChoices NOTIFY languageChanged)
    Q_PROPERTY(QVariantList pdfCompressionChoices READ pdfCompressionChoices NOTIFY
                   languageChanged)
    Q_PROPERTY(QString recipientsText READ recipientsText WRITE setRecipientsText NOTIFY
                   recipientsTextChanged)
    Q_PROPERTY(QStringList recipients READ recipients NOTIFY recipientsChanged)
    Q_PROPERTY(int recipientCount READ recipientCount NOTIFY recipientsChanged)
    Q_PROPERTY(int copyCount READ copyCount NOTIFY copyCountChanged)
    Q_PROPERTY(QString recipientsCaption READ recipientsCaption NOTIFY recipientsCaptionChanged)
    Q_PROPERTY(int previewRecipient READ previewRecipient WRITE setPreviewRecipient NOTIFY
                   previewRecipientChanged)
    Q_PROPERTY(
        QString previewRecipientName READ previewRecipientName NOTIFY previewRecipientChanged)
    Q_PROPERTY(QVariantList pdfWatermarkChoices READ pdfWatermarkChoices NOTIFY languageChanged)

public:
    // Indexes of the core's enumerations, in the order of their lists of all cases.
    enum Layout { SingleLayout, TiledLayout };
    Q_ENUM(Layout)
    enum Format { OriginalFormat, PngFormat, JpegFormat, HeicFormat, TiffFormat, BmpFormat,
                  GifFormat };
    Q_ENUM(Format)
    enum Compression { HighestQuality, ManualQuality, TargetSize, RelativeSize,
                       LosslessCompression };
    Q_ENUM(Compression)
    enum SizeUnit { AutomaticUnit, ByteUnit, KilobyteUnit, MegabyteUnit };
    Q_ENUM(SizeUnit)
    enum PdfMode { StandardPdf, LosslessPdf };
    Q_ENUM(PdfMode)
    enum PdfWatermark { AnnotationWatermark, PageWatermark };
    Q_ENUM(PdfWatermark)
    /// What the watermark is: the typed text or the chosen logo picture.
    enum WatermarkKind { TextWatermark, LogoWatermark };
    Q_ENUM(WatermarkKind)

    /// Reads the saved language, watermark, watermark kind and PDF watermark mode from the
    /// user's preferences (defaults when missing or not valid; nothing is written back) and
    /// puts the toolkit's own texts into the saved language. The saved logo copy is read in
    /// the background (isReadingLogo meanwhile); a copy that is gone or no longer reads as a
    /// logo is forgotten, and Logo stays chosen without a logo.
    explicit WatermarkStore(QObject* parent = nullptr);
    /// Stops every background run and waits for them; none writes into the store after.
    /// Writes a watermark not yet saved, and deletes the copies of logos still being read.
    ~WatermarkStore() override;

    // Language and texts ------------------------------------------------------------------

    QString language() const { return QString::fromStdString(language_.id); }
    /// Assigns the language with this id (ignored when it is not listed), saves it and
    /// switches the toolkit's texts, also when it is the current one.
    void setLanguage(const QString& id);
    const AppLanguage& appLanguage() const { return language_; }
    void setAppLanguage(const AppLanguage& language);
    bool isRightToLeft() const { return language_.isRightToLeft(); }
    /// The language id as a Qt locale name ("zh_CN", "pt_BR", "de").
    QString localeName() const;
    WatermarkStore* texts() { return this; }
    /// Every listed language as {id, name, rtl}, in the languages file's order.
    QVariantList languages() const;
    QString websiteUrl() const;

    /// The text of `key` (a Chinese source text) in the store's language, with each "%@"
    /// replaced by the next argument: numbers in decimal digits without grouping, strings
    /// unchanged.
    Q_INVOKABLE QString text(const QString& key, const QVariantList& arguments = {}) const;

    // The watermark and the output choices ------------------------------------------------

    /// The watermark as the engine draws it: the edited record with, while Logo is chosen
    /// and a logo is present, that logo (WatermarkSettings::logo); no logo otherwise.
    const WatermarkSettings& settings() const { return settings_; }
    /// Assigns and saves the watermark, also when it equals the current one. A dragged
    /// slider assigns it many times a second, so the preferences file is written once the
    /// assignments pause for half a second, and when the store goes away. The record's
    /// `logo` is ignored: the store sets it from the watermark kind and the chosen logo.
    void setSettings(const WatermarkSettings& settings);
    SettingsValue settingsValue() const { return SettingsValue(settings_); }
    void setSettingsValue(const SettingsValue& value) { setSettings(value.record); }
    /// Assigns the default watermark (its text in the current language).
    Q_INVOKABLE void resetSettings();
    /// Assigns the watermark's angle rounded to the nearest whole degree (halves away from
    /// zero), as the angle slider writes it.
    Q_INVOKABLE void setSnappedAngle(double degrees);

    // The logo ------------------------------------------------------------------------------
    // The logo is a copy in the application's data folder (LogoLibrary), named in the
    // preferences ("logo"); the kind is saved as "watermarkKind" ("text" or "logo").

    WatermarkKind watermarkKind() const { return watermarkKind_; }
    int watermarkKindIndex() const { return static_cast<int>(watermarkKind_); }
    /// Chooses text or logo (a WatermarkKind) and saves the choice at once; the typed text
    /// and the chosen logo are both kept. Another value is ignored.
    void setWatermarkKindIndex(int kind);
    /// {value, label} for "Text" and "Logo".
    QVariantList watermarkKindChoices() const;
    bool hasLogo() const { return logo_.logo != nullptr; }
    const std::shared_ptr<const WatermarkLogo>& logo() const { return logo_.logo; }
    /// The kept copy of the chosen logo; empty without one.
    const std::filesystem::path& logoCopy() const { return logo_.copy; }
    /// The chosen logo's file name as the user reads it; empty without one.
    QString logoName() const;
    /// The chosen logo at most LogoLibrary::previewPixels a side; null without one.
    QImage logoPreview() const { return logo_.preview; }
    /// True while a logo is read (the one saved, at start, or one being chosen).
    bool isReadingLogo() const { return logoReads_ > 0; }
    /// True while Logo is chosen without a logo: nothing can be exported and the preview
    /// shows the pictures without a watermark.
    bool logoMissing() const { return watermarkKind_ == LogoWatermark && !hasLogo(); }
    /// Asks for a logo file with the open dialog, then reads and keeps it in the background.
    /// A file that is refused (unreadable, too large) sets `error` and changes nothing else.
    /// The logo replaces the chosen one, whose copy is deleted; the kind stays as it is.
    Q_INVOKABLE void chooseLogo();
    /// Reads and keeps the logo at `path` as chooseLogo() does after the dialog.
    void chooseLogoPath(const std::filesystem::path& path);
    /// Forgets the chosen logo and deletes its copy.
    Q_INVOKABLE void removeLogo();

    ImageFormat imageFormat() const { return imageFormat_; }
    void setImageFormat(ImageFormat format);
    int imageFormatIndex() const { return static_cast<int>(imageFormat_); }
    void setImageFormatIndex(int index);
    const ImageExportOptions& imageOptions() const { return imageOptions_; }
    void setImageOptions(const ImageExportOptions& options);
    ImageOptionsValue imageOptionsValue() const { return ImageOptionsValue(imageOptions_); }
    void setImageOptionsValue(const ImageOptionsValue& value) { setImageOptions(value.record); }
    PDFCompressionMode pdfCompression() const { return pdfCompression_; }
    int pdfCompressionIndex() const { return static_cast<int>(pdfCompression_); }
    void setPdfCompressionIndex(int index);
    PDFWatermarkMode pdfWatermark() const { return pdfWatermark_; }
    int pdfWatermarkIndex() const { return static_cast<int>(pdfWatermark_); }
    /// Chooses how PDFs get the watermark (an index of PDFWatermarkMode) and saves the
    /// choice in the preferences at once; an index out of range is ignored.
    void setPdfWatermarkIndex(int index);
    /// What the chosen PDF watermark mode means for the reader of the copy, in the current
    /// language.
    QString pdfWatermarkCaption() const;
    FileSizeUnit displayUnit() const { return displayUnit_; }
    int displayUnitIndex() const { return static_cast<int>(displayUnit_); }
    void setDisplayUnitIndex(int index);

    /// While resizing is off, makes width and height the selected picture's size after its
    /// quarter turns. Nothing for a PDF or no selection.
    Q_INVOKABLE void syncResizeToSource();
    /// Turns the images by `delta` quarter turns (−1 left, +1 right).
    Q_INVOKABLE void rotate(int delta);
    /// The image options and the format back to their initial values.
    Q_INVOKABLE void resetImageOptions();
    /// Expresses the target size in another input unit (the byte amount stays).
    Q_INVOKABLE void changeSizeUnit(int unit);
    /// Chooses how images are compressed (an index of CompressionMode). A change to lossless
    /// also switches the format to the one a lossless export of the selected picture writes:
    /// JPEG, HEIC, BMP and GIF become PNG; PNG, TIFF and the own format of a PNG or TIFF
    /// picture stay. Nothing switches back when another mode is chosen later.
    Q_INVOKABLE void chooseCompression(int mode);
    /// Turns resizing on or off. Off puts the selected picture's own size (after its quarter
    /// turns) back into the width and height.
    Q_INVOKABLE void setResizeEnabled(bool resize);
    /// `bytes` written in the display unit, in the language's number format.
    Q_INVOKABLE QString formatSize(qint64 bytes) const;

    // Numbers typed into fields: the toolkit's current locale (the interface language's),
    // without digit grouping. A parse gives undefined (an invalid QVariant) for text that is
    // not such a number.
    Q_INVOKABLE QString wholeNumberText(qint64 value) const;
    Q_INVOKABLE QVariant parseWholeNumber(const QString& text) const;
    /// Up to 20 fraction digits, as few as give `value` back.
    Q_INVOKABLE QString decimalText(double value) const;
    Q_INVOKABLE QVariant parseDecimal(const QString& text) const;

    /// True when the quality slider applies: a picture is selected, the mode is not
    /// lossless, and the format as chosen (not as resolved for lossless) writes a type with
    /// a lossy quality for it.
    bool qualityAdjustable() const { return qualityAdjustable_; }
    /// The extension the selected picture's export gets, in capitals ("JPG", "PNG");
    /// empty for a PDF, no selection or a type that cannot be written.
    QString outputExtension() const { return outputExtension_; }
    /// The selected file's size in the display unit; empty without a selection.
    QString sourceSizeText() const { return sourceSizeText_; }
    /// The size of the current prepared image in the display unit; empty without one.
    QString preparedSizeText() const { return preparedSizeText_; }
    /// How much smaller ("减少 25.0%") or larger the prepared image is than the source, in
    /// the interface language, one fraction digit; empty without a prepared image or for an
    /// empty source.
    QString sizeChangeText() const { return sizeChange_.text; }
    /// True when the prepared image is not larger than the source.
    bool sizeReduced() const { return sizeChange_.reduced; }
    /// In the relative-size mode, the byte limit for the selected file in the display unit;
    /// empty otherwise and when there is no valid limit.
    QString relativeSizeLimit() const { return relativeSizeLimit_; }

    // Files and selection ------------------------------------------------------------------

    SourceListModel* sources() { return &sources_; }
    const std::vector<SourceDocument>& documents() const { return sources_.documents(); }
    int sourceCount() const { return sources_.rowCount(); }
    QUrl selectedUrl() const;
    const std::optional<std::filesystem::path>& selectedPath() const { return selectedURL_; }
    /// Assigns the selection; also when it is the same file, the revision is renewed, the
    /// page goes back to 0, the original is hidden and the resize fields follow the file.
    void setSelectedUrl(const QUrl& url);
    void setSelectedPath(const std::optional<std::filesystem::path>& url);
    int selectedRow() const;
    /// The open file whose url is the selection, if any.
    std::optional<SourceDocument> selectedSource() const;
    SourceValue selectedSourceValue() const { return SourceValue(selectedSource()); }
    const QUuid& sourceRevision() const { return sourceRevision_; }
    QString sourceRevisionText() const { return sourceRevision_.toString(QUuid::WithoutBraces); }
    qint64 page() const { return page_; }
    void setPage(qint64 page);
    bool showOriginal() const { return showOriginal_; }
    void setShowOriginal(bool show);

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

    // Live preparation (written by PreviewController) --------------------------------------

    ImagePreparationKey currentPreparationKey() const;
    /// The kept encoding when it was made for the selected picture and the present inputs.
    std::optional<PreparedImage> currentPreparedImage() const;
    PreparedValue currentPreparedValue() const;
    void setPrepared(std::optional<PreparedImage> image, std::optional<ImagePreparationKey> key);
    bool isCalculating() const { return isCalculating_; }
    void setCalculating(bool calculating);
    QString calculationError() const { return calculationError_; }
    void setCalculationError(const QString& message);

    // Export --------------------------------------------------------------------------------

    bool isLoading() const { return isLoading_; }
    bool isExporting() const { return isExporting_; }
    double progress() const { return progress_; }
    QString error() const { return error_; }
    void setError(const QString& message);
    QUrl exportedUrl() const;
    const std::optional<BatchExportResult>& exportResult() const { return exportResult_; }
    ExportResultValue exportResultValue() const { return ExportResultValue(exportResult_); }
    qint64 exportedBytes() const { return exportedBytes_; }
    /// The status bar's line for the last export; empty when there is none.
    QString exportSummary() const;

    /// True when these documents can be exported now: not empty, no load or export running,
    /// a valid watermark (with a logo when Logo is chosen), and valid image options unless
    /// every document is a PDF.
    bool canExport(const std::vector<SourceDocument>& documents) const;
    bool canExportAll() const { return canExport(documents()); }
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

    // Dialogs -------------------------------------------------------------------------------

    const PanelRequest& panel() const { return panel_; }
    /// Answers the dialog asked for in `panel`: the chosen locations, or none when it was
    /// cancelled. Nothing happens when no dialog was asked for.
    Q_INVOKABLE void answerPanel(const QList<QUrl>& urls);

    // Choice lists for pickers: [{value, label}] with the labels in the current language.
    QVariantList layoutChoices() const;
    /// The output formats this machine can write. Finding out loads the picture library and
    /// tries each encoder, which the store starts on a worker at the first question, so the
    /// interface never waits for it; until then every format with an encoder is offered.
    QVariantList formatChoices();
    QVariantList compressionChoices() const;
    QVariantList sizeUnitChoices() const;
    QVariantList inputUnitChoices() const;
    QVariantList pdfCompressionChoices() const;
    QVariantList pdfWatermarkChoices() const;

    // Recipients -----------------------------------------------------------------------------
    // One copy of every file per recipient (RecipientList); fields of the text such as
    // {name} are filled in by the engine for each copy.

    /// The recipients editor's text as typed, one recipient per line.
    QString recipientsText() const { return recipients_.text(); }
    void setRecipientsText(const QString& text);
    /// The recipients the exports write copies for, in order.
    QStringList recipients() const { return recipients_.nameList(); }
    int recipientCount() const { return recipients_.count(); }
    const std::vector<std::string>& recipientNames() const { return recipients_.names(); }
    /// The copies an export of all open files writes: files × recipients (files alone
    /// without recipients).
    int copyCount() const;
    /// The line under the recipients editor: how many copies each export writes of every
    /// file, and a warning when the text's {name} and the list do not go together.
    QString recipientsCaption() const { return recipientsCaption_; }
    /// The recipient the preview and the live size show (0-based; -1 without recipients).
    int previewRecipient() const { return recipients_.previewIndex(); }
    void setPreviewRecipient(int index);
    QString previewRecipientName() const { return recipients_.previewName(); }
    /// The copy the preview shows: its recipient and today.
    CopyContext previewCopy() const { return recipients_.previewCopy(); }

    /// The thread pool of the store's background work (loading and exporting).
    QThreadPool& workers() { return workers_; }

Q_SIGNALS:
    void languageChanged();
    void formatChoicesChanged();
    void settingsChanged();
    void watermarkKindChanged();
    void logoChanged();
    void isReadingLogoChanged();
    void logoMissingChanged();
    void sourcesChanged();
    void selectedUrlChanged();
    void selectedSourceChanged();
    void sourceRevisionChanged();
    void pageChanged();
    void showOriginalChanged();
    void imageFormatChanged();
    void imageOptionsChanged();
    void pdfCompressionChanged();
    void pdfWatermarkChanged();
    void pdfWatermarkCaptionChanged();
    void displayUnitChanged();
    void currentPreparedImageChanged();
    void isCalculatingChanged();
    void calculationErrorChanged();
    void isLoadingChanged();
    void isExportingChanged();
    void progressChanged();
    void errorChanged();
    void exportedUrlChanged();
    void exportResultChanged();
    void exportedBytesChanged();
    void exportSummaryChanged();
    void canExportChanged();
    void panelChanged();
    void qualityAdjustableChanged();
    void outputExtensionChanged();
    void sourceSizeTextChanged();
    void preparedSizeTextChanged();
    void sizeChangeChanged();
    void relativeSizeLimitChanged();
    void recipientsTextChanged();
    void recipientsChanged();
    void copyCountChanged();
    void recipientsCaptionChanged();
    void previewRecipientChanged();

private:
    /// Attaches the logo to the settings when Logo is chosen, and announces what changed.
    void applyLogo();
    /// Reads a logo on a worker: the file the user chose, copied into the library
    /// (`import`), or the saved copy.
    void startLogoRead(const std::filesystem::path& path, bool import);
    void finishLogoRead(const std::filesystem::path& path, bool import, std::uint64_t generation,
                        std::optional<KeptLogo> kept, const std::exception_ptr& failure);
    void setReadingLogo(int delta);
    void saveSettings();
    void writeSettings() const;
    void selectionChanged();
    void setLoading(bool loading);
    void setExporting(bool exporting);
    void setProgress(double progress);
    void setExportedUrl(const std::optional<std::filesystem::path>& url);
    void setExportResult(std::optional<BatchExportResult> result);
    void setExportedBytes(qint64 bytes);
    void loadNextBatch();
    void finishLoading();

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
    void startExport(ExportJob job);
    void finishExport(const std::optional<BatchExportResult>& result,
                      const std::exception_ptr& failure, bool batch,
                      const std::filesystem::path& destination);
    QString makeExportSummary() const;
    /// Recomputes the copy count and the recipients' caption and announces what changed.
    void refreshRecipientValues();
    void askPanel(PanelRequest request, std::function<void(const QList<QUrl>&)> answer);
    /// Recomputes the derived properties and announces those that changed.
    void refreshDerived();
    struct SizeChange {
        QString text;
        bool reduced = false;
        bool operator==(const SizeChange&) const = default;
    };
    /// The same for the values the panes show.
    void refreshPaneValues(const std::optional<SourceDocument>& source);
    SizeChange makeSizeChange(const std::optional<SourceDocument>& source) const;

    AppLanguage language_;
    WatermarkSettings settings_;
    WatermarkKind watermarkKind_ = TextWatermark;
    KeptLogo logo_;
    int logoReads_ = 0;
    // Numbers the reads of a logo in the order they start, and the one whose logo is shown
    // (or that removing the logo overtook).
    std::uint64_t logoGeneration_ = 0;
    std::uint64_t appliedLogoGeneration_ = 0;
    bool logoMissing_ = false; // as last announced
    // The places of the copies of chosen logos whose reads have not come back.
    std::vector<std::filesystem::path> importPlaces_;
    QTimer settingsSave_;
    SourceListModel sources_;
    std::optional<std::filesystem::path> selectedURL_;
    QUuid sourceRevision_;
    qint64 page_ = 0;
    bool showOriginal_ = false;
    ImageFormat imageFormat_ = ImageFormat::original;
    ImageExportOptions imageOptions_;
    PDFCompressionMode pdfCompression_ = PDFCompressionMode::standard;
    PDFWatermarkMode pdfWatermark_ = PDFWatermarkMode::annotation;
    FileSizeUnit displayUnit_ = FileSizeUnit::automatic;
    std::optional<PreparedImage> preparedImage_;
    std::optional<ImagePreparationKey> preparedKey_;
    bool isCalculating_ = false;
    QString calculationError_;
    bool isLoading_ = false;
    bool isExporting_ = false;
    double progress_ = 0;
    QString error_;
    std::optional<std::filesystem::path> exportedURL_;
    std::optional<BatchExportResult> exportResult_;
    qint64 exportedBytes_ = 0;
    // The files and recipients of the last export, for its summary.
    std::size_t exportedSources_ = 0;
    std::size_t exportedRecipients_ = 0;
    RecipientList recipients_;
    int copyCount_ = 0;
    QString recipientsCaption_;
    std::vector<std::filesystem::path> pendingURLs_;

    // The load run: present while loading. Its failure lines and first new file span its
    // passes.
    struct LoadRun {
        std::vector<std::string> failures;
        std::optional<std::filesystem::path> firstNew;
    };
    std::optional<LoadRun> loadRun_;
    std::optional<std::stop_source> exportStop_;
    PanelRequest panel_;
    std::function<void(const QList<QUrl>&)> panelAnswer_;
    // The derived values as last announced.
    SourceValue selectedSource_;
    int selectedRowCache_ = -1;
    PreparedValue currentPrepared_;
    bool canExportAllCache_ = false;
    QString exportSummary_;
    bool qualityAdjustable_ = false;
    QString outputExtension_;
    QString sourceSizeText_;
    QString preparedSizeText_;
    SizeChange sizeChange_;
    QString relativeSizeLimit_;
    void findWritableFormats();
    std::optional<std::vector<ImageFormat>> writableFormats_;
    bool formatsAsked_ = false;
    QThreadPool workers_;
};

} // namespace quillary::app
