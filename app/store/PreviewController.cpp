/*
 * Input changes become runs here: inputsChanged queues one comparison of the current inputs with
 * the running ones, and restart cancels the old run, fixes the new run's inputs and calls
 * showCanvas. showCanvas paints the watermark over a cached canvas and is called again whenever
 * the cache reports one, until pictureShown_ is set. For pictures, a timer leads to startEncoding,
 * which works in the pool and posts its result back to the interface thread. The members are
 * touched on the interface thread only; generation_ and stop_ tie late results to their run.
 */
#include "app/store/PreviewController.h"

#include "core/errors/Failure.h"

#include <QCoreApplication>

namespace quillary::app {
namespace {

// Pictures are handed to the window premultiplied, the form it paints without converting.

// A canvas painted into a new picture, with the watermark of `settings` unless null.
QImage paintedImage(const PreviewCanvas& canvas, const WatermarkSettings* settings) {
    // Qt's premultiplied ARGB32 is Cairo's: native-endian words 0xAARRGGBB.
    QImage image(canvas.width(), canvas.height(), QImage::Format_ARGB32_Premultiplied);
    // QImage reports a failed allocation by being null, not by throwing, so this turns it into an
    // exception that the callers' catch blocks handle.
    if (image.isNull())
        throw WatermarkException(WatermarkError::renderFailed);
    canvas.paint(settings, image.bits(), image.bytesPerLine());
    return image;
}

QImage imageFromBitmap(const RgbaBitmap& bitmap) {
    // The view borrows the bitmap's memory, with rows packed at four bytes a pixel: a width of
    // 1500 gives 6000 bytes a line.
    const QImage view(reinterpret_cast<const uchar*>(bitmap.pixels.data()), bitmap.width,
                      bitmap.height, bitmap.width * 4, QImage::Format_RGBA8888);
    // Converting to another format allocates new pixels, so the returned image may outlive
    // `bitmap`.
    return view.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// What a background step hands back: a result or the failure that ended it.
template <typename Value> struct Outcome {
    std::optional<Value> value;
    // Set when the step threw; `value` is then empty.
    std::exception_ptr failure;
};

} // namespace

PreviewController::PreviewController(QObject* parent) : QObject(parent) {
    // The current run's step and, at most, two cancelled ones still finishing.
    workers_.setMaxThreadCount(3);
    pause_.setSingleShot(true);
    pause_.setInterval(encodingPauseMilliseconds);
    // A coarse timer may drift by about five percent, 15 of the 300 milliseconds.
    pause_.setTimerType(Qt::PreciseTimer);
    connect(&pause_, &QTimer::timeout, this, &PreviewController::startEncoding);
    // A canvas that was pending in showCanvas is picked up by calling it again.
    connect(&canvases_, &PreviewCanvasCache::changed, this, &PreviewController::showCanvas);
}

PreviewController::~PreviewController() {
    // The stop request comes first so that the wait below is for work already told to end.
    cancel();
    workers_.waitForDone();
}

void PreviewController::setStore(WatermarkStore* store) {
    if (store == store_)
        return;
    // The signals come from the store's parts, not the store, so each part is disconnected;
    // otherwise the old store would go on starting runs.
    if (store_) {
        for (QObject* part : std::initializer_list<QObject*>{store_->files(), store_->watermark(),
                                                             store_->output(), store_->language()})
            disconnect(part, nullptr, this, nullptr);
    }
    cancel();
    // Without this, a new store whose inputs equal the old one's would be taken for the running
    // run and show nothing new.
    runningKey_.reset();
    canvases_.clear();
    store_ = store;
    if (store_) {
        for (auto signal : {&FilesController::sourceRevisionChanged, &FilesController::pageChanged,
                            &FilesController::showOriginalChanged})
            connect(store_->files(), signal, this, &PreviewController::inputsChanged);
        for (auto signal :
             {&WatermarkController::settingsChanged, &WatermarkController::previewRecipientChanged,
              &WatermarkController::logoMissingChanged})
            connect(store_->watermark(), signal, this, &PreviewController::inputsChanged);
        for (auto signal :
             {&OutputController::imageOptionsChanged, &OutputController::imageFormatChanged})
            connect(store_->output(), signal, this, &PreviewController::inputsChanged);
        connect(store_->language(), &LanguageController::languageChanged, this,
                &PreviewController::inputsChanged);
    }
    Q_EMIT storeChanged();
    inputsChanged();
}

void PreviewController::setActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    Q_EMIT activeChanged();
    if (active_) {
        // Switching on always starts a run, even when the inputs are those of the run that was
        // cancelled.
        runningKey_.reset();
        inputsChanged();
    } else {
        cancel();
        runningKey_.reset();
        canvases_.clear();
    }
}

PreviewController::PreviewKey PreviewController::keyOf(WatermarkStore& store) const {
    const FilesController& files = *store.files();
    const WatermarkController& watermark = *store.watermark();
    const OutputController& output = *store.output();
    return {files.sourceRevision(),
            files.page(),
            watermark.settings(),
            files.showOriginal(),
            output.imageOptions(),
            output.imageFormat(),
            store.language()->appLanguage().id,
            watermark.previewCopy(),
            watermark.logoMissing()};
}

void PreviewController::inputsChanged() {
    // Several inputs change together (a new selection renews the revision, the page and the
    // toggle); the run restarts once, when the interface thread is next free.
    if (!store_ || !active_ || restartQueued_)
        return;
    // Further signals before the queued call runs add nothing, as the call reads the inputs
    // itself.
    restartQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            restartQueued_ = false;
            if (!store_ || !active_)
                return;
            // The key is read now, not when the signal came. A page going from 1 to 2 and back to
            // 1 in between gives an equal key, and the running run goes on undisturbed.
            const PreviewKey key = keyOf(*store_);
            if (runningKey_ && *runningKey_ == key)
                return;
            runningKey_ = key;
            restart();
        },
        Qt::QueuedConnection);
}

