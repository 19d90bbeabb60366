#include "app/store/PreviewController.h"

#include "core/errors/Failure.h"

#include <QCoreApplication>

namespace quillary::app {
namespace {

// Pictures are handed to the window premultiplied, the form it paints without converting.
QImage imageFromBytes(const std::string& bytes) {
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                       static_cast<int>(bytes.size()));
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage imageFromBitmap(const RgbaBitmap& bitmap) {
    const QImage view(reinterpret_cast<const uchar*>(bitmap.pixels.data()), bitmap.width,
                      bitmap.height, bitmap.width * 4, QImage::Format_RGBA8888);
    return view.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// What a background step hands back: a result or the failure that ended it.
template <typename Value> struct Outcome {
    std::optional<Value> value;
    std::exception_ptr failure;
};

} // namespace

PreviewController::PreviewController(QObject* parent) : QObject(parent) {
    // The current run's step and, at most, two cancelled ones still finishing.
    workers_.setMaxThreadCount(3);
    pause_.setSingleShot(true);
    pause_.setInterval(encodingPauseMilliseconds);
    pause_.setTimerType(Qt::PreciseTimer);
    connect(&pause_, &QTimer::timeout, this, &PreviewController::startEncoding);
}

PreviewController::~PreviewController() {
    cancel();
    workers_.waitForDone();
}

void PreviewController::setStore(WatermarkStore* store) {
    if (store == store_)
        return;
    if (store_)
        disconnect(store_, nullptr, this, nullptr);
    cancel();
    runningKey_.reset();
    store_ = store;
    if (store_) {
        for (auto signal : {&WatermarkStore::sourceRevisionChanged, &WatermarkStore::pageChanged,
                            &WatermarkStore::settingsChanged,
                            &WatermarkStore::showOriginalChanged,
                            &WatermarkStore::imageOptionsChanged,
                            &WatermarkStore::imageFormatChanged,
                            &WatermarkStore::languageChanged})
            connect(store_, signal, this, &PreviewController::inputsChanged);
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
        runningKey_.reset();
        inputsChanged();
    } else {
        cancel();
        runningKey_.reset();
    }
}

PreviewController::PreviewKey PreviewController::keyOf(const WatermarkStore& store) const {
    return {store.sourceRevision(), store.page(),        store.settings(),
            store.showOriginal(),   store.imageOptions(), store.imageFormat(),
            store.appLanguage().id};
}

void PreviewController::inputsChanged() {
    // Several inputs change together (a new selection renews the revision, the page and the
    // toggle); the run restarts once, when the interface thread is next free.
    if (!store_ || !active_ || restartQueued_)
        return;
    restartQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            restartQueued_ = false;
            if (!store_ || !active_)
                return;
            const PreviewKey key = keyOf(*store_);
            if (runningKey_ && *runningKey_ == key)
                return;
            runningKey_ = key;
            restart();
        },
        Qt::QueuedConnection);
}

void PreviewController::cancel() {
    ++generation_;
    pause_.stop();
    if (stop_)
        stop_->request_stop();
    stop_.reset();
}

