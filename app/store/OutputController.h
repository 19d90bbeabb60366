#pragma once

#include "app/store/FilesController.h"
#include "app/store/LanguageController.h"
#include "app/store/StoreValues.h"
#include "app/store/WatermarkController.h"
#include "core/image/PreparedImage.h"
#include "core/pdf/PDFCompressionMode.h"
#include "core/pdf/PDFWatermarkMode.h"

#include <QObject>
#include <QThreadPool>
#include <QUuid>
#include <QVariantList>
#include <optional>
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

/// The output options: `store.output`. The image format and options, the PDF modes, the unit
/// sizes are shown in, and what the panes derive from them for the selected file: the
/// choices the pickers offer, whether quality applies, the extension, and the size texts of
/// the source, of its live preparation (kept here, written by PreviewController) and of the
/// relative-size limit.
///
/// Saved in the user's preferences: the PDF watermark mode only ("pdfWatermark").
///
/// Lives on the interface thread; the formats this machine can write are found once on the
/// store's worker pool. Depends on the language (texts, number formats), the open files (the
/// selected picture) and the watermark (the preparation's inputs).
class OutputController : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        int imageFormat READ imageFormatIndex WRITE setImageFormatIndex NOTIFY imageFormatChanged)
    Q_PROPERTY(quillary::app::ImageOptionsValue imageOptions READ imageOptionsValue WRITE
                   setImageOptionsValue NOTIFY imageOptionsChanged)
    Q_PROPERTY(int pdfCompression READ pdfCompressionIndex WRITE setPdfCompressionIndex NOTIFY
                   pdfCompressionChanged)
    Q_PROPERTY(int pdfWatermark READ pdfWatermarkIndex WRITE setPdfWatermarkIndex NOTIFY
                   pdfWatermarkChanged)
    Q_PROPERTY(
        QString pdfWatermarkCaption READ pdfWatermarkCaption NOTIFY pdfWatermarkCaptionChanged)
    Q_PROPERTY(
        int displayUnit READ displayUnitIndex WRITE setDisplayUnitIndex NOTIFY displayUnitChanged)
    Q_PROPERTY(quillary::app::PreparedValue currentPreparedImage READ currentPreparedValue NOTIFY
                   currentPreparedImageChanged)
    Q_PROPERTY(bool isCalculating READ isCalculating NOTIFY isCalculatingChanged)
    Q_PROPERTY(QString calculationError READ calculationError NOTIFY calculationErrorChanged)

    // What the panes show, derived from the values above.
    Q_PROPERTY(bool qualityAdjustable READ qualityAdjustable NOTIFY qualityAdjustableChanged)
    Q_PROPERTY(QString outputExtension READ outputExtension NOTIFY outputExtensionChanged)
    Q_PROPERTY(QString sourceSizeText READ sourceSizeText NOTIFY sourceSizeTextChanged)
    Q_PROPERTY(QString preparedSizeText READ preparedSizeText NOTIFY preparedSizeTextChanged)
    Q_PROPERTY(QString sizeChangeText READ sizeChangeText NOTIFY sizeChangeChanged)
    Q_PROPERTY(bool sizeReduced READ sizeReduced NOTIFY sizeChangeChanged)
    Q_PROPERTY(QString relativeSizeLimit READ relativeSizeLimit NOTIFY relativeSizeLimitChanged)

    Q_PROPERTY(QVariantList formatChoices READ formatChoices NOTIFY formatChoicesChanged)
    Q_PROPERTY(QVariantList compressionChoices READ compressionChoices NOTIFY choicesChanged)
    Q_PROPERTY(QVariantList sizeUnitChoices READ sizeUnitChoices NOTIFY choicesChanged)
    Q_PROPERTY(QVariantList inputUnitChoices READ inputUnitChoices NOTIFY choicesChanged)
    Q_PROPERTY(QVariantList pdfCompressionChoices READ pdfCompressionChoices NOTIFY choicesChanged)
    Q_PROPERTY(QVariantList pdfWatermarkChoices READ pdfWatermarkChoices NOTIFY choicesChanged)

