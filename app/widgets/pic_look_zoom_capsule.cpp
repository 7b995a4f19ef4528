/*
 * A frosted chip 40 pixels wide lays out a counter label, a one-pixel divider and the zoom-in and
 * zoom-out buttons top to bottom, separated by 12-pixel spaces. Each button is a small local
 * widget: it draws itself with PicLookMagnifierPainter and runs its callback on a left release
 * inside its box. Pressable adds keyboard and accessibility use to each button. The capsule stores
 * current and total so that counterText can rebuild the label text.
 */
#include "widgets/pic_look_zoom_capsule.h"

#include "widgets/pic_look_magnifier_painter.h"
#include "widgets/pic_look_chrome_style.h"
#include "widgets/pressable.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A zoom button: the magnifier without a disc; a click anywhere in its box runs onTap.
class ZoomCircleButton final : public QWidget
{
public:
    ZoomCircleButton(bool zoomIn, const QString &tooltip, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent)
        , _painter(zoomIn)
        , _onTap(std::move(onTap))
    {
        setObjectName(zoomIn ? QStringLiteral("picLookZoomIn") : QStringLiteral("picLookZoomOut"));
        setFixedSize(int(PicLookMagnifierPainter::boxSide), int(PicLookMagnifierPainter::boxSide));
        setCursor(Qt::PointingHandCursor);
        setToolTip(tooltip);
        setAccessibleName(tooltip);
        // No activate callback is given, so Space or Enter sends a synthetic click at the centre.
        // That click reaches mouseReleaseEvent like a real one.
        Pressable::attach(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        _painter.paint(painter);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release outside the box cancels the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) {
            // Calling a local copy keeps the callable alive even if the call destroys this button
            // and its member.
            const auto onTap = _onTap;
            onTap();
        }
    }
    // The press is accepted so that it does not propagate to the capsule or the cluster behind it.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    PicLookMagnifierPainter _painter;
    std::function<void()> _onTap;
};

} // namespace

PicLookZoomCapsule::PicLookZoomCapsule(int current, int total, std::function<void()> onZoomIn,
                                       std::function<void()> onZoomOut, QWidget *parent)
    : PicLookFrostedChip(nullptr, Radii::all(20), PicLookChromeStyle::blurSigma, parent)
    , _current(current)
    , _total(total)
{
    setObjectName(QStringLiteral("PicLookZoomCapsule"));
    setFixedWidth(40);
    auto *column = new QVBoxLayout(this);
    // Horizontal margins of 2 leave 36 pixels of content width inside the 40.
    column->setContentsMargins(2, 16, 2, 16);
    column->setSpacing(0);

    _counter = new QLabel(this);
    _counter->setObjectName(QStringLiteral("picLookZoomCounter"));
    // Plain text keeps the counter from ever being read as rich text.
    _counter->setTextFormat(Qt::PlainText);
    _counter->setAlignment(Qt::AlignCenter);
    QFont f = _counter->font();
    f.setPixelSize(9);
    f.setWeight(QFont::Normal);
    _counter->setFont(f);
    _counter->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    column->addWidget(_counter);

    column->addSpacing(12);
    auto *divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("picLookZoomDivider"));
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 71);"));
    auto *dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(6, 0, 6, 0);
    dividerRow->addWidget(divider);
    column->addLayout(dividerRow);
    column->addSpacing(12);

    column->addWidget(new ZoomCircleButton(true, QStringLiteral("放大"), std::move(onZoomIn), this), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(new ZoomCircleButton(false, QStringLiteral("缩小"), std::move(onZoomOut), this), 0, Qt::AlignHCenter);
    // The label text is first set here, once the label exists.
    setCounter(current, total);
}

QString PicLookZoomCapsule::counterText() const
{
    // Values are shown as given, with no clamping: 3 and 12 read "3 / 12".
    return QString::number(_current) + QStringLiteral(" / ") + QString::number(_total);
}

void PicLookZoomCapsule::setCounter(int current, int total)
{
    _current = current;
    _total = total;
    _counter->setText(counterText());
}

void PicLookZoomCapsule::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The frosted backdrop is painted first, then the chrome tint is filled over the same rounded
    // path.
    paintFrosted(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(clipPath(), PicLookChromeStyle::chromeFill());
}
