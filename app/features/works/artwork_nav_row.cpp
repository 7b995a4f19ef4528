/*
 * A horizontal scroll row of caller-made widgets between two arrow buttons. setItems rebuilds a
 * fixed-size content widget inside a QScrollArea. Range and value changes of the scroll bar, and
 * resizes of the area seen by the event filter, all run syncArrowVisibility. That method shows or
 * hides both arrows together and signals only on a change. One property animation on the scroll
 * bar's value serves arrow taps, animateTo and scrollItemIntoView, and each new scroll stops the
 * one before.
 */
#include "features/works/artwork_nav_row.h"

#include "features/works/artwork_nav_arrow_button.h"
#include "widgets/see_through_scroll.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Space after each arrow slot: between the left arrow and the scroll area, and after the right
// arrow at the row's end.
constexpr int kSlotGap = 8;

// A thin white thumb at 20 % under the tabs; no track, no buttons.
const char *kScrollBarStyle = "QScrollBar:horizontal { height: 6px; background: transparent; margin: 0; }"
                              "QScrollBar::handle:horizontal { background: rgba(255,255,255,51); border-radius: 3px;"
                              " min-width: 24px; }"
                              "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
                              "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }";

} // namespace

ArtworkNavRow::ArtworkNavRow(int rowHeight, int itemGap, bool scrollBar, QWidget *parent)
    : QWidget(parent)
    , _rowHeight(rowHeight)
    , _itemGap(itemGap)
    , _area(new QScrollArea(this))
    , _content(new QWidget)
    , _contentLayout(new QHBoxLayout(_content))
    , _left(new ArtworkNavArrowButton(true, Qt::white, rowHeight, this))
    , _right(new ArtworkNavArrowButton(false, Qt::white, rowHeight, this))
    , _animation(new QPropertyAnimation(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (ArtworkNavArrowButton *arrow : {_left, _right}) {
        QSizePolicy policy = arrow->sizePolicy();
        // Keeping the size while hidden holds the 40-pixel slot in the layout, so showing the
        // arrows never shifts the scroll area or its items.
        policy.setRetainSizeWhenHidden(true);
        arrow->setSizePolicy(policy);
        arrow->hide();
    }
    row->addWidget(_left, 0, Qt::AlignTop);
    row->addSpacing(kSlotGap);
    row->addWidget(_area, 1);
    row->addWidget(_right, 0, Qt::AlignTop);
    row->addSpacing(kSlotGap);

    _contentLayout->setContentsMargins(0, 0, 0, 0);
    _contentLayout->setSpacing(0);
    // With SetFixedSize the content takes its layout's size hint, so adjustSize in setItems makes
    // it as wide as all items plus gaps. The scroll bar's maximum is that width less the
    // viewport's.
    _contentLayout->setSizeConstraint(QLayout::SetFixedSize);
    _content->setStyleSheet(QString());
    _content->setAttribute(Qt::WA_TranslucentBackground);
    _area->setWidget(_content);
    // Else the gaps between the items would keep the previous screen when the row was filled
    // before its screen was first shown.
    SeeThroughScroll::clearFills(_area);
    // Not resizable, so the content keeps its full width instead of being squeezed into the
    // viewport; that is what gives the row a scroll range.
    _area->setWidgetResizable(false);
    _area->setFrameShape(QFrame::NoFrame);
    _area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _area->setHorizontalScrollBarPolicy(scrollBar ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    _area->horizontalScrollBar()->setStyleSheet(QString::fromLatin1(kScrollBarStyle));
    _area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _area->setFixedHeight(rowHeight);
    // The filter re-checks the arrows on each resize of the area, alongside the range and value
    // signals below.
    _area->installEventFilter(this);
    setFixedHeight(rowHeight);

    // The animation moves the scroll bar's value, so the content scrolls the same way as a drag,
    // and valueChanged re-checks the arrows.
    _animation->setTargetObject(_area->horizontalScrollBar());
    _animation->setPropertyName("value");

    connect(_left, &QAbstractButton::clicked, this, [this] { scrollByArrow(-1); });
    connect(_right, &QAbstractButton::clicked, this, [this] { scrollByArrow(1); });
    connect(_area->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { syncArrowVisibility(); });
    connect(_area->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { syncArrowVisibility(); });
}

void ArtworkNavRow::setItems(const QList<QWidget *> &items)
{
    _animation->stop();
    // Old items are hidden and deleted later rather than now, so an item whose own handler called
    // setItems is not destroyed mid-call. QPointer skips any item already gone.
    for (const QPointer<QWidget> &old : _items) {
        if (old) {
            old->hide();
            old->deleteLater();
        }
    }
    _items.clear();
    // Removes the layout entries, both the widget items and the spacers; the widgets themselves
    // were dealt with above.
    while (QLayoutItem *item = _contentLayout->takeAt(0))
        delete item;
    for (QWidget *item : items) {
        _contentLayout->addWidget(item, 0, Qt::AlignTop);
        // The gap follows every item, including the last, so the content ends with one itemGap of
        // trailing space.
        _contentLayout->addSpacing(_itemGap);
        _items.append(item);
    }
    _content->adjustSize();
    syncArrowVisibility();
}

void ArtworkNavRow::setAccent(const QColor &color)
{
    _left->setColor(color);
    _right->setColor(color);
}

void ArtworkNavRow::setRowHeight(int rowHeight)
{
    // An unchanged height returns early and skips the resizes.
    if (rowHeight == _rowHeight)
        return;
    _rowHeight = rowHeight;
    _left->setRowHeight(rowHeight);
    _right->setRowHeight(rowHeight);
    _area->setFixedHeight(rowHeight);
    setFixedHeight(rowHeight);
}

QScrollBar *ArtworkNavRow::scrollBar() const { return _area->horizontalScrollBar(); }

bool ArtworkNavRow::syncArrowVisibility()
{
    // A range of one pixel still hides the arrows. Example: content 501 wide in a 500-pixel
    // viewport gives a maximum of 1, so the arrows stay hidden.
    const bool visible = scrollBar()->maximum() > 1;
    if (visible != _arrowsVisible) {
        _arrowsVisible = visible;
        _left->setVisible(visible);
        _right->setVisible(visible);
        Q_EMIT arrowsVisibleChanged(visible);
    }
    return _arrowsVisible;
}

void ArtworkNavRow::animateTo(int offset, int durationMs, bool easeOut)
{
    QScrollBar *bar = scrollBar();
    // Example: with a maximum of 1000, a tap at 950 aims at 1050 and is clamped to 1000, so the
    // animation never runs past the range.
    const int target = std::clamp(offset, bar->minimum(), bar->maximum());
    _animation->stop();
    _animation->setDuration(durationMs);
    _animation->setEasingCurve(easeOut ? QEasingCurve::OutCubic : QEasingCurve::InOutCubic);
    _animation->setStartValue(bar->value());
    _animation->setEndValue(target);
    _animation->start();
}

void ArtworkNavRow::scrollByArrow(int direction)
{
    QScrollBar *bar = scrollBar();
    // Successive taps add up from where the last one is heading.
    const int from = _animation->state() == QAbstractAnimation::Running ? _animation->endValue().toInt() : bar->value();
    animateTo(from + direction * kArrowStep, kArrowMs, false);
}

void ArtworkNavRow::scrollItemIntoView(int index, int durationMs, bool easeOut)
{
    if (index < 0 || index >= _items.size() || !_items[index])
        return;
    const QWidget *item = _items[index];
    // Example: an item at x 600 and 80 wide in a 400-pixel viewport gives 600 + 40 - 200 = 440.
    // Items near the start give negative offsets, which animateTo clamps to 0.
    const int centre = item->x() + item->width() / 2 - _area->viewport()->width() / 2;
    animateTo(centre, durationMs, easeOut);
}

bool ArtworkNavRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _area && event->type() == QEvent::Resize)
        syncArrowVisibility();
    return QWidget::eventFilter(watched, event);
}
