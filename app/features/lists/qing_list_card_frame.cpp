/*
 * One card widget that adopts a cover, an optional action button and any overlays as children. It
 * lays them out inside the box below a top margin on each resize. It paints the margin black, the
 * box in the background or accent colour, and the title cut to its row. Highlighting switches the
 * title and action colours and zooms a cover only when it is an ArtworkGridCover. Left-button
 * releases inside the box go to onTap, and entering or leaving the card is reported through
 * onHover.
 */
#include "features/lists/qing_list_card_frame.h"

#include "features/works/artwork_grid_cover.h"
#include "features/lists/qing_list_action_button.h"
#include "features/lists/qing_list_grid_style.h"
#include "widgets/pressable.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {

int coverHeightAt(int width, double coverW, double coverH)
{
    // Zero or negative sizes fall back to a square: a width of 200 for a 300 x 400 cover gives
    // aspect 0.75 and a height of 267.
    const double aspect = (coverH == 0 || coverW <= 0) ? 1.0 : coverW / coverH;
    return int(std::lround(width / (aspect > 0 ? aspect : 1.0)));
}

int rowHeightFor(const QFont &font, bool withAction)
{
    const int text = QFontMetrics(font).height();
    const int action = withAction ? QingListActionButton::sideOf(QingListActionIconKind::Qrcode) : 0;
    // The row is sized for the 24 px QR side whatever the action's kind: a font height of 17 with
    // an action gives 24 + 20 = 44.
    return std::max(text, action) + 2 * QingListCardFrame::kTitlePadding;
}

} // namespace

QingListCardFrame::QingListCardFrame(bool highlighted, const Look &look, QWidget *cover, QString title,
                                     QingListActionButton *action, QList<Overlay> overlays, std::function<void()> onTap,
                                     std::function<void(bool)> onHover, QWidget *parent)
    : QWidget(parent), _highlighted(highlighted), _look(look), _cover(cover), _title(std::move(title)), _action(action),
      _overlays(std::move(overlays)), _onTap(std::move(onTap)), _onHover(std::move(onHover))
{
    setObjectName(QStringLiteral("qingListCard"));
    setAccessibleName(_title);
    setCursor(Qt::PointingHandCursor);
    Pressable::attach(this);
    // The card paints every pixel (its top margin in the page's black), so the page beneath
    // does not fill the cards' area again on each repaint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Reparenting makes the frame the owner, so the cover is deleted with the card.
    _cover->setParent(this);
    // The card takes the taps on its cover.
    _cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (_action)
        _action->setParent(this);
    for (const Overlay &overlay : _overlays) {
        overlay.widget->setParent(this);
        // Raised in list order, so each overlay lies above the cover, the action and the overlays
        // before it.
        overlay.widget->raise();
    }
    _titleRowHeight = rowHeightFor(_look.titleFont, _action != nullptr);
    // Called with the unchanged value, so this only sets the action's colour; the zoom is set on
    // the next line without animation.
    setHighlighted(highlighted);
    applyZoom(false);
}

int QingListCardFrame::heightFor(int width, double coverW, double coverH, const QFont &titleFont, bool withAction)
{
    // For example, margin m, cover 267 and title row 44 give m + 311.
    return QingListGridStyle::cardMargin() + coverHeightAt(width, coverW, coverH) + rowHeightFor(titleFont, withAction);
}

void QingListCardFrame::setHighlighted(bool highlighted)
{
    const bool changed = highlighted != _highlighted;
    _highlighted = highlighted;
    // Set on every call; setColor skips the repaint when the colour is already the same.
    if (_action)
        _action->setColor(_highlighted ? Qt::black : Qt::white);
    if (changed) {
        applyZoom(_look.animate);
        update();
    }
}

void QingListCardFrame::setAnimate(bool animate)
{
    _look.animate = animate;
    // Applied at once without animation: turning animation off while highlighted drops the cover
    // back to scale 1.
    applyZoom(false);
}

