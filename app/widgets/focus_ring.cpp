#include "widgets/focus_ring.h"

#include "widgets/pressable.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

QPointer<FocusRing> &ring()
{
    static QPointer<FocusRing> instance;
    return instance;
}

constexpr double kLineWidth = 2;

} // namespace

FocusRing::FocusRing()
    : QFocusFrame(nullptr)
{
    setObjectName(QStringLiteral("focusRing"));
}

void FocusRing::follow()
{
    static const bool connected = [] {
        QObject::connect(qApp, &QApplication::focusChanged, qApp,
                         [](QWidget *, QWidget *now) { onFocusChanged(now); });
        return true;
    }();
    Q_UNUSED(connected)
}

void FocusRing::onFocusChanged(QWidget *now)
{
    if (!Pressable::of(now)) {
        if (ring())
            ring()->setWidget(nullptr);
        return;
    }
    // The ring lives beside the control it circles, so it goes with that control's parent; a
    // new one is made when it has gone.
    if (!ring())
        ring() = new FocusRing();
    ring()->setWidget(now);
    ring()->clearMask();
    ring()->raise();
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    const bool handled = QFocusFrame::eventFilter(watched, event);
    // The style's mask is a thin rectangular band; the rounded ring of a round control lies
    // inside it.
    clearMask();
    return handled;
}

void FocusRing::paintEvent(QPaintEvent *)
{
    if (!widget())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(kLineWidth / 2, kLineWidth / 2, -kLineWidth / 2, -kLineWidth / 2);
    const bool round = qAbs(box.width() - box.height()) < 2 && box.width() <= 96;
    const double radius = round ? box.width() / 2 : qMin(10.0, qMin(box.width(), box.height()) / 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0x1F, 0x1F, 0x1F), kLineWidth * 2));
    painter.drawRoundedRect(box.adjusted(kLineWidth / 2, kLineWidth / 2, -kLineWidth / 2, -kLineWidth / 2), radius, radius);
    painter.setPen(QPen(Qt::white, kLineWidth));
    painter.drawRoundedRect(box, radius, radius);
}
