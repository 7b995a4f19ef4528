/*
 * A veil that paints translucent black over whatever geometry it is given. When the address is an
 * http(s) URL, it also hosts a network image of fixed side, centred and lifted above the middle.
 * Any release inside it calls onTap.
 */
#include "features/lists/qing_list_code_overlay.h"

#include "widgets/image_view.h"
#include "widgets/pressable.h"

#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace {

bool isWebAddress(const QString &address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

} // namespace

QingListCodeOverlay::QingListCodeOverlay(const QString &address, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), _onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("qingListCodeOverlay"));
    setAccessibleName(QStringLiteral("清单二维码"));
    setCursor(Qt::PointingHandCursor);
    Pressable::attach(this);
    if (isWebAddress(address)) {
        _image = new ImageView(this);
        _image->setObjectName(QStringLiteral("qingListCodeImage"));
        _image->setFit(ImageView::Fit::contain);
        // The image lets mouse events through, so taps on it reach the veil.
        _image->setAttribute(Qt::WA_TransparentForMouseEvents);
        _image->setSource(ImageSource::network(address));
    }
}

void QingListCodeOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Alpha 26 of 255 is about 10 % black.
    painter.fillRect(rect(), QColor(0, 0, 0, 26));
}

void QingListCodeOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (_image)
        _image->setGeometry((width() - kSide) / 2, (height() - kSide) / 2 - kLift, kSide, kSide);
}

void QingListCodeOverlay::mousePressEvent(QMouseEvent *event) { event->accept(); }

void QingListCodeOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // Any mouse button counts, not only the left one.
    if (rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}
