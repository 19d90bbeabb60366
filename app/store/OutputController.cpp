/*
 * Holds the output choices and derives from them what the panes show for the selected file.
 * Setters ignore values that change nothing, store the new one, emit its signal and, where a
 * derived value depends on it, call refreshDerived(), which also runs when the language, the files
 * or the watermark change. A finished preparation arrives through setPrepared() with the key of
 * its inputs and counts as current only while that key equals the present one. The state belongs
 * to the interface thread; the worker that looks for writable formats hands its result back
 * through a queued call.
 */
#include "app/store/OutputController.h"

#include "app/store/NumberText.h"
#include "core/errors/Failure.h"
#include "core/image/ImageFormat.h"
#include "localization/PreferencesStore.h"

#include <QMetaObject>
#include <QThread>
#include <cmath>

namespace quillary::app {

OutputController::OutputController(const LanguageController& language, const FilesController& files,
                                   const WatermarkController& watermark, QThreadPool& workers,
                                   QObject* parent)
    : QObject(parent), language_(language), files_(files), watermark_(watermark), workers_(workers),
      pdfWatermark_(savedPDFWatermarkMode(PreferencesStore::standard())) {
    // The derived size texts contain translated words and localized numbers, so they are rebuilt
    // and not merely announced again.
    connect(&language, &LanguageController::languageChanged, this,
            &OutputController::refreshDerived);
    connect(&language, &LanguageController::languageChanged, this,
            &OutputController::choicesChanged);
    connect(&language, &LanguageController::languageChanged, this,
            &OutputController::formatChoicesChanged);
    connect(&language, &LanguageController::languageChanged, this,
            &OutputController::pdfWatermarkCaptionChanged);
    // A new selection takes the picture's own size while resizing is off.
    connect(&files, &FilesController::selectionRenewed, this,
            &OutputController::syncResizeToSource);
    for (auto signal : {&FilesController::sourcesChanged, &FilesController::selectedSourceChanged,
                        &FilesController::sourceRevisionChanged})
        connect(&files, signal, this, &OutputController::refreshDerived);
    // The preparation's inputs: a kept one no longer matches when they change.
    for (auto signal :
         {&WatermarkController::settingsChanged, &WatermarkController::logoMissingChanged,
          &WatermarkController::previewRecipientChanged, &WatermarkController::recipientsChanged})
        connect(&watermark, signal, this, &OutputController::refreshDerived);
    // Fills the derived values from the present selection, so that the first reader does not
    // depend on a signal having come before.
    refreshDerived();
}

void OutputController::findWritableFormats() {
    if (formatsAsked_)
        return;
    // Set before the work starts and not reset, so repeated reads of formatChoices() start one
    // search, and a search that finds nothing is not tried again.
    formatsAsked_ = true;
    workers_.start([self = this] {
        // Trying the encoders (x265's start-up above all) costs a fifth of a second of
        // processor time: only on a core nothing else wants, so the window's start never waits.
        QThread::currentThread()->setPriority(QThread::IdlePriority);
        std::vector<ImageFormat> formats;
        try {
            formats = availableImageFormats();
        } catch (const std::exception&) {
            formats.clear(); // no picture library: loading a picture will say so
        }
        // The pool reuses its threads, so a priority left at idle would slow whatever task runs
        // here next.
        QThread::currentThread()->setPriority(QThread::NormalPriority);
        // writableFormats_ stays unset on an empty result, and formatChoices() goes on offering
        // the full list instead of an empty picker.
        if (formats.empty())
            return;
        // Runs on the thread of this object, which is why writableFormats_ is read and written
        // without a lock.
        QMetaObject::invokeMethod(
            self,
            [self, formats = std::move(formats)] {
                self->writableFormats_ = formats;
                Q_EMIT self->formatChoicesChanged();
            },
            Qt::QueuedConnection);
    });
}

void OutputController::setImageFormat(ImageFormat format) {
    if (format == imageFormat_)
        return;
    imageFormat_ = format;
    Q_EMIT imageFormatChanged();
    refreshDerived();
}

void OutputController::setImageFormatIndex(int index) {
    // The sign is checked before the cast to size_t, which would turn -1 into a huge index.
    if (index >= 0 && index < static_cast<int>(allImageFormats.size()))
        setImageFormat(allImageFormats[static_cast<std::size_t>(index)]);
}

// The way in for each change of the image options. Other methods edit a copy and pass it here, so
// that the comparison, the signal and the refresh happen in one place.
void OutputController::setImageOptions(const ImageExportOptions& options) {
    if (options == imageOptions_)
        return;
    imageOptions_ = options;
    Q_EMIT imageOptionsChanged();
    // The options are part of the preparation key, so this refresh also withdraws a prepared image
    // made with the old ones.
    refreshDerived();
}

void OutputController::setPdfCompressionIndex(int index) {
    if (index < 0 || index >= static_cast<int>(allPDFCompressionModes.size()))
        return;
    const PDFCompressionMode mode = allPDFCompressionModes[static_cast<std::size_t>(index)];
    if (mode == pdfCompression_)
        return;
    pdfCompression_ = mode;
    // No refreshDerived() here: none of the derived values reads the PDF modes.
    Q_EMIT pdfCompressionChanged();
}

void OutputController::setPdfWatermarkIndex(int index) {
    if (index < 0 || index >= static_cast<int>(allPDFWatermarkModes.size()))
        return;
    const PDFWatermarkMode mode = allPDFWatermarkModes[static_cast<std::size_t>(index)];
    if (mode == pdfWatermark_)
        return;
    pdfWatermark_ = mode;
    savePDFWatermarkMode(PreferencesStore::standard(), pdfWatermark_);
    Q_EMIT pdfWatermarkChanged();
    // The caption is looked up at each read and follows the mode, so it needs a signal of its own
    // besides the one for the index.
    Q_EMIT pdfWatermarkCaptionChanged();
}

QString OutputController::pdfWatermarkCaption() const {
    return language_.text(QString::fromUtf8(captionKey(pdfWatermark_)));
}

void OutputController::setDisplayUnitIndex(int index) {
    if (index < 0 || index >= static_cast<int>(allFileSizeUnits.size()))
        return;
    const FileSizeUnit unit = allFileSizeUnits[static_cast<std::size_t>(index)];
    if (unit == displayUnit_)
        return;
    displayUnit_ = unit;
    Q_EMIT displayUnitChanged();
    // Only the texts change. The unit is not part of the preparation key, so a current prepared
    // image stays current.
    refreshDerived();
}

void OutputController::syncResizeToSource() {
    // With resizing on, width and height are the user's own numbers and must not be overwritten.
    if (imageOptions_.resize)
        return;
    std::optional<SourceDocument> source = files_.selectedSource();
    if (!source || source->isPDF)
        return;
    double width = source->size.width;
    double height = source->size.height;
    // An odd number of quarter turns lays the picture on its side: 4000 × 3000 after one turn
    // becomes 3000 × 4000.
    if (imageOptions_.quarterTurns % 2 != 0)
        std::swap(width, height);
    ImageExportOptions options = imageOptions_;
    options.width = static_cast<std::int64_t>(std::trunc(width));
    options.height = static_cast<std::int64_t>(std::trunc(height));
    setImageOptions(options);
}

void OutputController::rotate(int delta) {
    ImageExportOptions options = imageOptions_;
    // The remainder in C++ keeps the sign of the dividend, so 4 is added before the second one:
    // from 0 a left turn gives -1, then 3; from 3 a right turn gives 4, then 0. The result stays
    // within 0 to 3.
    options.quarterTurns = (((options.quarterTurns + delta) % 4) + 4) % 4;
    setImageOptions(options);
    // Comes after the new turns are stored, because the sync reads them to decide whether the
    // sides swap.
    syncResizeToSource();
}

void OutputController::resetImageOptions() {
    setImageOptions(ImageExportOptions());
    setImageFormat(ImageFormat::original);
    // Fresh options know nothing of the selected picture, so its size is put in last, provided
    // they leave resizing off.
    syncResizeToSource();
}

void OutputController::changeSizeUnit(int unit) {
    if (unit < 0 || unit >= static_cast<int>(allFileSizeUnits.size()))
        return;
    ImageExportOptions options = imageOptions_;
    options.changeSizeUnit(allFileSizeUnits[static_cast<std::size_t>(unit)]);
    setImageOptions(options);
}

void OutputController::chooseCompression(int mode) {
    if (mode < 0 || mode >= static_cast<int>(allCompressionModes.size()))
        return;
    const CompressionMode chosen = allCompressionModes[static_cast<std::size_t>(mode)];
    if (chosen == imageOptions_.compression)
        return;
    ImageExportOptions options = imageOptions_;
    options.compression = chosen;
    // Must precede the format switch below: outputFormat() is asked on imageOptions_, which has to
    // say lossless by then.
    setImageOptions(options);
    if (chosen != CompressionMode::lossless)
        return;
    // Without a selection there is no source to resolve the format for, and the chosen format
    // stays.
    if (std::optional<SourceDocument> source = files_.selectedSource())
        setImageFormat(imageOptions_.outputFormat(imageFormat_, *source));
}

void OutputController::setResizeEnabled(bool resize) {
    ImageExportOptions options = imageOptions_;
    options.resize = resize;
    // Stored first, since syncResizeToSource() returns at once while resizing is still on.
    setImageOptions(options);
    if (!resize)
        syncResizeToSource();
}

QString OutputController::formatSize(qint64 bytes) const {
    return sizeText(displayUnit_, bytes, language_.appLanguage());
}

// Choice lists ------------------------------------------------------------------------------

QVariantList OutputController::formatChoices() {
    findWritableFormats();
    std::vector<std::pair<int, std::string_view>> cases;
    const std::vector<ImageFormat> all(allImageFormats.begin(), allImageFormats.end());
    // Each entry carries the enumeration's number, not its row, so a list shortened to the
    // writable formats still gives setImageFormatIndex() the right value.
    for (ImageFormat format : writableFormats_.value_or(all))
        cases.emplace_back(static_cast<int>(format), rawValue(format));
    return language_.choices(cases);
}

// This list and those below are built at each read with labels in the current language;
// choicesChanged, emitted on a language change, makes bindings read them again.
QVariantList OutputController::compressionChoices() const {
    return language_.choices(casesOf(allCompressionModes));
}

QVariantList OutputController::sizeUnitChoices() const {
    return language_.choices(casesOf(allFileSizeUnits));
}

QVariantList OutputController::inputUnitChoices() const {
    return language_.choices(casesOf(inputFileSizeUnits));
}

QVariantList OutputController::pdfCompressionChoices() const {
    return language_.choices(casesOf(allPDFCompressionModes));
}

QVariantList OutputController::pdfWatermarkChoices() const {
    return language_.choices(casesOf(allPDFWatermarkModes));
}

// Live preparation ------------------------------------------------------------------------

ImagePreparationKey OutputController::currentPreparationKey() const {
    // The order follows the fields of ImagePreparationKey. An input added to the key also needs
    // its change signal connected to refreshDerived() in the constructor, or a stale image would
    // go on being shown as current.
    return {files_.sourceRevision(), watermark_.settings(), imageOptions_, imageFormat_,
            watermark_.previewCopy()};
}

std::optional<PreparedImage> OutputController::currentPreparedImage() const {
    std::optional<SourceDocument> source = files_.selectedSource();
    // A kept image that no longer matches is held back, not deleted: when an input changes and
    // then returns to its old value, the same image is current again.
    if (!source || source->isPDF || watermark_.logoMissing() || !preparedKey_ || !preparedImage_ ||
        !(*preparedKey_ == currentPreparationKey()))
        return std::nullopt;
    return preparedImage_;
}

void OutputController::setPrepared(std::optional<PreparedImage> image,
                                   std::optional<ImagePreparationKey> key) {
    // Image and key are replaced together before the refresh, since the key vouches for exactly
    // this image. Leaving either empty means that nothing is current.
    preparedImage_ = std::move(image);
    preparedKey_ = std::move(key);
    refreshDerived();
}

void OutputController::setCalculating(bool calculating) {
    if (calculating == isCalculating_)
        return;
    isCalculating_ = calculating;
    Q_EMIT isCalculatingChanged();
}

void OutputController::setCalculationError(const QString& message) {
    if (message == calculationError_)
        return;
    calculationError_ = message;
    Q_EMIT calculationErrorChanged();
}

// Derived values ----------------------------------------------------------------------------

namespace {

// Assigns `value` to `field` and emits `changed` when they differ.
template <typename Value>
void update(OutputController* output, Value& field, const Value& value,
            void (OutputController::*changed)()) {
    if (field == value)
        return;
    // Assigned before the signal, so a slot that reads the property at once gets the new value.
    field = value;
    Q_EMIT(output->*changed)();
}

} // namespace

void OutputController::refreshDerived() {
    PreparedValue prepared;
    if (std::optional<PreparedImage> image = currentPreparedImage()) {
        prepared.isPresent = true;
        prepared.bytes = static_cast<qint64>(image->data().size());
        prepared.pixelWidth = static_cast<qint64>(std::trunc(image->size().width));
        prepared.pixelHeight = static_cast<qint64>(std::trunc(image->size().height));
    }
    // Goes first because the prepared size text and makeSizeChange() below read currentPrepared_,
    // not the image itself.
    update(this, currentPrepared_, prepared, &OutputController::currentPreparedImageChanged);

    const std::optional<SourceDocument> source = files_.selectedSource();
    const bool picture = source && !source->isPDF;
    // Tests the format as chosen, while the extension below uses the one outputFormat() resolves.
    update(this, qualityAdjustable_,
           picture && imageOptions_.compression != CompressionMode::lossless &&
               supportsQuality(imageFormat_, *source),
           &OutputController::qualityAdjustableChanged);

    QString extension;
    if (picture) {
        try {
            extension =
                QString::fromStdString(
                    fileExtension(imageOptions_.outputFormat(imageFormat_, *source), *source))
                    .toUpper();
        } catch (const WatermarkException&) {
            // No type to write: the status line shows no extension.
        }
    }
    update(this, outputExtension_, extension, &OutputController::outputExtensionChanged);

    update(this, sourceSizeText_, source ? formatSize(source->fileSize) : QString(),
           &OutputController::sourceSizeTextChanged);
    update(this, preparedSizeText_,
           currentPrepared_.isPresent ? formatSize(currentPrepared_.bytes) : QString(),
           &OutputController::preparedSizeTextChanged);
    update(this, sizeChange_, makeSizeChange(source), &OutputController::sizeChangeChanged);

    QString limitText;
    if (picture && imageOptions_.compression == CompressionMode::relativeSize) {
        try {
            if (std::optional<std::int64_t> limit = imageOptions_.byteLimit(source->fileSize))
                limitText = formatSize(*limit);
        } catch (const WatermarkException&) {
            // No valid limit (options out of range, an empty source): no caption.
        }
    }
    update(this, relativeSizeLimit_, limitText, &OutputController::relativeSizeLimitChanged);
}

OutputController::SizeChange
OutputController::makeSizeChange(const std::optional<SourceDocument>& source) const {
    // The check on fileSize also keeps the division below from a zero divisor. The empty result
    // has no text and reduced set to false.
    if (!currentPrepared_.isPresent || !source || source->fileSize < 1)
        return {};
    // From 4,000,000 bytes to 3,000,000 gives (1 - 0.75) * 100 = 25, a reduction; to 5,000,000
    // gives -25, an increase. Equal sizes give 0 and count as reduced.
    const double change = (1.0 - static_cast<double>(currentPrepared_.bytes) /
                                     static_cast<double>(source->fileSize)) *
                          100.0;
    const bool reduced = change >= 0;
    // The word carries the direction, so the number is written without its sign.
    return {language_.text(reduced ? QStringLiteral("减少") : QStringLiteral("增加")) + u' ' +
                oneFractionDigitText(std::abs(change), language_.appLanguage()) + u'%',
            reduced};
}

} // namespace quillary::app
