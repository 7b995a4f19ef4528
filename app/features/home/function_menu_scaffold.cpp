/*
 * Lays out a page, a dimming scrim and a RightBar panel from one controller value _c in 0..1,
 * driven by a linear QVariantAnimation. value() bends _c with an ease-out curve while opening and
 * an ease-in curve while closing. layOut() shifts the page and the panel by panelWidth times that
 * value and sets the scrim's alpha to half of it. setOpen() calls runTowards(), which can reverse
 * a running movement. Each animation step passes through setControllerValue(), which creates the
 * panel when it is first needed; a closing movement that ends at 0 deletes it.
 */
#include "features/home/function_menu_scaffold.h"

#include "features/home/right_bar.h"

#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

namespace {

// Ease-out cubic: c = 0.5 gives 1 - 0.125 = 0.875, so an opening moves fast at first.
double easeOutCubic(double c) { return 1 - std::pow(1 - c, 3); }
// Ease-in cubic: c = 0.5 gives 0.125, so a closing starts slowly.
double easeInCubic(double c) { return c * c * c; }

// Dims the page; never takes pointer input.
class Scrim final : public QWidget
{
public:
    explicit Scrim(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("functionMenuScrim"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    double opacity = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // At zero nothing is painted, so the page shows unchanged.
        if (opacity <= 0)
            return;
        QPainter painter(this);
        QColor black(Qt::black);
        black.setAlphaF(opacity);
        painter.fillRect(rect(), black);
    }
};

} // namespace

FunctionMenuScaffold::FunctionMenuScaffold(bool isOpen, QWidget *page, std::function<void(bool)> onMenuShowChange,
                                           std::function<void()> onOpenSettings, QWidget *parent)
    : QWidget(parent)
    , _isOpen(isOpen)
    , _page(page)
    , _scrim(new Scrim(this))
    , _onMenuShowChange(std::move(onMenuShowChange))
    , _onOpenSettings(std::move(onOpenSettings))
    , _animation(new QVariantAnimation(this))
    , _c(isOpen ? 1.0 : 0.0)
{
    setObjectName(QStringLiteral("FunctionMenuScaffold"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    _page->setParent(this);
    // The page lies at the bottom and the scrim above it; layOut() raises the panel over both.
    _page->lower();
    _scrim->raise();
    _animation->setEasingCurve(QEasingCurve::Linear);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setControllerValue(v.toDouble()); });
    connect(_animation, &QVariantAnimation::finished, this, &FunctionMenuScaffold::onMovementEnded);
    // Lays out the first frame; when isOpen is true this also creates the panel at once.
    setControllerValue(_c);
}

FunctionMenuScaffold::~FunctionMenuScaffold() { _animation->stop(); }

RightBar *FunctionMenuScaffold::rightBar() const { return _panel; }

double FunctionMenuScaffold::value() const { return _forward ? easeOutCubic(_c) : easeInCubic(_c); }

void FunctionMenuScaffold::setOpen(bool isOpen)
{
    // A repeated state would restart the movement from where it stands, so it is ignored.
    if (isOpen == _isOpen)
        return;
    _isOpen = isOpen;
    runTowards(isOpen ? 1.0 : 0.0);
}

// Turns the movement around where it stands: the controller is moved to the point of the new
// direction's curve that shows the same position, so the page and the panel do not jump.
void FunctionMenuScaffold::runTowards(double target)
{
    const double v = value();
    _animation->stop();
    _forward = target > 0.5;
    // For example, reversing an opening at c = 0.5 gives v = 0.875; closing uses cbrt(0.875) ≈
    // 0.956, which shows the same position.
    _c = _forward ? 1 - std::cbrt(1 - v) : std::cbrt(v);
    const double distance = std::abs(target - _c);
    _animation->setStartValue(_c);
    _animation->setEndValue(target);
    // Scales the duration by the remaining distance, so 0.956 gives about 287 ms. The 1 ms floor
    // still lets a zero-length run start and emit finished.
    _animation->setDuration(std::max(1, int(std::lround(durationMs * distance))));
    setControllerValue(_c);
    _animation->start();
}

void FunctionMenuScaffold::setControllerValue(double c)
{
    _c = std::clamp(c, 0.0, 1.0);
    // The panel must exist whenever the menu is flagged open or has not fully closed.
    const bool showOverlay = _isOpen || _c > 0;
    if (showOverlay && !_panel) {
        // A new panel each time it appears: its state (hover, grace time) starts afresh.
        _panel = new RightBar([this](bool show) {
            if (_onMenuShowChange)
                _onMenuShowChange(show);
        }, _onOpenSettings, this);
        _panel->show();
    }
    layOut();
}

void FunctionMenuScaffold::onMovementEnded()
{
    // Only a closing movement that comes to rest at 0 drops the panel; a finished opening keeps
    // it.
    if (!_isOpen && _c <= 0 && _panel) {
        _panel->hide();
        _panel->deleteLater();
        _panel = nullptr;
    }
}

void FunctionMenuScaffold::layOut()
{
    const double v = value();
    // For example, v = 0.5 moves the page 120 px to the left.
    const int shift = int(std::lround(panelWidth * v));
    _page->setGeometry(-shift, 0, width(), height());
    _scrim->setGeometry(_page->geometry());
    static_cast<Scrim *>(_scrim)->opacity = 0.5 * v;
    _scrim->update();
    if (_panel) {
        // At v = 1 the panel starts at x = 0; at v = 0 it starts 240 px to the right.
        _panel->setGeometry(int(std::lround(panelWidth * (1 - v))), 0, width(), height());
        // At rest closed (or on the very first frame of an opening) the page keeps the clicks.
        _panel->setAttribute(Qt::WA_TransparentForMouseEvents, v <= 0);
        _panel->raise();
    }
}

void FunctionMenuScaffold::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void FunctionMenuScaffold::paintEvent(QPaintEvent *)
{
    // Black fills the strip on the right that the shifted page leaves uncovered;
    // WA_OpaquePaintEvent relies on this paint covering every pixel.
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}