void PreviewController::restart() {
    cancel();
    WatermarkStore& store = *store_;
    std::optional<SourceDocument> source = store.selectedSource();
    if (!source) {
        inputs_.reset();
        setImage({});
        store.setPrepared(std::nullopt, std::nullopt);
        store.setCalculating(false);
        setRendering(false);
        setPreviewError({});
        Q_EMIT runFinished();
        return;
    }
    setRendering(true);
    setPreviewError({});

    RunInputs inputs;
    inputs.source = *source;
    inputs.showUntouched = store.showOriginal() || !store.settings().isValid();
    inputs.key = store.currentPreparationKey();
    inputs.reusable = store.currentPreparedImage();
    const bool isPDF = source->isPDF;
    const qint64 page = store.page();
    inputs_ = inputs;

    store.setCalculating(!isPDF && !inputs.reusable);
    store.setCalculationError({});

    stop_.emplace();
    const std::stop_token stop = stop_->get_token();
    const std::uint64_t generation = generation_;

    if (!inputs.showUntouched && !isPDF) {
        pause_.start();
        return;
    }

    // The PDF page, or the untouched picture, at once.
    QPointer<PreviewController> self(this);
    workers_.start([self, generation, stop, inputs, page] {
        Outcome<QImage> outcome;
        try {
            const std::string bytes = WatermarkEngine::preview(
                inputs.source, static_cast<long>(page), inputs.key.settings,
                inputs.showUntouched, ImageExportOptions(), ImageFormat::original, stop);
            outcome.value = imageFromBytes(bytes);
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        if (stop.stop_requested())
            return;
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, outcome = std::move(outcome)] {
                if (!self || self->generation_ != generation || !self->store_)
                    return;
                WatermarkStore& owner = *self->store_;
                if (outcome.failure) {
                    const Failure failure = Failure::capture(outcome.failure);
                    if (failure.isCancellation())
                        return;
                    const QString message = QString::fromStdString(failure.message());
                    self->setImage({});
                    self->setPreviewError(message);
                    self->setRendering(false);
                    owner.setCalculating(false);
                    owner.setCalculationError(message);
                    Q_EMIT self->runFinished();
                    return;
                }
                self->setImage(*outcome.value);
                self->setRendering(false);
                if (self->inputs_->source.isPDF) {
                    owner.setPrepared(std::nullopt, std::nullopt);
                    Q_EMIT self->runFinished();
                    return;
                }
                // An untouched picture still gets its size prepared.
                self->pause_.start();
            },
            Qt::QueuedConnection);
    });
}

void PreviewController::startEncoding() {
    if (!store_ || !inputs_ || !stop_)
        return;
    const RunInputs inputs = *inputs_;
    const std::stop_token stop = stop_->get_token();
    const std::uint64_t generation = generation_;
    if (!inputs.reusable)
        Q_EMIT encodingStarted();

    struct Encoded {
        PreparedImage prepared;
        std::optional<QImage> thumbnail;
    };
    QPointer<PreviewController> self(this);
    workers_.start([self, generation, stop, inputs] {
        Outcome<Encoded> outcome;
        try {
            PreparedImage prepared =
                inputs.reusable ? *inputs.reusable
                                : WatermarkEngine::prepareImage(inputs.source, inputs.key.settings,
                                                                inputs.key.format,
                                                                inputs.key.options, stop);
            std::optional<QImage> thumbnail;
            if (!inputs.showUntouched)
                thumbnail = imageFromBitmap(prepared.thumbnailBitmap(thumbnailPixels, stop));
            outcome.value = Encoded{std::move(prepared), std::move(thumbnail)};
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        if (stop.stop_requested())
            return;
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, outcome = std::move(outcome)] {
                if (!self || self->generation_ != generation || !self->store_ || !self->inputs_)
                    return;
                WatermarkStore& owner = *self->store_;
                const RunInputs& current = *self->inputs_;
                if (outcome.failure) {
                    const Failure failure = Failure::capture(outcome.failure);
                    if (failure.isCancellation())
                        return;
                    const QString message = QString::fromStdString(failure.message());
                    if (!current.showUntouched) {
                        self->setImage({});
                        self->setPreviewError(message);
                    }
                    self->setRendering(false);
                    owner.setCalculating(false);
                    owner.setCalculationError(message);
                    Q_EMIT self->runFinished();
                    return;
                }
                if (outcome.value->thumbnail)
                    self->setImage(*outcome.value->thumbnail);
                self->setRendering(false);
                owner.setCalculating(false);
                owner.setPrepared(outcome.value->prepared, current.key);
                Q_EMIT self->runFinished();
            },
            Qt::QueuedConnection);
    });
}

void PreviewController::setImage(QImage image) {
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
