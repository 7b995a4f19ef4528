/*
 * Builds the selection bar as one horizontal row: the count label, a stretch, then the cancel and
 * start buttons. setCount is the one place the count changes. It rewrites the label, enables or
 * disables the start button and sets its opacity. The constructor calls it once so the first state
 * matches count.
 */
#include "features/compare/artwork_compare_select_bar.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

ArtworkCompareSelectBar::ArtworkCompareSelectBar(int count, std::function<void()> onCancel,
                                                 std::function<void()> onStart, QWidget *parent)
    : QWidget(parent), _label(new QLabel(this)), _cancel(new QPushButton(QStringLiteral("取消"), this)),
      _start(new QPushButton(QStringLiteral("开始对比"), this))
{
    setObjectName(QStringLiteral("artworkCompareSelectBar"));
    _label->setObjectName(QStringLiteral("compareSelectCount"));
    _label->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
    _cancel->setObjectName(QStringLiteral("compareSelectCancel"));
    _start->setObjectName(QStringLiteral("compareSelectStart"));
    styleButton(_cancel, false);
    styleButton(_start, true);
    // setCount casts the start button's graphics effect to QGraphicsOpacityEffect, so this effect
    // must be set before the first setCount call.
    _start->setGraphicsEffect(new QGraphicsOpacityEffect(_start));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 10, 24, 10);
    row->addWidget(_label);
    row->addStretch(1);
    row->addWidget(_cancel);
    row->addSpacing(12);
    row->addWidget(_start);

    // Each lambda tests its callback first, so an empty std::function is simply ignored.
    connect(_cancel, &QPushButton::clicked, this, [onCancel] {
        if (onCancel)
            onCancel();
    });
    // startEnabled is checked again at click time, on top of the button's disabled state.
    connect(_start, &QPushButton::clicked, this, [this, onStart] {
        if (startEnabled() && onStart)
            onStart();
    });
    setCount(count);
}

void ArtworkCompareSelectBar::styleButton(QPushButton *button, bool primary)
{
    QFont font = button->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    // The accessible name is copied from the button's current text, so styleButton must run after
    // the text is set.
    button->setAccessibleName(button->text());
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(font);
    button->setStyleSheet(primary ? QStringLiteral("QPushButton { color: black; background: white; border: 1px solid "
                                                   "white; border-radius: 4px; padding: 6px 16px; }")
                                  : QStringLiteral("QPushButton { color: white; background: transparent; border: 1px "
                                                   "solid white; border-radius: 4px; padding: 6px 16px; }"));
}

void ArtworkCompareSelectBar::setCount(int count)
{
    _count = count;
    _label->setText(QStringLiteral("已选 %1/3").arg(count));
    _start->setEnabled(startEnabled());
    // A count of 0 or 1 draws the start button at 0.4 opacity; 2 or 3 draw it fully opaque.
    static_cast<QGraphicsOpacityEffect *>(_start->graphicsEffect())->setOpacity(startEnabled() ? 1.0 : 0.4);
}

QString ArtworkCompareSelectBar::label() const
{
    return _label->text();
}

bool ArtworkCompareSelectBar::startEnabled() const
{
    // Only 2 and 3 enable start; 0, 1 and any count above 3 do not.
    return _count >= 2 && _count <= 3;
}
