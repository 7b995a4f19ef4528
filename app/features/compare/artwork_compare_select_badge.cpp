/*
 * Paints the selection badge as an outlined circle, filled white with a check mark when selected
 * and a translucent dark fill otherwise. setSelected repaints only when the state really changes.
 */
#include "features/compare/artwork_compare_select_badge.h"

#include <QPainter>
#include <QPainterPath>

ArtworkCompareSelectBadge::ArtworkCompareSelectBadge(bool selected, QWidget *parent)
    : QWidget(parent), _selected(selected)
{
    setObjectName(QStringLiteral("artworkCompareSelectBadge"));
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ArtworkCompareSelectBadge::setSelected(bool selected)
{
    if (_selected == selected)
        return;
    _selected = selected;
    update();
}

void ArtworkCompareSelectBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half the 1.4 px pen width, so the stroke stays inside the widget and the
    // outline is not clipped at its edges.
    const QRectF circle = QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7);
    painter.setPen(QPen(Qt::white, 1.4));
    painter.setBrush(_selected ? QColor(Qt::white) : QColor(0, 0, 0, 89));
    painter.drawEllipse(circle);
    if (!_selected)
        return;
    // A 16 px check mark centred in the circle.
    const QPointF origin((width() - 16) / 2.0, (height() - 16) / 2.0);
    QPainterPath check;
    check.moveTo(origin + QPointF(3, 8.5));
    check.lineTo(origin + QPointF(6.5, 12));
    check.lineTo(origin + QPointF(13, 4.5));
    painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(check);
}
