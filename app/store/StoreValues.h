#pragma once

// Plain values that carry the core's records to QML. Each is a Q_GADGET: QML reads its
// properties and, for the writable ones, writes a changed copy back through the store's
// property setter, so `store.settings.opacity = 0.5` assigns a whole new record.

#include "app/store/LocalPaths.h"
#include "core/engine/WatermarkEngine.h"
#include "core/image/ImageExportOptions.h"
#include "core/model/WatermarkSettings.h"
#include "core/sources/SourceDocument.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace quillary::app {

/// The watermark record. `layout` is the index of WatermarkLayout (0 single, 1 tiled).
class SettingsValue {
    Q_GADGET
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(int layout READ layout WRITE setLayout)
    Q_PROPERTY(double angle READ angle WRITE setAngle)
    Q_PROPERTY(double scale READ scale WRITE setScale)
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)
    Q_PROPERTY(double red READ red WRITE setRed)
    Q_PROPERTY(double green READ green WRITE setGreen)
    Q_PROPERTY(double blue READ blue WRITE setBlue)
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing)
    Q_PROPERTY(double x READ x WRITE setX)
    Q_PROPERTY(double y READ y WRITE setY)
    Q_PROPERTY(bool valid READ isValid)
    Q_PROPERTY(bool textBlank READ isTextBlank)

public:
    SettingsValue() = default; ///< the default record, its text in the saved language
    explicit SettingsValue(WatermarkSettings settings) : record(std::move(settings)) {}

    QString text() const { return QString::fromStdString(record.text); }
    void setText(const QString& text) { record.text = text.toStdString(); }
    int layout() const { return static_cast<int>(record.layout); }
    void setLayout(int layout);
    double angle() const { return record.angle; }
    void setAngle(double value) { record.angle = value; }
    double scale() const { return record.scale; }
    void setScale(double value) { record.scale = value; }
    double opacity() const { return record.opacity; }
    void setOpacity(double value) { record.opacity = value; }
    double red() const { return record.red; }
    void setRed(double value) { record.red = value; }
    double green() const { return record.green; }
    void setGreen(double value) { record.green = value; }
    double blue() const { return record.blue; }
    void setBlue(double value) { record.blue = value; }
    double spacing() const { return record.spacing; }
    void setSpacing(double value) { record.spacing = value; }
    double x() const { return record.x; }
    void setX(double value) { record.x = value; }
    double y() const { return record.y; }
    void setY(double value) { record.y = value; }
    bool isValid() const { return record.isValid(); }
    /// True when the text holds nothing but white space and line breaks.
    bool isTextBlank() const;

    bool operator==(const SettingsValue& other) const { return record == other.record; }

    WatermarkSettings record;
};

/// The image export options. `compression` and `sizeUnit` are the indexes of CompressionMode
/// and FileSizeUnit in their lists of all cases.
class ImageOptionsValue {
    Q_GADGET
    Q_PROPERTY(int quarterTurns READ quarterTurns WRITE setQuarterTurns)
    Q_PROPERTY(bool resize READ resize WRITE setResize)
    Q_PROPERTY(qint64 width READ width WRITE setWidth)
    Q_PROPERTY(qint64 height READ height WRITE setHeight)
    Q_PROPERTY(bool keepAspectRatio READ keepAspectRatio WRITE setKeepAspectRatio)
    Q_PROPERTY(double quality READ quality WRITE setQuality)
    Q_PROPERTY(int compression READ compression WRITE setCompression)
    Q_PROPERTY(double targetSize READ targetSize WRITE setTargetSize)
    Q_PROPERTY(int sizeUnit READ sizeUnit WRITE setSizeUnit)
    Q_PROPERTY(double relativeSize READ relativeSize WRITE setRelativeSize)
    Q_PROPERTY(bool valid READ isValid)

public:
    ImageOptionsValue() = default;
    explicit ImageOptionsValue(ImageExportOptions options) : record(options) {}

    int quarterTurns() const { return static_cast<int>(record.quarterTurns); }
    void setQuarterTurns(int value) { record.quarterTurns = value; }
    bool resize() const { return record.resize; }
    void setResize(bool value) { record.resize = value; }
    qint64 width() const { return record.width; }
    void setWidth(qint64 value) { record.width = value; }
    qint64 height() const { return record.height; }
    void setHeight(qint64 value) { record.height = value; }
    bool keepAspectRatio() const { return record.keepAspectRatio; }
    void setKeepAspectRatio(bool value) { record.keepAspectRatio = value; }
    double quality() const { return record.quality; }
    void setQuality(double value) { record.quality = value; }
    int compression() const { return static_cast<int>(record.compression); }
    void setCompression(int value);
    double targetSize() const { return record.targetSize; }
    void setTargetSize(double value) { record.targetSize = value; }
    int sizeUnit() const { return static_cast<int>(record.sizeUnit); }
    void setSizeUnit(int value);
    double relativeSize() const { return record.relativeSize; }
    void setRelativeSize(double value) { record.relativeSize = value; }
    bool isValid() const { return record.isValid(); }

