/*
 * Builds one slot of the compare strip as a row exactly slotSize tall. The row holds the square
 * cover, then a fixed-size column with the elided title and the remove button. Equal stretches
 * above and below keep that pair centred in the column. Both the slot and its button take object
 * names that end in the item's id text, so each can be found by name. The onRemove callback is
 * moved into the button, which calls it on a tap.
 */
#include "features/compare/artwork_compare_strip_selected_slot.h"

#include "features/compare/artwork_compare_square_cover.h"
#include "features/compare/artwork_compare_strip_remove_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

ArtworkCompareStripSelectedSlot::ArtworkCompareStripSelectedSlot(const ArtworkCompareItem &item,
                                                                 const ArtworkCompareStripMetrics &metrics,
                                                                 std::function<void()> onRemove, QWidget *parent)
    : QWidget(parent)
{
    // The id text keeps the names of slots for different items apart, as long as idText differs
    // between them.
    setObjectName(QStringLiteral("stripSlot_") + item.idText());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new ArtworkCompareSquareCover(metrics.slotSize, item.coverPath, QColor(0x42, 0x42, 0x42), nullptr,
                                                 this));

    auto *column = new QWidget(this);
    // The column is as tall as the cover, so the stretches split the height left over by the
    // title, the 4-pixel gap and the button.
    column->setFixedSize(metrics.titleWidth, metrics.slotSize);
    auto *lines = new QVBoxLayout(column);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    lines->addStretch(1);
    auto *title = new QLabel(column);
    title->setObjectName(QStringLiteral("stripSlotTitle"));
    // Plain text stops a title that contains markup from being shown as rich text.
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setPixelSize(metrics.titleFontSize);
    title->setFont(font);
    title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // Eliding uses metrics of the same font the label gets, so the cut fits titleWidth. A title
    // wider than titleWidth ends in an ellipsis; the accessible name below keeps the whole title.
    title->setText(QFontMetrics(font).elidedText(item.title, Qt::ElideRight, metrics.titleWidth));
    title->setAccessibleName(item.title);
    lines->addWidget(title);
    auto *remove = new ArtworkCompareStripRemoveButton(metrics.removeFontSize, std::move(onRemove), column);
    remove->setObjectName(QStringLiteral("stripRemove_") + item.idText());
    lines->addWidget(remove, 0, Qt::AlignLeft);
    lines->addStretch(1);
    row->addWidget(column);
    // The height is fixed to match the column, so the slot never grows past the cover's size in
    // the strip.
    setFixedHeight(metrics.slotSize);
}
