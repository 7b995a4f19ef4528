/*
 * Draws the bar's title block at a fixed height taken from blockHeight. titleRect places the main
 * title's line box inside that height. paintEvent keeps what drawTitles drew in a pixmap sized in
 * device pixels and redraws it only when it is marked stale or no longer matches the size or pixel
 * ratio. setStyle and a font change mark it stale, and setStyle also fixes the height again.
 */
#include "widgets/header_title_block.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QEvent>
#include <cmath>

namespace {
// The English text's top is kEnglishTopSpace minus kEnglishLift, which is 0 here, while the
// title's free space is measured below kEnglishTopSpace.
constexpr double kEnglishTopSpace = 5;
constexpr double kEnglishLift = 5;
constexpr double kTitleAlignment = 0.55; // -1 top … 1 bottom
} // namespace

HeaderTitleBlock::HeaderTitleBlock(const QString &title, const QString &englishTitle, Style style, QWidget *parent)
    : QWidget(parent)
    , _title(title.trimmed())
    , _englishTitle(englishTitle.trimmed())
    , _style(std::move(style))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The block takes no clicks, so a press on it goes to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(_title);
    // The height is fixed from the style's sizes rather than given by a layout. With the defaults
    // and an English title it is 26 + 0.72 × 24 + 5 = 48.28, which rounds up to 49; without one it
    // is 1.2 × 24 = 28.8, which rounds up to 29.
    setFixedHeight(int(std::ceil(blockHeight())));
}

void HeaderTitleBlock::setStyle(Style style)
{
    _style = std::move(style);
    // A new style can change colour or fonts without changing the size, so the size check in
    // paintEvent alone would keep the old drawing.
    _drawnStale = true;
    setFixedHeight(int(std::ceil(blockHeight())));
    updateGeometry();
    update();
}

double HeaderTitleBlock::blockHeight() const
{
    if (hasEnglishTitle())
        return _style.englishFontSize + 0.72 * _style.titleFontSize + 5;
    return 1.2 * _style.titleFontSize;
}

static QFont makeFont(const QFont &base, const std::optional<QString> &family, double size, int weight)
{
    QFont f = base;
    if (family)
        f.setFamily(*family);
    // The size is rounded to whole pixels and kept at least 1, so a zero or negative style size
    // still gives a usable font.
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(QFont::Weight(weight));
    // The widget's font is the base, so an underline it carries is removed here.
    f.setUnderline(false);
    return f;
}

QFont HeaderTitleBlock::titleFont() const
{
    return makeFont(font(), _style.fontFamily, _style.titleFontSize, _style.titleWeight);
}

QFont HeaderTitleBlock::englishFont() const
{
    return makeFont(font(), _style.fontFamily, _style.englishFontSize, _style.englishWeight);
}

QSize HeaderTitleBlock::sizeHint() const { return {200, int(std::ceil(blockHeight()))}; }

QRectF HeaderTitleBlock::titleRect() const
{
    const double lineHeight = _style.titleFontSize; // line height 1.0
    const double top = hasEnglishTitle() ? kEnglishTopSpace : 0;
    const double free = std::max(0.0, height() - top - lineHeight);
    const double y = hasEnglishTitle() ? top + free * (1 + kTitleAlignment) / 2 : free / 2;
    return {0, y, double(width()), lineHeight};
}

void HeaderTitleBlock::changeEvent(QEvent *event)
{
    // Both fonts start from the widget's font, so a change to it invalidates the cached drawing.
    if (event->type() == QEvent::FontChange)
        _drawnStale = true;
    QWidget::changeEvent(event);
}

void HeaderTitleBlock::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty())
        return;
    // The cache is also redrawn when the window moves to a screen with another pixel ratio,
    // because the size in device pixels or the ratio then differs.
    if (_drawnStale || _drawn.size() != pixels || !qFuzzyCompare(_drawn.devicePixelRatio(), ratio)) {
        _drawn = QPixmap(pixels);
        _drawn.setDevicePixelRatio(ratio);
        _drawn.fill(Qt::transparent);
        QPainter cache(&_drawn);
        drawTitles(cache);
        _drawnStale = false;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, _drawn);
}

void HeaderTitleBlock::drawTitles(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (hasEnglishTitle()) {
        const QFont f = englishFont();
        const QFontMetricsF metrics(f);
        const QString text = _englishTitle.toUpper();
        const double textWidth = metrics.horizontalAdvance(text);
        const double top = kEnglishTopSpace - kEnglishLift;
        QPainterPath path;
        // The text is centred by its measured advance and placed on a baseline one ascent below
        // top. It is drawn as a path so that it can be filled with the gradient.
        path.addText(QPointF((width() - textWidth) / 2, top + metrics.ascent()), f, text);
        QLinearGradient fade(0, top, 0, top + metrics.height());
        QColor from = _style.color, to = _style.color;
        // The gradient runs down over one line height, from 30% to 3% of the colour's own alpha.
        from.setAlphaF(0.30 * _style.color.alphaF());
        to.setAlphaF(0.03 * _style.color.alphaF());
        fade.setColorAt(0, from);
        fade.setColorAt(1, to);
        painter.fillPath(path, fade);
    }
    const QFont f = titleFont();
    painter.setFont(f);
    painter.setPen(_style.color);
    const QRectF box = titleRect();
    // A title longer than the block is cut with an ellipsis on one line rather than wrapped.
    const QString shown = QFontMetricsF(f).elidedText(_title, Qt::ElideRight, box.width());
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}
