/*
 * Paints the title in white on one line, cut with an ellipsis to a width tied to the screen. It
 * leaves a left space of 3 % of the screen width and a fixed right space. sizeHint reports exactly
 * that size, or zero for an empty title.
 */
#include "features/viewer/pic_look_work_title.h"

#include "widgets/pic_look_chrome_style.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

PicLookWorkTitle::PicLookWorkTitle(const QString &title, QWidget *parent)
    : QWidget(parent)
    , _title(title)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(title);
    // Maximum lets the layout shrink the title below its hint but never stretch it wider.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
}

QFont PicLookWorkTitle::titleFont() const
{
    QFont f = font();
    f.setPixelSize(16);
    f.setWeight(QFont::Medium);
    return f;
}

double PicLookWorkTitle::leftSpace() const { return 0.03 * PicLookChromeStyle::screenSize(this).width(); }

double PicLookWorkTitle::maxTextWidth() const { return 0.24 * PicLookChromeStyle::screenSize(this).width(); }

QString PicLookWorkTitle::shownText() const
{
    return QFontMetricsF(titleFont()).elidedText(_title, Qt::ElideRight, maxTextWidth());
}

QSize PicLookWorkTitle::sizeHint() const
{
    if (_title.isEmpty())
        return {0, 0};
    const QFontMetricsF metrics(titleFont());
    const double text = std::min(metrics.horizontalAdvance(shownText()), maxTextWidth());
    // For example, on a 1000 px wide screen the space left is 30 and the text width at most 240,
    // so the width is at most ceil(30 + 240 + 12) = 282. The height is always ceil(19.2) = 20.
    return {int(std::ceil(leftSpace() + text + rightSpace)), int(std::ceil(1.2 * 16))};
}

void PicLookWorkTitle::paintEvent(QPaintEvent *)
{
    if (_title.isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(titleFont());
    painter.setPen(Qt::white);
    const QRectF box(leftSpace(), 0, std::min(maxTextWidth(), width() - leftSpace() - rightSpace), height());
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}
