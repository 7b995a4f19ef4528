#include "widgets/focus_ring.h"

#include "widgets/pressable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>

namespace {

QPointer<FocusRing> &ring()
{
    static QPointer<FocusRing> instance;
    return instance;
}

constexpr double kLineWidth = 2;

// The ring shows while the user moves by keyboard: a Tab turns it on, a mouse press off, so a
// window that gives its first control the focus on opening shows no ring to a mouse user.
bool g_keyboardMoves = false;

class KeyboardMoves final : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
                g_keyboardMoves = true;
        } else if (event->type() == QEvent::MouseButtonPress && g_keyboardMoves) {
            g_keyboardMoves = false;
            if (ring())
                ring()->setWidget(nullptr);
        }
        return QObject::eventFilter(watched, event);
    }
};

// The ring lies above its control in the window (or the view that scrolls it), not in the
// control's own parent: a row that ends where its last control ends would cut the ring off.
class RingAboveStyle final : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_FocusFrame_AboveWidget)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

FocusRing::FocusRing()
    : QFocusFrame(nullptr)
{
    setObjectName(QStringLiteral("focusRing"));
    auto *style = new RingAboveStyle();
    style->setParent(this);
    setStyle(style);
}

void FocusRing::follow()
{
    static const bool connected = [] {
        QObject::connect(qApp, &QApplication::focusChanged, qApp,
                         [](QWidget *, QWidget *now) { onFocusChanged(now); });
        qApp->installEventFilter(new KeyboardMoves());
        return true;
    }();
    Q_UNUSED(connected)
}

void FocusRing::onFocusChanged(QWidget *now)
{
    if (!g_keyboardMoves || !Pressable::of(now)) {
        if (ring())
            ring()->setWidget(nullptr);
        return;
    }
    // The ring lives in the window or the view around the control it circles, so it goes with
    // them; a new one is made when it has gone.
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