void PreviewController::cancel() {
    // The stop request ends work under way; the new generation also voids a result already posted.
    // A result of generation 7 arriving when the count is 8 is dropped.
    ++generation_;
    pause_.stop();
    if (stop_)
        stop_->request_stop();
    // With no stop source, startEncoding returns at once, so nothing can be encoded between runs.
    stop_.reset();
}

void PreviewController::restart() {
    cancel();
    FilesController& files = *store_->files();
    const WatermarkController& watermark = *store_->watermark();
    OutputController& output = *store_->output();
    std::optional<SourceDocument> source = files.selectedSource();
    // Nothing selected: the picture, canvases and prepared image are emptied, and the run still
    // ends with runFinished.
    if (!source) {
        inputs_.reset();
        canvases_.clear();
        setImage({});
        output.setPrepared(std::nullopt, std::nullopt);
        output.setCalculating(false);
        setRendering(false);
        setPreviewError({});
        Q_EMIT runFinished();
        return;
    }
    setRendering(true);
    setPreviewError({});

    RunInputs inputs;
    inputs.source = *source;
    // Logo chosen without a logo: the picture as it is, and no encoding, which has no
    // watermark to work with.
    inputs.encode = !watermark.logoMissing();
    // Invalid settings also show the picture untouched but leave `encode` on, so its encoding
    // still runs; only a missing logo turns both off.
    inputs.showUntouched =
        files.showOriginal() || !watermark.settings().isValid() || !inputs.encode;
    inputs.key = output.currentPreparationKey();
    inputs.reusable = output.currentPreparedImage();
    inputs.page = files.page();
    const bool isPDF = source->isPDF;
    inputs_ = inputs;
    // Reopens showCanvas for this run; it would otherwise return at once after an earlier picture.
    pictureShown_ = false;

    // True only when an encoding really has to be made: a PDF has none, and a reusable one is
    // already there.
    output.setCalculating(!isPDF && !inputs.reusable && inputs.encode);
    output.setCalculationError({});

    // This must precede the timer and showCanvas, since startEncoding needs a stop source.
    stop_.emplace();
    // The pause counts from the last restart, not from the draft, so slow decoding does not delay
    // the encoding. Changes at 0, 100 and 200 milliseconds encode once, at about 500.
    if (!inputs.showUntouched && !isPDF)
        pause_.start(); // the encoding; a draft is shown meanwhile
    showCanvas();
}