public:
    // Indexes of the core's enumerations, in the order of their lists of all cases.
    enum Format {
        OriginalFormat,
        PngFormat,
        JpegFormat,
        HeicFormat,
        TiffFormat,
        BmpFormat,
        GifFormat
    };
    Q_ENUM(Format)
    enum Compression {
        HighestQuality,
        ManualQuality,
        TargetSize,
        RelativeSize,
        LosslessCompression
    };
    Q_ENUM(Compression)
    enum SizeUnit { AutomaticUnit, ByteUnit, KilobyteUnit, MegabyteUnit };
    Q_ENUM(SizeUnit)
    enum PdfMode { StandardPdf, LosslessPdf };
    Q_ENUM(PdfMode)
    enum PdfWatermark { AnnotationWatermark, PageWatermark };
    Q_ENUM(PdfWatermark)

    /// Reads the saved PDF watermark mode (the default when missing or not valid). The owner
    /// of `workers` waits for it before this object goes.
    OutputController(const LanguageController& language, const FilesController& files,
                     const WatermarkController& watermark, QThreadPool& workers,
                     QObject* parent = nullptr);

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
    /// quarter turns. Nothing for a PDF or no selection. Done for every new selection.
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

    // Choice lists for pickers: [{value, label}] with the labels in the current language.
    /// The output formats this machine can write. Finding out loads the picture library and
    /// tries each encoder, which starts on a worker at the first question, so the interface
    /// never waits for it; until then every format with an encoder is offered.
    QVariantList formatChoices();
    QVariantList compressionChoices() const;
    QVariantList sizeUnitChoices() const;
    QVariantList inputUnitChoices() const;
    QVariantList pdfCompressionChoices() const;
    QVariantList pdfWatermarkChoices() const;

    // Live preparation (written by PreviewController).

    ImagePreparationKey currentPreparationKey() const;
    /// The kept encoding when it was made for the selected picture and the present inputs.
    std::optional<PreparedImage> currentPreparedImage() const;
    PreparedValue currentPreparedValue() const { return currentPrepared_; }
    void setPrepared(std::optional<PreparedImage> image, std::optional<ImagePreparationKey> key);
    bool isCalculating() const { return isCalculating_; }
    void setCalculating(bool calculating);
    QString calculationError() const { return calculationError_; }
    void setCalculationError(const QString& message);

Q_SIGNALS:
    void imageFormatChanged();
    void imageOptionsChanged();
    void pdfCompressionChanged();
    void pdfWatermarkChanged();
    void pdfWatermarkCaptionChanged();
    void displayUnitChanged();
    void currentPreparedImageChanged();
    void isCalculatingChanged();
    void calculationErrorChanged();
    void qualityAdjustableChanged();
    void outputExtensionChanged();
    void sourceSizeTextChanged();
    void preparedSizeTextChanged();
    void sizeChangeChanged();
    void relativeSizeLimitChanged();
    void formatChoicesChanged();
    void choicesChanged();

private:
    struct SizeChange {
        QString text;
        bool reduced = false;
        bool operator==(const SizeChange&) const = default;
    };
    /// Recomputes the derived values and announces those that changed.
    void refreshDerived();
    SizeChange makeSizeChange(const std::optional<SourceDocument>& source) const;
    void findWritableFormats();

    const LanguageController& language_;
    const FilesController& files_;
    const WatermarkController& watermark_;
    QThreadPool& workers_;
    ImageFormat imageFormat_ = ImageFormat::original;
    ImageExportOptions imageOptions_;
    PDFCompressionMode pdfCompression_ = PDFCompressionMode::standard;
    PDFWatermarkMode pdfWatermark_ = PDFWatermarkMode::annotation;
    FileSizeUnit displayUnit_ = FileSizeUnit::automatic;
    std::optional<PreparedImage> preparedImage_;
    std::optional<ImagePreparationKey> preparedKey_;
    bool isCalculating_ = false;
    QString calculationError_;
    std::optional<std::vector<ImageFormat>> writableFormats_;
    bool formatsAsked_ = false;
    // The derived values as last announced.
    PreparedValue currentPrepared_;
    bool qualityAdjustable_ = false;
    QString outputExtension_;
    QString sourceSizeText_;
    QString preparedSizeText_;
    SizeChange sizeChange_;
    QString relativeSizeLimit_;
};

} // namespace quillary::app