    bool operator==(const ImageOptionsValue& other) const { return record == other.record; }

    ImageExportOptions record;
};

/// An open file as the views show it; `present` is false for "no file".
class SourceValue {
    Q_GADGET
    Q_PROPERTY(bool present READ present)
    Q_PROPERTY(QUrl url READ url)
    Q_PROPERTY(QString path READ path)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(bool isPDF READ isPDF)
    Q_PROPERTY(qint64 pageCount READ pageCount)
    Q_PROPERTY(qint64 width READ width)
    Q_PROPERTY(qint64 height READ height)
    Q_PROPERTY(qint64 fileSize READ fileSize)

public:
    SourceValue() = default;
    explicit SourceValue(std::optional<SourceDocument> source) : document(std::move(source)) {}

    bool present() const { return document.has_value(); }
    QUrl url() const;
    QString path() const;
    QString name() const;
    bool isPDF() const { return document && document->isPDF; }
    qint64 pageCount() const { return document ? document->pageCount : 0; }
    /// The pixel (or point) size with the fraction dropped.
    qint64 width() const;
    qint64 height() const;
    qint64 fileSize() const { return document ? document->fileSize : 0; }

    bool operator==(const SourceValue&) const = default;

    std::optional<SourceDocument> document;
};

/// The live-prepared encoding that matches the current inputs, if any.
class PreparedValue {
    Q_GADGET
    Q_PROPERTY(bool present READ present)
    Q_PROPERTY(qint64 byteCount READ byteCount)
    Q_PROPERTY(qint64 width READ width)
    Q_PROPERTY(qint64 height READ height)

public:
    bool present() const { return isPresent; }
    qint64 byteCount() const { return bytes; }
    qint64 width() const { return pixelWidth; }
    qint64 height() const { return pixelHeight; }

    bool operator==(const PreparedValue&) const = default;

    bool isPresent = false;
    qint64 bytes = 0;
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;
};

/// The outcome of the last export; `present` is false before any.
class ExportResultValue {
    Q_GADGET
    Q_PROPERTY(bool present READ present)
    Q_PROPERTY(int fileCount READ fileCount)
    Q_PROPERTY(int failureCount READ failureCount)
    Q_PROPERTY(bool cancelled READ cancelled)
    Q_PROPERTY(QStringList failures READ failures)

public:
    ExportResultValue() = default;
    explicit ExportResultValue(std::optional<BatchExportResult> outcome)
        : result(std::move(outcome)) {}

    bool present() const { return result.has_value(); }
    int fileCount() const { return result ? static_cast<int>(result->files.size()) : 0; }
    int failureCount() const { return result ? static_cast<int>(result->failures.size()) : 0; }
    bool cancelled() const { return result && result->cancelled; }
    QStringList failures() const;

    bool operator==(const ExportResultValue&) const = default;

    std::optional<BatchExportResult> result;
};

/// A file dialog the store waits for. `kind` is "open" (several files), "openFile" (one
/// existing file), "save" (one new file) or "folder"; an empty kind means no dialog is
/// wanted.
class PanelRequest {
    Q_GADGET
    Q_PROPERTY(QString kind MEMBER kind)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString acceptLabel MEMBER acceptLabel)
    /// Name filters in Qt's form, e.g. "JPEG (*.jpg *.jpeg *.JPG *.JPEG)".
    Q_PROPERTY(QStringList nameFilters MEMBER nameFilters)
    /// Save dialogs: the suggested file name.
    Q_PROPERTY(QString suggestedName MEMBER suggestedName)
    /// Save dialogs: the folder of the source, where the dialog starts.
    Q_PROPERTY(QUrl folder MEMBER folder)
    /// Save dialogs: the suggested file in that folder, its URL holding the name's own bytes
    /// (suggestedName is its readable form).
    Q_PROPERTY(QUrl suggestedFile MEMBER suggestedFile)

public:
    bool operator==(const PanelRequest&) const = default;

    QString kind;
    QString title;
    QString acceptLabel;
    QStringList nameFilters;
    QString suggestedName;
    QUrl folder;
    QUrl suggestedFile;
};

} // namespace quillary::app

Q_DECLARE_METATYPE(quillary::app::SettingsValue)
Q_DECLARE_METATYPE(quillary::app::ImageOptionsValue)
Q_DECLARE_METATYPE(quillary::app::SourceValue)
Q_DECLARE_METATYPE(quillary::app::PreparedValue)
Q_DECLARE_METATYPE(quillary::app::ExportResultValue)
Q_DECLARE_METATYPE(quillary::app::PanelRequest)