void PreviewController::showCanvas() {
    if (!store_ || !inputs_ || pictureShown_)
        return;
    const RunInputs& inputs = *inputs_;
    const SourceDocument& source = inputs.source;
    const QUuid& revision = inputs.key.revision;

    if (source.isPDF) {
        // The page, with the watermark unless the original is asked for; ready at once when
        // the page was rendered before.
        const PreviewCanvasCache::Entry page =
            canvases_.page(revision, source, static_cast<long>(inputs.page));
        // The run stays marked as rendering until the cache's signal brings control back here.
        if (page.pending())
            return;
        // Set before painting, so that a later signal from the cache does not repeat a run that
        // failed.
        pictureShown_ = true;
        QImage image;
        try {
            if (page.failure)
                std::rethrow_exception(page.failure);
            // The fields are filled in on every run, from the settings and copy fixed at its
            // start; only the page beneath comes from the cache.
            const WatermarkSettings painted = WatermarkEngine::paintedSettings(
                source, static_cast<long>(inputs.page), inputs.key.settings, inputs.key.copy);
            image = paintedImage(*page.canvas, inputs.showUntouched ? nullptr : &painted);
        } catch (...) {
            fail(std::current_exception(), true);
            return;
        }
        setImage(std::move(image));
        setRendering(false);
        // A PDF has no encoding, so one left by an earlier picture is removed.
        store_->output()->setPrepared(std::nullopt, std::nullopt);
        Q_EMIT runFinished();
        return;
    }

    if (inputs.showUntouched) {
        const PreviewCanvasCache::Entry picture = canvases_.picture(revision, source);
        if (picture.pending())
            return;
        pictureShown_ = true;
        QImage image;
        try {
            if (picture.failure)
                std::rethrow_exception(picture.failure);
            image = paintedImage(*picture.canvas, nullptr);
        } catch (...) {
            // The pause has not been started yet on this path, so a picture that cannot be shown
            // is not encoded either.
            fail(std::current_exception(), true);
            return;
        }
        setImage(std::move(image));
        // The picture on display is final here; the encoding that may follow changes only the
        // output options.
        setRendering(false);
        // An untouched picture still gets its size prepared.
        if (inputs.encode)
            pause_.start();
        else
            Q_EMIT runFinished();
        return;
    }

    // The draft. Inputs the export refuses get none: the encoding says what is wrong.
    const std::optional<PreviewShape> shape =
        PreviewShape::of(source, inputs.key.options, inputs.key.format, PreviewCanvasCache::limit);
    if (!shape) {
        // Stops further attempts at a draft. The pause is already running, and its encoding will
        // end the run.
        pictureShown_ = true;
        return;
    }
    const PreviewCanvasCache::Entry laidOut = canvases_.shaped(revision, source, *shape);
    if (laidOut.pending())
        return;
    pictureShown_ = true;
    if (laidOut.failure)
        return; // the encoding fails the same way and says so
    try {
        const WatermarkSettings painted =
            WatermarkEngine::paintedSettings(source, 0, inputs.key.settings, inputs.key.copy);
        setImage(paintedImage(*laidOut.canvas, &painted));
        // Rendering stays on and runFinished is not emitted: the run ends with the encoding.
        Q_EMIT draftShown();
    } catch (...) {
        // Only a draft: the encoded picture follows.
    }
}

