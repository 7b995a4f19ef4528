/*
 * Shows one thumbnail per picture at a fixed pitch inside a horizontal scroll area, creating item
 * widgets only when they are needed. setItems replaces the list and rebuilds it. buildVisible runs
 * after every resize and scroll and creates any missing items around the view. Built items are
 * kept until the next setItems. One shared marker frame is placed over the current index. The
 * strip filters each item's mouse events to emit pressed and tapped with that item's index.
 * scrollToItem animates the scroll bar's value.
 */
#include "features/viewer/pic_look_thumb_strip.h"

#include "commons/ui/device_pixels.h"
#include "widgets/image_view.h"
#include "widgets/see_through_scroll.h"
#include "widgets/pressable.h"

#include <QFrame>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <algorithm>

namespace {

// With a pitch of 88 and a side of 72, each item has 8 px free on each side of its slot.
constexpr int kMargin = (PicLookThumbStrip::kPitch - PicLookThumbStrip::kItemSide) / 2;
// Strip thumbnails decode to twice their drawn size, for sharp pictures on dense screens.
constexpr int kDecodeSide = 2 * PicLookThumbStrip::kItemSide;

} // namespace

PicLookThumbStrip::PicLookThumbStrip(QWidget *parent)
    : QScrollArea(parent), _content(new QWidget), _marker(nullptr), _scroll(nullptr)
{
    setObjectName(QStringLiteral("picLookStrip"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content keeps the size setItems gives it (count times the pitch) and does not follow the
    // viewport.
    setWidgetResizable(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    horizontalScrollBar()->setObjectName(QStringLiteral("picLookStripScrollBar"));
    horizontalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:horizontal { height: %1px; background: transparent; margin: 0; }"
                       "QScrollBar::handle:horizontal { background: rgba(255, 255, 255, 51); border-radius: 6px;"
                       " min-width: 24px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { width: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
            .arg(kBarThickness));
    _content->setObjectName(QStringLiteral("picLookStripContent"));
    _content->setAttribute(Qt::WA_TranslucentBackground);
    setWidget(_content);
    SeeThroughScroll::clearFills(this);
    // The marker is a child of the content, so it scrolls with the items. It ignores the mouse, so
    // clicks reach the item beneath it.
    _marker = new QFrame(_content);
    _marker->setObjectName(QStringLiteral("picLookStripMarker"));
    _marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    _marker->setStyleSheet(QStringLiteral("#picLookStripMarker { border: 1px solid white; background: transparent; }"));
    _marker->hide();
    // Animating the bar's value moves the content through scrollContentsBy, so items are built as
    // the animation reaches them.
    _scroll = new QPropertyAnimation(horizontalScrollBar(), "value", this);
    _scroll->setDuration(kScrollMs);
    _scroll->setEasingCurve(QEasingCurve::InOutCubic);
}

void PicLookThumbStrip::setItems(const QList<std::optional<QString>> &pictures)
{
    // An identical list keeps the existing items and leaves the marker where it is.
    if (pictures == _pictures)
        return;
    _pictures = pictures;
    // deleteLater keeps the old items alive until control returns to the event loop.
    for (QWidget *item : std::as_const(_built))
        item->deleteLater();
    _built.clear();
    // For example, 12 pictures give a content area of 1056 x 72.
    _content->resize(int(_pictures.size()) * kPitch, kItemSide);
    buildVisible();
    placeMarker();
}

void PicLookThumbStrip::setCurrent(int index)
{
    if (index == _current)
        return;
    _current = index;
    placeMarker();
}

void PicLookThumbStrip::scrollToItem(int i)
{
    QScrollBar *bar = horizontalScrollBar();
    // The target puts item i's slot at the left edge, clamped to the bar's range. For example,
    // item 10 with a maximum of 600 scrolls to 600 instead of 880.
    const int target = std::clamp(i * kPitch, 0, bar->maximum());
    // Stopping first makes a new request start from the current position even if an earlier
    // animation is still running.
    _scroll->stop();
    _scroll->setStartValue(bar->value());
    _scroll->setEndValue(target);
    _scroll->start();
}

void PicLookThumbStrip::buildVisible()
{
    if (_pictures.isEmpty())
        return;
    const int left = horizontalScrollBar()->value();
    // The span never drops below one pitch, even while the viewport is still narrower.
    const int span = std::max(viewport()->width(), kPitch);
    // Items are built from one span before the left edge to two spans after it. For example, left
    // 880 and viewport 800 give first (80/88) = 0 and last 2480/88 = 28, capped at count - 1.
    const int first = std::max(0, (left - span) / kPitch);
    const int last = std::min(int(_pictures.size()) - 1, (left + 2 * span) / kPitch);
    for (int i = first; i <= last; ++i) {
        if (!_built.contains(i))
            _built.insert(i, makeItem(i));
    }
    // Each new item is stacked above the marker when it is created, so the marker is raised again
    // to stay on top.
    _marker->raise();
}

QString PicLookThumbStrip::positionName(int index, int count)
{
    return QStringLiteral("第 %1 张，共 %2 张").arg(index + 1).arg(count);
}

QWidget *PicLookThumbStrip::makeItem(int index)
{
    auto *item = new QWidget(_content);
    item->setObjectName(QStringLiteral("picLookStripItem"));
    item->setProperty("index", index);
    // The name uses count() at build time. Any new list rebuilds every item, so the name stays
    // correct.
    item->setAccessibleName(positionName(index, count()));
    item->setAutoFillBackground(true);
    QPalette palette = item->palette();
    palette.setColor(QPalette::Window, Qt::black);
    item->setPalette(palette);
    item->setGeometry(index * kPitch + kMargin, 0, kItemSide, kItemSide);
    // With no picture, the item stays a plain black box.
    if (const std::optional<QString> &picture = _pictures[index]) {
        auto *image = new ImageView(item);
        image->setAttribute(Qt::WA_TransparentForMouseEvents);
        image->setFit(ImageView::Fit::contain);
        image->setGeometry(item->rect());
        // Twice the item's logical side, or its device pixels on a denser screen.
        const int side = std::max(kDecodeSide, DevicePixels::cover(QSize(kItemSide, kItemSide), DevicePixels::ratioOf(this)).width());
        image->setSource(ImageSource::file(*picture, 1.0).resized(side, side));
    }
    // The strip's eventFilter turns this item's left press and release into pressed and tapped.
    item->installEventFilter(this);
    Pressable::attach(item);
    item->show();
    return item;
}

void PicLookThumbStrip::placeMarker()
{
    // Covers the initial -1 and an index left past the end of a shorter list.
    if (_current < 0 || _current >= _pictures.size()) {
        _marker->hide();
        return;
    }
    _marker->setGeometry(_current * kPitch + kMargin, 0, kItemSide, kItemSide);
    _marker->show();
    _marker->raise();
}

bool PicLookThumbStrip::eventFilter(QObject *watched, QEvent *event)
{
    // Only direct children of the content other than the marker are items. Their index property
    // says which one.
    const bool item = watched->isWidgetType() && watched->parent() == _content && watched != _marker;
    if (item && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Other buttons fall through to the default handling.
        if (mouse->button() != Qt::LeftButton)
            return QScrollArea::eventFilter(watched, event);
        const int index = watched->property("index").toInt();
        if (event->type() == QEvent::MouseButtonPress) {
            _pressedIndex = index;
            Q_EMIT pressed(index);
        } else {
            const bool inside = static_cast<QWidget *>(watched)->rect().contains(mouse->position().toPoint());
            // A tap needs the release on the same item as the press, and inside that item's
            // rectangle.
            if (_pressedIndex == index && inside)
                Q_EMIT tapped(index);
            _pressedIndex = -1;
        }
        // Left presses and releases on an item are consumed here, so the item never receives them.
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}

void PicLookThumbStrip::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // A larger viewport widens the range, so more items may be needed.
    buildVisible();
}

void PicLookThumbStrip::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    // Scrolling moves the range, so items coming into it are built here.
    buildVisible();
}
