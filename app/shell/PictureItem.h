#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QRectF>

namespace quillary::app {

/// Shows a picture scaled to fit the item while keeping its aspect ratio, centred, with
/// high-quality scaling and an optional soft drop shadow. The picture comes from C++ as a
/// QImage property (the preview run's), never through JavaScript.
///
/// The scaled copy is made once per picture and size, with area-averaging smooth scaling,
/// so a large picture shown small does not shimmer.
class PictureItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(bool shadow READ shadow WRITE setShadow NOTIFY shadowChanged)
    /// Where the picture is painted, in item coordinates; empty without a picture.
    Q_PROPERTY(QRectF paintedRect READ paintedRect NOTIFY paintedRectChanged)

public:
    explicit PictureItem(QQuickItem* parent = nullptr);

    const QImage& image() const { return image_; }
    void setImage(const QImage& image);
    bool shadow() const { return shadow_; }
    void setShadow(bool shadow);
    QRectF paintedRect() const { return paintedRect_; }

    void paint(QPainter* painter) override;

    /// The largest rectangle of `picture`'s aspect ratio inside `bounds`, centred; empty
    /// when either is empty.
    static QRectF fittedRect(const QSizeF& picture, const QRectF& bounds);

Q_SIGNALS:
    void imageChanged();
    void shadowChanged();
    void paintedRectChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void updatePaintedRect();

    QImage image_;
    QImage scaled_; // image_ at the painted size in device pixels
    bool shadow_ = false;
    QRectF paintedRect_;
};

} // namespace quillary::app