void PreviewController::fail(const std::exception_ptr& failure, bool clearPicture) {
    const Failure captured = Failure::capture(failure);
    // A cancellation leaves the flags and messages as they are.
    if (captured.isCancellation() || !store_)
        return;
    const QString message = QString::fromStdString(captured.message());
    // When the picture stays, the message goes to the output options alone and the preview shows
    // no error.
    if (clearPicture) {
        setImage({});
        setPreviewError(message);
    }
    setRendering(false);
    store_->output()->setCalculating(false);
    store_->output()->setCalculationError(message);
    Q_EMIT runFinished();
}

void PreviewController::startEncoding() {
    if (!store_ || !inputs_ || !stop_)
        return;
    // The worker gets its own copy, because inputs_ may be replaced by a restart while it runs.
    const RunInputs inputs = *inputs_;
    const std::stop_token stop = stop_->get_token();
    const std::uint64_t generation = generation_;
    if (!inputs.reusable)
        Q_EMIT encodingStarted();

    struct Encoded {
        PreparedImage prepared;
        std::optional<QImage> thumbnail;
    };
    // The worker only carries this pointer along; it is read on the interface thread, where it is
    // null once the controller is gone.
    QPointer<PreviewController> self(this);
    workers_.start([self, generation, stop, inputs] {
        Outcome<Encoded> outcome;
        try {
            PreparedImage prepared =
                inputs.reusable
                    ? *inputs.reusable
                    : WatermarkEngine::prepareImage(inputs.source, inputs.key.settings,
                                                    inputs.key.format, inputs.key.options, stop,
                                                    inputs.key.copy);
            std::optional<QImage> thumbnail;
            // An untouched picture is already on display from its canvas, so no thumbnail is made.
            // The scaling and conversion stay off the interface thread.
            if (!inputs.showUntouched)
                thumbnail = imageFromBitmap(prepared.thumbnailBitmap(thumbnailPixels, stop));
            outcome.value = Encoded{std::move(prepared), std::move(thumbnail)};
        } catch (...) {
            // An exception must not leave the pool's task, so it travels in the outcome and is
            // reported on the interface thread.
            outcome.failure = std::current_exception();
        }
        if (stop.stop_requested())
            return;
        // The call is addressed to the application, not the controller, so it may run after the
        // controller is destroyed; `self` covers that.
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, outcome = std::move(outcome)] {
                // A cancellation can fall between the worker's last stop check and this call. An
                // equal generation means inputs_ is still what was encoded.
                if (!self || self->generation_ != generation || !self->store_ || !self->inputs_)
                    return;
                OutputController& owner = *self->store_->output();
                const RunInputs& current = *self->inputs_;
                // A draft canvas that comes in after this must not cover the encoded picture.
                self->pictureShown_ = true;
                if (outcome.failure) {
                    // A failed encoding removes a draft, but an untouched picture stays, as it was
                    // shown correctly without it.
                    self->fail(outcome.failure, !current.showUntouched);
                    return;
                }
                if (outcome.value->thumbnail)
                    self->setImage(*outcome.value->thumbnail);
                self->setRendering(false);
                owner.setCalculating(false);
                // The key is stored with the image so that a later run can tell whether it still
                // matches.
                owner.setPrepared(outcome.value->prepared, current.key);
                Q_EMIT self->runFinished();
            },
            Qt::QueuedConnection);
    });
}

void PreviewController::setImage(QImage image) {
    // Only null after null is skipped; two pictures are not compared, so a new one is signalled
    // even if its pixels are equal.
    if (image.isNull() && image_.isNull())
        return;
    image_ = std::move(image);
    Q_EMIT imageChanged();
}

void PreviewController::setRendering(bool rendering) {
    if (rendering == rendering_)
        return;
    rendering_ = rendering;
    Q_EMIT renderingChanged();
}

void PreviewController::setPreviewError(const QString& message) {
    if (message == previewError_)
        return;
    previewError_ = message;
    Q_EMIT previewErrorChanged();
}

} // namespace quillary::app
