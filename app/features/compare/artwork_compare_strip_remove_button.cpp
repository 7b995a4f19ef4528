/*
 * Builds the white "移除" button with a pixel font size. It takes keyboard focus only by tab, and
 * forwards each click to onTap when one is set.
 */
#include "features/compare/artwork_compare_strip_remove_button.h"

ArtworkCompareStripRemoveButton::ArtworkCompareStripRemoveButton(int fontSize, std::function<void()> onTap,
                                                                 QWidget *parent)
    : QPushButton(QStringLiteral("移除"), parent)
{
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    QFont font = this->font();
    font.setPixelSize(fontSize);
    font.setWeight(QFont::Medium);
    setFont(font);
    setStyleSheet(QStringLiteral("QPushButton { color: black; background: white; border: none; border-radius: 4px;"
                                 " padding: 1px 6px; }"));
    // The height follows the font: 12 px gives int(13.2) + 4 = 17 px.
    setFixedHeight(int(fontSize * 1.1) + 4);
    connect(this, &QPushButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}
