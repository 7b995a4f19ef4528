#include "widgets/pic_look_hover_chrome.h"

#include "widgets/pic_look_chrome_style.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kDurationMs = 280;
constexpr double kSlide = 0.28;
constexpr double kFrostedSigma = 28;
constexpr double kTint = 0.42;
constexpr double kBlurOff = 0.01;
} // namespace

PicLookHoverChrome::PicLookHoverChrome(bool visible, PicLookChromeEdge edge, std::function<void(bool)> onHoverChanged,
                                       QWidget *child, bool frosted, QWidget *parent)
    : PicLookFrostedChip(nullptr, Radii::all(0), kFrostedSigma, parent)
    , _visible(visible)
    , _edge(edge)
    , _onHoverChanged(std::move(onHoverChanged))
    , _content(child)
    , _frosted(frosted)
    // The plain band shows its state at once; the frosted one fades in from nothing.
    , _t(frosted ? 0.0 : (visible ? 1.0 : 0.0))
    , _animation(new QVariantAnimation(this))
    , _opacity(new QGraphicsOpacityEffect(this))
{
    setCursor(Qt::PointingHandCursor);
    if (_content) {
        _content->setParent(this);
        _content->setGraphicsEffect(_opacity);
    }
    _animation->setDuration(kDurationMs);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setProgress(v.toDouble()); });

    _strip = new QWidget(parent ? parent : this);
    _strip->setObjectName(QStringLiteral("picLookHoverStrip"));
    _strip->setAttribute(Qt::WA_TranslucentBackground);
    _strip->installEventFilter(this);
    setProgress(_t);
    setShown(_visible);
}

PicLookHoverChrome::~PicLookHoverChrome()
{
    watchPointer(false);
    if (_strip && _strip->parent() != this)
        delete _strip;
}

double PicLookHoverChrome::hoverBandHeight(PicLookChromeEdge edge, double screenHeight)
{
    if (edge == PicLookChromeEdge::top)
        return 56;
    return std::min(std::clamp(0.14 * screenHeight - 16, 64.0, 160.0), std::clamp(0.11 * screenHeight, 88.0, 132.0));
}

void PicLookHoverChrome::setShown(bool visible)
{
    const bool changed = visible != _visible;
    _visible = visible;
    const double target = visible ? 1.0 : 0.0;
    if (changed || _t != target) {
        _animation->stop();
        _animation->setStartValue(_t);
        _animation->setEndValue(target);
        _animation->start();
    }
    // A hidden band lets every pointer event through except on its strip.
    if (_content)
        _content->setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
    setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
    _strip->setVisible(!visible);
    placeStrip();
    if (!visible)
        _awaitingEntry = false;
    watchPointer(visible && _awaitingEntry);
}

void PicLookHoverChrome::setProgress(double t)
{
    _t = t;
    _opacity->setOpacity(t);
    // A band at full strength draws straight: the effect would render it off-screen first.
    _opacity->setEnabled(t < 1.0);
    setSigma(kFrostedSigma * t);
    placeChild();
    update();
}

void PicLookHoverChrome::placeChild()
{
    if (!_content)
        return;
    // Faded out, the controls wait just outside the band rather than at their slide offset. Qt
    // counts a control that fills its own box as covering what lies beneath even while the
    // effect draws it at nothing, so the photo behind would never be drawn there and the window
    // would keep the control's old pixels. They stay shown, so their layout and scrolling keep up
    // with the viewer while the band is away.
    const double shift = _t > 0 ? kSlide * height() * (1 - _t) : height();
    const int dy = int(std::lround(_edge == PicLookChromeEdge::top ? -shift : shift));
    _content->setGeometry(0, dy, width(), height());
}

void PicLookHoverChrome::placeStrip()
{
    if (!_strip)
        return;
    const double h = hoverBandHeight(_edge, PicLookChromeStyle::screenSize(this).height());
    const int stripHeight = int(std::lround(h));
    QRect band = geometry();
    if (_strip->parent() == this)
        band.moveTo(0, 0);
    const int top = _edge == PicLookChromeEdge::top ? band.top() : band.bottom() + 1 - stripHeight;
    _strip->setGeometry(band.left(), top, band.width(), stripHeight);
    _strip->raise();
}

void PicLookHoverChrome::resizeEvent(QResizeEvent *event)
{
    PicLookFrostedChip::resizeEvent(event);
    placeChild();
    placeStrip();
}

void PicLookHoverChrome::moveEvent(QMoveEvent *event)
{
    PicLookFrostedChip::moveEvent(event);
    placeStrip();
}

void PicLookHoverChrome::paintEvent(QPaintEvent *)
{
    if (!_frosted || _t <= kBlurOff)
        return;
    QPainter painter(this);
    paintFrosted(painter);
    QColor tint(Qt::black);
    tint.setAlphaF(kTint * _t);
    painter.fillRect(rect(), tint);
}

void PicLookHoverChrome::watchPointer(bool watch)
{
    QWindow *window = watch && this->window() ? this->window()->windowHandle() : nullptr;
    if (_watchedWindow == window)
        return;
    if (_watchedWindow)
        _watchedWindow->removeEventFilter(this);
    _watchedWindow = window;
    if (window)
        window->installEventFilter(this);
}

void PicLookHoverChrome::enterEvent(QEnterEvent *event)
{
    PicLookFrostedChip::enterEvent(event);
    _awaitingEntry = false;
    watchPointer(false);
    if (_visible && _onHoverChanged)
        _onHoverChanged(true);
}

void PicLookHoverChrome::leaveEvent(QEvent *event)
{
    PicLookFrostedChip::leaveEvent(event);
    _awaitingEntry = false;
    watchPointer(false);
    if (_visible && _onHoverChanged)
        _onHoverChanged(false);
}

bool PicLookHoverChrome::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _strip && event->type() == QEvent::Enter && !_visible && _onHoverChanged) {
        _awaitingEntry = true;
        _onHoverChanged(true);
    }
    // The band was shown by the strip under a pointer that has not moved over it since, so Qt
    // never sent it an entry and will send it no leave: a pointer leaving the band (or the
    // window) at once is caught here instead.
    if (watched == _watchedWindow && _visible && _awaitingEntry && _onHoverChanged) {
        bool gone = event->type() == QEvent::Leave;
        if (event->type() == QEvent::MouseMove) {
            const QPointF global = static_cast<QMouseEvent *>(event)->globalPosition();
            gone = !rect().contains(mapFromGlobal(global.toPoint()));
        }
        if (gone) {
            _awaitingEntry = false;
            watchPointer(false);
            _onHoverChanged(false);
        }
    }
    return PicLookFrostedChip::eventFilter(watched, event);
}
