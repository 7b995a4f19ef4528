/*
 * Builds an add slot as a row: a grey square with its number over it, then a hint label. A
 * left-button release inside the slot calls onTap once.
 */
#include "features/compare/artwork_compare_strip_add_slot.h"

#include "features/compare/artwork_compare_square_cover.h"
#include "widgets/pressable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

ArtworkCompareStripAddSlot::ArtworkCompareStripAddSlot(int number, const ArtworkCompareStripMetrics &metrics,
                                                       std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), _onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("stripAdd_%1").arg(number));
    setAccessibleName(QStringLiteral("点击对比添加"));
    setCursor(Qt::PointingHandCursor);
    Pressable::attach(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The number label has no parent yet. The square cover takes it as its overlay and reparents
    // it, so it lies over the square and lets taps through.
    auto *digit = new QLabel(QString::number(number));
    digit->setObjectName(QStringLiteral("stripAddNumber"));
    digit->setAlignment(Qt::AlignCenter);
    QFont numberFont = digit->font();
    numberFont.setPixelSize(metrics.numberFontSize);
    digit->setFont(numberFont);
    digit->setStyleSheet(QStringLiteral("color: #bdbdbd; background: transparent;"));
    row->addWidget(new ArtworkCompareSquareCover(metrics.slotSize, std::nullopt, QColor(0x42, 0x42, 0x42), digit, this));
    auto *hint = new QLabel(QStringLiteral("点击对比添加"), this);
    QFont hintFont = hint->font();
    hintFont.setPixelSize(metrics.hintFontSize);
    hint->setFont(hintFont);
    hint->setStyleSheet(QStringLiteral("color: #9e9e9e; background: transparent;"));
    row->addWidget(hint);
    // Only the height is fixed, at the slot size; the width comes from the square plus the hint
    // text.
    setFixedHeight(metrics.slotSize);
}

void ArtworkCompareStripAddSlot::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must fall inside the slot, so moving off the slot before letting go cancels the
    // tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}

void ArtworkCompareStripAddSlot::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from reaching the parent, and this widget then receives the
    // matching release.
    event->accept();
}
