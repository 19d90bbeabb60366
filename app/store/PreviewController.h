#pragma once

#include "app/store/PreviewCanvasCache.h"
#include "app/store/WatermarkStore.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <stop_token>

namespace quillary::app {

/// The preview pane's run: renders the selected file's preview and, for a picture, prepares
/// its encoding exactly as an export would write it. Made by the view; fed by the store's
/// open files, watermark, output options and language, and writes the preparation, with
/// whether it is being calculated and its error, into the output options.
///
/// While `active`, a change of any input of the preview (the selection's revision, the
/// page, the watermark, the show-original toggle, the image options, the format, the
/// language) cancels the running run and starts a new one; the display unit and the PDF
/// mode play no part. A PDF page or an untouched picture is rendered at once; a picture's
/// encoding starts after a 0.3-second pause, so a dragged slider encodes only once it
/// rests, and reuses the kept encoding (the store's output options) when it still matches.
/// The picture on display stays until a new one replaces it. A cancelled or replaced run
/// writes nothing.
///
/// Until that encoding is ready, a picture with a valid watermark is shown as a draft: the
/// watermark painted at once over the picture laid out as the export lays it out (decoded once
/// per selection, at most 1500 pixels a side), with the export's painting code, so that a
/// dragged slider moves the watermark with the pointer. The draft is only shown; the output
/// options' prepared image and the sizes come from the encoding alone. A PDF page is rendered once
/// and kept; a change of the watermark paints it again without rendering the page.
///
/// While Logo is chosen without a logo, the pictures are shown untouched and nothing is
/// encoded.
///
/// The watermark shows the copy of the watermark's preview recipient (previewCopy): its fields
/// filled in for that recipient, today and the page shown, as the export paints them.
class PreviewController : public QObject {
    Q_OBJECT
    Q_PROPERTY(quillary::app::WatermarkStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QImage image READ image NOTIFY imageChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    Q_PROPERTY(bool rendering READ isRendering NOTIFY renderingChanged)
    Q_PROPERTY(QString previewError READ previewError NOTIFY previewErrorChanged)

public:
    explicit PreviewController(QObject* parent = nullptr);
    ~PreviewController() override;

    WatermarkStore* store() const { return store_; }
    void setStore(WatermarkStore* store);
    bool isActive() const { return active_; }
    /// Starts the run when switched on; cancels it when switched off.
    void setActive(bool active);

    const QImage& image() const { return image_; }
    bool hasImage() const { return !image_.isNull(); }
    bool isRendering() const { return rendering_; }
    QString previewError() const { return previewError_; }

    /// The pause before a picture is encoded.
    static constexpr int encodingPauseMilliseconds = 300;
    /// The longer side of the preview of an encoded picture.
    static constexpr std::int64_t thumbnailPixels = 1500;

Q_SIGNALS:
    void storeChanged();
    void activeChanged();
    void imageChanged();
    void renderingChanged();
    void previewErrorChanged();
    /// A picture's encoding has started (not emitted when the kept one is reused).
    void encodingStarted();
    /// The run has ended: a picture, an error, or nothing to show.
    void runFinished();
    /// A draft of the watermarked picture is on display, waiting for its encoding.
    void draftShown();

private:
    struct PreviewKey {
        QUuid revision;
        qint64 page = 0;
        WatermarkSettings settings;
        bool original = false;
        ImageExportOptions options;
        ImageFormat format = ImageFormat::original;
        std::string language;
        CopyContext copy;
        bool logoMissing = false;
        bool operator==(const PreviewKey&) const = default;
    };
    PreviewKey keyOf(WatermarkStore& store) const;
    void inputsChanged();
    void restart();
    void cancel();
    void startEncoding();
    /// Shows the run's picture from the kept canvases once they are ready: the PDF page, the
    /// untouched picture, or the draft.
    void showCanvas();
    /// Ends the run with `failure`'s message (nothing for a cancellation); the picture on
    /// display goes when `clearPicture`.
    void fail(const std::exception_ptr& failure, bool clearPicture);
    void setImage(QImage image);
    void setRendering(bool rendering);
    void setPreviewError(const QString& message);

    QPointer<WatermarkStore> store_;
    bool active_ = false;
    QImage image_;
    bool rendering_ = false;
    QString previewError_;

    PreviewCanvasCache canvases_;
    std::optional<PreviewKey> runningKey_;
    bool restartQueued_ = false;
    std::uint64_t generation_ = 0;
    std::optional<std::stop_source> stop_;
    QTimer pause_;
    QThreadPool workers_;
    // The inputs fixed when the run started.
    struct RunInputs {
        SourceDocument source;
        bool showUntouched = false;
        ImagePreparationKey key;
        std::optional<PreparedImage> reusable;
        qint64 page = 0;
        // False when there is no watermark to encode the picture with.
        bool encode = true;
    };
    std::optional<RunInputs> inputs_;
    // The run's picture from a canvas is on display (or failed), or the encoding's has come:
    // no draft may replace it.
    bool pictureShown_ = false;
};

} // namespace quillary::app
