/*
 * Builds the strip from two children. One is a fixed-width tab drawn as a dark, left-rounded shape
 * with a chevron. The other is a bar holding a scroll area with the slot row. rebuild refreshes
 * everything: it reads the size preset again, replaces the slot row, shows or hides the bar by
 * _expanded and calls place, which sizes the strip itself. A selection change, a tab toggle and a
 * resize that switches the preset all end in rebuild. Tab and bar paint and handle taps through
 * eventFilter.
 */
#include "features/compare/artwork_compare_strip.h"

#include "features/compare/artwork_compare_strip_add_slot.h"
#include "features/compare/artwork_compare_strip_arrow_painter.h"
#include "features/compare/artwork_compare_strip_selected_slot.h"
#include "widgets/pic_look_chrome_style.h"
#include "widgets/pressable.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>

namespace {

constexpr int kMaxSlots = 3;
// The bar starts 15 px in, under the 16 px tab; place raises the tab so it stays on top.
constexpr int kBarOffset = 15;
constexpr double kTabRadius = 6;
constexpr QSize kChevron(7, 9);
const QColor kDark(0x26, 0x26, 0x26);

// The tab's and the bar's shape: rounded on the left, square on the right.
QPainterPath leftRounded(const QRectF &box)
{
    QPainterPath path;
    path.moveTo(box.right(), box.top());
    path.lineTo(box.left() + kTabRadius, box.top());
    path.arcTo(QRectF(box.left(), box.top(), 2 * kTabRadius, 2 * kTabRadius), 90, 90);
    path.lineTo(box.left(), box.bottom() - kTabRadius);
    path.arcTo(QRectF(box.left(), box.bottom() - 2 * kTabRadius, 2 * kTabRadius, 2 * kTabRadius), 180, 90);
    path.lineTo(box.right(), box.bottom());
    path.closeSubpath();
    return path;
}

} // namespace

ArtworkCompareStrip::ArtworkCompareStrip(QList<ArtworkCompareItem> selected,
                                         std::function<void(const ArtworkCompareItem &)> onRemove,
                                         std::function<void()> onAdd, QWidget *parent)
    : QWidget(parent), _selected(std::move(selected)), _onRemove(std::move(onRemove)), _onAdd(std::move(onAdd)),
      _metrics(ArtworkCompareStripMetrics::large()), _tab(new QWidget(this)), _bar(new QWidget(this)),
      _scroll(new QScrollArea(_bar))
{
    setObjectName(QStringLiteral("artworkCompareStrip"));
    _tab->setObjectName(QStringLiteral("stripToggle"));
    _tab->setAccessibleName(QStringLiteral("展开或收起"));
    _tab->setCursor(Qt::PointingHandCursor);
    _tab->installEventFilter(this);
    Pressable::attach(_tab);
    _bar->setObjectName(QStringLiteral("stripBar"));
    _bar->installEventFilter(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    _scroll->viewport()->setAutoFillBackground(false);
    rebuild();
}

void ArtworkCompareStrip::setSelected(const QList<ArtworkCompareItem> &selected)
{
    _selected = selected;
    rebuild();
}

void ArtworkCompareStrip::_toggle()
{
    _expanded = !_expanded;
    rebuild();
}

void ArtworkCompareStrip::rebuild()
{
    _metrics = ArtworkCompareStripMetrics::of(this);
    // The tap that asked for this rebuild may still be running in one of the old slots.
    if (QWidget *old = _scroll->takeWidget()) {
        // Hiding removes the old row from view at once, while deleteLater keeps the object alive
        // until control returns to the event loop.
        old->hide();
        old->deleteLater();
    }
    _slots = new QWidget;
    _slots->setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(_slots);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(_metrics.slotGap);
    for (const ArtworkCompareItem &item : std::as_const(_selected)) {
        // Each slot's lambda copies the item, so the remove callback still names its work after
        // _selected has changed.
        row->addWidget(new ArtworkCompareStripSelectedSlot(item, _metrics, [this, item] {
            if (_onRemove)
                _onRemove(item);
        }));
    }
    // Add slots take the numbers after the selected ones, up to three. With one work selected,
    // slots 2 and 3 are added; with three, none are.
    for (int number = int(_selected.size()) + 1; number <= kMaxSlots; ++number)
        row->addWidget(new ArtworkCompareStripAddSlot(number, _metrics, [this] {
            if (_onAdd)
                _onAdd();
        }));
    // The row is fixed at its size hint, so the scroll area scrolls it instead of squeezing it.
    _slots->setFixedSize(_slots->sizeHint());
    _scroll->setWidget(_slots);
    _bar->setVisible(_expanded);
    _tab->update();
    place();
}

void ArtworkCompareStrip::place()
{
    const int height = _metrics.barHeight();
    const QMargins &pad = _metrics.barPadding;
    // The bar is at most 72 % of the screen width, rounded down: 720 px on a 1000 px wide screen.
    // Past that width the slots scroll.
    const int widest = int(std::floor(0.72 * PicLookChromeStyle::screenSize(this).width()));
    const int barWidth = std::min(_slots->width() + pad.left() + pad.right(), widest);
    // Collapsed, the strip is only as wide as the tab. Expanded with the large preset and a 400 px
    // slot row, the bar is 400 + 12 + 14 = 426 px and the strip 441 px.
    const int width = _expanded ? kBarOffset + barWidth : kTabWidth;
    setFixedSize(width, height);
    _tab->setGeometry(0, 0, kTabWidth, height);
    _bar->setGeometry(kBarOffset, 0, barWidth, height);
    // The scroll area sits inside the bar's padding and is exactly one slot high.
    _scroll->setGeometry(pad.left(), pad.top(), barWidth - pad.left() - pad.right(), _metrics.slotSize);
    _tab->raise();
}

void ArtworkCompareStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The window's size decides the preset and the widest bar.
    const ArtworkCompareStripMetrics now = ArtworkCompareStripMetrics::of(this);
    // Only a change of preset rebuilds. Other resizes do nothing here, including the ones caused
    // by place's own setFixedSize.
    if (now.slotSize != _metrics.slotSize)
        rebuild();
}

bool ArtworkCompareStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _tab || watched == _bar) {
        // Tab and bar paint the same dark left-rounded shape; returning true skips their default
        // painting.
        if (event->type() == QEvent::Paint) {
            auto *widget = static_cast<QWidget *>(watched);
            QPainter painter(widget);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(leftRounded(QRectF(widget->rect())), kDark);
            if (watched == _tab) {
                const QRectF chevron(QPointF((kTabWidth - kChevron.width()) / 2.0,
                                             (widget->height() - kChevron.height()) / 2.0),
                                     QSizeF(kChevron));
                ArtworkCompareStripArrowPainter(_expanded).paint(painter, chevron);
            }
            return true;
        }
        // The press is consumed here; the toggle happens only on the left-button release.
        if (watched == _tab && event->type() == QEvent::MouseButtonPress)
            return true;
        if (watched == _tab && event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            _toggle();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
