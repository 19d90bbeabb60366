/*
 * Paints a picture centred in the item through QPainter, with a shadow beneath it on request. A
 * new picture or item size recomputes the painted rectangle at once, while the scaled copy is made
 * only in paint(), when its size no longer matches the device pixels needed.
 */
#include "app/shell/PictureItem.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <cmath>

namespace quillary::app {
namespace {

// The shadow: black at 13 % under the picture, 10 points soft, 4 points down.
constexpr double shadowOpacity = 0.13;
constexpr int shadowRadius = 10;
constexpr double shadowOffset = 4;

} // namespace

PictureItem::PictureItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void PictureItem::setImage(const QImage& image) {
    // The key identifies the shared pixel data, so no pixels are compared. A separate image with
    // equal pixels has another key and counts as new.
    if (image.cacheKey() == image_.cacheKey())
        return;
    image_ = image;
    // paint() compares only sizes, so without this a new picture of the same size would still show
    // the old copy.
    scaled_ = QImage();
    updatePaintedRect();
    setImplicitSize(image_.width(), image_.height());
    Q_EMIT imageChanged();
    update();
}

void PictureItem::setShadow(bool shadow) {
    if (shadow == shadow_)
        return;
    shadow_ = shadow;
    Q_EMIT shadowChanged();
    update();
}

QRectF PictureItem::fittedRect(const QSizeF& picture, const QRectF& bounds) {
    if (picture.isEmpty() || bounds.isEmpty())
        return {};
    // A 400 x 200 picture in a 100 x 100 item becomes 100 x 50, placed 25 down.
    const QSizeF size = picture.scaled(bounds.size(), Qt::KeepAspectRatio);
    return {bounds.x() + (bounds.width() - size.width()) / 2,
            bounds.y() + (bounds.height() - size.height()) / 2, size.width(), size.height()};
}

void PictureItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        updatePaintedRect();
}

void PictureItem::updatePaintedRect() {
    const QRectF rect = fittedRect(image_.size(), boundingRect());
    if (rect == paintedRect_)
        return;
    paintedRect_ = rect;
    Q_EMIT paintedRectChanged();
}

void PictureItem::paint(QPainter* painter) {
    if (image_.isNull() || paintedRect_.isEmpty())
        return;
    const QRectF target = paintedRect_;

    if (shadow_) {
        // Stacked translucent rounded rectangles approximate a blurred shadow cheaply.
        painter->save();
        painter->setPen(Qt::NoPen);
        const QRectF base = target.translated(0, shadowOffset);
        QColor colour(Qt::black);
        // Ten layers of 1.3 % each overlap to roughly 12 % under the picture and thin out to one
        // layer at the rim.
        colour.setAlphaF(static_cast<float>(shadowOpacity / shadowRadius));
        painter->setBrush(colour);
        for (int grow = shadowRadius; grow >= 1; --grow)
            painter->drawRoundedRect(base.adjusted(-grow, -grow, grow, grow), grow, grow);
        painter->restore();
    }

    // The target is in logical units: 300 x 200 at a ratio of 1.5 needs 450 x 300 device pixels.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize device(static_cast<int>(std::lround(target.width() * ratio)),
                       static_cast<int>(std::lround(target.height() * ratio)));
    if (scaled_.size() != device) {
        // The aspect ratio is already in device, give or take rounding. Keeping it again could
        // yield a size one pixel off, which would fail the test above and rescale at every paint.
        scaled_ = device == image_.size()
                      ? image_
                      : image_.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled_.setDevicePixelRatio(ratio);
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, scaled_);
}

} // namespace quillary::app
