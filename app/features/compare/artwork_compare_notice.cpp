/*
 * Lays a dark toast bubble over its host. A filter on the host re-places the bubble on every host
 * resize, and both the overlay and the bubble let mouse events through to the screen below.
 */
#include "features/compare/artwork_compare_notice.h"

#include "commons/ui/app_toast_bubble.h"

#include <QEvent>
#include <cmath>

ArtworkCompareNotice::ArtworkCompareNotice(const QString &message, QWidget *host)
    : QWidget(host), _bubble(new AppToastBubble(message, AppToastStyle::dark, this))
{
    setObjectName(QStringLiteral("artworkCompareNotice"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _bubble->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (host)
        host->installEventFilter(this);
    place();
    raise();
}

QString ArtworkCompareNotice::message() const
{
    return _bubble->message();
}

bool ArtworkCompareNotice::eventFilter(QObject *watched, QEvent *event)
{
    // Only the host's resize events matter; every event is still passed on unchanged.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void ArtworkCompareNotice::place()
{
    if (!parentWidget())
        return;
    setGeometry(parentWidget()->rect());
    _bubble->adjustSize();
    const QSize bubble = _bubble->size();
    // Alignment (0, 0.72) in -1..1 coordinates of the free space.
    const double y = (0.72 + 1.0) / 2.0 * (height() - bubble.height());
    _bubble->move((width() - bubble.width()) / 2, int(std::lround(y)));
}
