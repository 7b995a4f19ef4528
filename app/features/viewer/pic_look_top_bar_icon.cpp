/*
 * A fixed-size clickable icon. It renders a vector resource into a pixmap tinted white and caches
 * that pixmap per device pixel ratio. It runs onTap on a left press followed by a left release
 * inside it. setAsset drops the cache, so the next paint renders the new asset.
 */
#include "features/viewer/pic_look_top_bar_icon.h"
#include "widgets/pressable.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

PicLookTopBarIcon::PicLookTopBarIcon(const QString &asset, const QString &label, std::function<void()> onTap,
                                     QWidget *parent)
    : QWidget(parent), _asset(asset), _onTap(std::move(onTap))
{
    setAccessibleName(label);
    setToolTip(label);
    setFixedSize(kSize);
    setCursor(Qt::PointingHandCursor);
    Pressable::attach(this);
}

void PicLookTopBarIcon::setAsset(const QString &asset)
{
    if (asset == _asset)
        return;
    _asset = asset;
    // A null pixmap makes the next paintEvent render again.
    _tinted = QPixmap();
    update();
}

void PicLookTopBarIcon::paintEvent(QPaintEvent *)
{
    const double ratio = devicePixelRatioF();
    // The cache is rebuilt when it is empty, or when the widget is now on a screen with another
    // pixel ratio.
    if (_tinted.isNull() || _tintedRatio != ratio) {
        // The image is made at device pixels. For example, 88 x 30 at ratio 2 gives 176 x 60.
        QImage image(QSize(qRound(kSize.width() * ratio), qRound(kSize.height() * ratio)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter drawing(&image);
        // The asset is looked up in the Qt resource system under ":/".
        QSvgRenderer renderer(QStringLiteral(":/") + _asset);
        renderer.render(&drawing, QRectF(QPointF(0, 0), QSizeF(image.size())));
        // SourceIn keeps the rendered alpha and replaces every colour with white, so any asset
        // draws as a white shape.
        drawing.setCompositionMode(QPainter::CompositionMode_SourceIn);
        drawing.fillRect(image.rect(), Qt::white);
        drawing.end();
        _tinted = QPixmap::fromImage(image);
        // With the ratio set, the pixmap draws at kSize logical pixels and keeps its device-pixel
        // detail.
        _tinted.setDevicePixelRatio(ratio);
        _tintedRatio = ratio;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, _tinted);
}

void PicLookTopBarIcon::mousePressEvent(QMouseEvent *event)
{
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void PicLookTopBarIcon::mouseReleaseEvent(QMouseEvent *event)
{
    // A release off the icon, or with another button, does not run onTap.
    const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (tap && _onTap)
        _onTap();
}