QColor QingListCardFrame::titleColor() const { return _highlighted ? Qt::black : Qt::white; }

void QingListCardFrame::applyZoom(bool animate)
{
    // Other covers, such as an empty one, fail the cast and never zoom.
    if (auto *grid = qobject_cast<ArtworkGridCover *>(_cover))
        grid->setScale(_highlighted && _look.animate ? kHoverScale : 1.0, animate && _look.animate);
}

int QingListCardFrame::titleRowHeight() const { return _titleRowHeight; }

QRect QingListCardFrame::boxRect() const
{
    return rect().adjusted(0, QingListGridStyle::cardMargin(), 0, 0);
}

void QingListCardFrame::layOut()
{
    const QRect box = boxRect();
    // A cover without height-for-width is laid out square.
    const int coverH = _cover->hasHeightForWidth() ? _cover->heightForWidth(box.width()) : box.width();
    _cover->setGeometry(box.x(), box.y(), box.width(), coverH);
    if (_action) {
        const int side = _action->width();
        const int rowTop = box.y() + coverH;
        // For example, box right 199, side 24, padding 10 and row 44 give x = 166 and a vertical
        // offset of 10 into the row.
        _action->move(box.right() + 1 - kTitlePadding - side, rowTop + (titleRowHeight() - side) / 2);
    }
    for (const Overlay &overlay : _overlays) {
        if (!overlay.widget)
            continue;
        if (!overlay.alignment) {
            overlay.widget->setGeometry(box);
            continue;
        }
        const QSize size = overlay.widget->size().isEmpty() ? overlay.widget->sizeHint() : overlay.widget->size();
        int x = box.left() + overlay.margin;
        int y = box.top() + overlay.margin;
        // QRect's right and bottom are inclusive, hence the + 1 when aligning to the far edge.
        if (overlay.alignment & Qt::AlignRight)
            x = box.right() + 1 - overlay.margin - size.width();
        if (overlay.alignment & Qt::AlignBottom)
            y = box.bottom() + 1 - overlay.margin - size.height();
        overlay.widget->setGeometry(x, y, size.width(), size.height());
    }
}

QRect QingListCardFrame::titleRect() const
{
    const QRect box = boxRect();
    // The row starts under the cover's current geometry, so it is right only after layOut has run.
    const int rowTop = _cover->geometry().bottom() + 1;
    const int right = _action ? _action->x() - kTitlePadding : box.right() + 1 - kTitlePadding;
    // Clamped so a narrow card, or an action near the left edge, gives an empty title rather than
    // a negative width.
    return QRect(box.left() + kTitlePadding, rowTop, std::max(0, right - box.left() - kTitlePadding), titleRowHeight());
}

void QingListCardFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect box = boxRect();
    // With WA_OpaquePaintEvent every pixel must be painted here, including the margin strip above
    // the box.
    painter.fillRect(QRect(0, 0, width(), box.top()), Qt::black);
    painter.fillRect(box, _highlighted ? _look.accent : QColor::fromRgba(kBackground));
    const QRect row = titleRect();
    // The elided text is remade only when the row width changes, so a repaint does not measure the
    // title again.
    if (row.width() != _shownWidth) {
        _shownWidth = row.width();
        _shownTitle = QFontMetrics(_look.titleFont).elidedText(_title, Qt::ElideRight, row.width());
    }
    painter.setFont(_look.titleFont);
    painter.setPen(titleColor());
    painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, _shownTitle);
}

void QingListCardFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void QingListCardFrame::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (_onHover)
        _onHover(true);
}

void QingListCardFrame::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (_onHover)
        _onHover(false);
}

// Accepting the press makes the release come to this card instead of its parent.
void QingListCardFrame::mousePressEvent(QMouseEvent *event) { event->accept(); }

void QingListCardFrame::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // A release in the top margin or after dragging out of the box is not a tap.
    if (event->button() == Qt::LeftButton && boxRect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}
