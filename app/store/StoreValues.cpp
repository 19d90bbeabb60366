/*
 * Converts between the core's records and the Qt types that QML reads. The setters here turn an
 * index from QML into an enum value and ignore one outside the list of cases, so the record keeps
 * its former value. The getters give an empty or zero answer when there is no document or result.
 */
#include "app/store/StoreValues.h"

#include <QChar>

#include <cmath>

namespace quillary::app {

void SettingsValue::setLayout(int layout) {
    // layout() reports the enum's number while this looks up a list position, so the list has to
    // follow the enum's order for the two to agree.
    if (layout >= 0 && layout < static_cast<int>(allWatermarkLayouts.size()))
        record.layout = allWatermarkLayouts[static_cast<std::size_t>(layout)];
}

bool SettingsValue::isTextBlank() const {
    // The same white space the watermark's validity rule trims: spaces of every kind, tabs
    // and line breaks.
    const QString text = QString::fromStdString(record.text);
    // Empty text never enters the loop and counts as blank.
    for (QChar character : text) {
        if (!character.isSpace())
            return false;
    }
    return true;
}

void ImageOptionsValue::setCompression(int value) {
    if (value >= 0 && value < static_cast<int>(allCompressionModes.size()))
        record.compression = allCompressionModes[static_cast<std::size_t>(value)];
}

void ImageOptionsValue::setSizeUnit(int value) {
    if (value >= 0 && value < static_cast<int>(allFileSizeUnits.size()))
        record.sizeUnit = allFileSizeUnits[static_cast<std::size_t>(value)];
}

QUrl SourceValue::url() const { return document ? fileUrl(document->url) : QUrl(); }

QString SourceValue::path() const {
    return document ? displayText(document->url) : QString();
}

QString SourceValue::name() const {
    return document ? displayText(document->url.filename()) : QString();
}

qint64 SourceValue::width() const {
    return document ? static_cast<qint64>(std::trunc(document->size.width)) : 0;
}

qint64 SourceValue::height() const {
    return document ? static_cast<qint64>(std::trunc(document->size.height)) : 0;
}

QStringList ExportResultValue::failures() const {
    QStringList lines;
    if (result) {
        for (const std::string& line : result->failures)
            lines << QString::fromStdString(line);
    }
    return lines;
}

} // namespace quillary::app
