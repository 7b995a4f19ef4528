/*
 * Builds one grid card from a JSON item. The constructor makes the cover with artworkGridCover and
 * either hands it to a compare layer or parents it directly, and _coverBox points at whichever of
 * the two gets placed. The static heightFor and coverSizeFor let the grid size its cells before
 * any card exists, using the same aspect rule that resizeEvent applies. The hover fill and zoom
 * follow setHovered from the screen, while enter, leave and release only report through the
 * callbacks.
 */
#include "features/works/artwork_work_card.h"

#include "features/works/artwork_cover_helpers.h"
#include "features/works/artwork_grid_cover.h"
#include "features/compare/artwork_compare_cover_layer.h"
#include "features/talk/talk_events.h"
#include "widgets/pressable.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {

// Width over height, falling back to 1 for a zero height or a NaN, infinite or non-positive ratio,
// so a cover height is never divided by zero and never comes out negative.
double aspectOf(double w, double h)
{
    const double aspect = h == 0 ? 1.0 : w / h;
    return std::isfinite(aspect) && aspect > 0 ? aspect : 1.0;
}

} // namespace

ArtworkWorkCard::ArtworkWorkCard(Json item, std::optional<ImageSource> cover, const Look &look, bool compareLayer,
                                 std::function<void(const Json &)> onHover, std::function<void(const Json &)> onTap,
                                 QWidget *parent)
    : QWidget(parent)
    , _item(std::move(item))
    , _coverSource(std::move(cover))
    , _look(look)
    , _onHover(std::move(onHover))
    , _onTap(std::move(onTap))
    , _cover(artworkGridCover(_coverSource, look.coverW, look.coverH, 1.0, false))
{
    setObjectName(compareLayer ? QStringLiteral("artworkWorkCard") : QStringLiteral("artworkCateCard"));
    // With no title, the accessible name falls back to a fixed label.
    setAccessibleName(title().isEmpty() ? QStringLiteral("作品") : title());
    setCursor(Qt::PointingHandCursor);
    Pressable::attach(this);
    // The compare layer is given the cover and becomes the placed box; without it, the cover
    // itself is placed.
    if (compareLayer) {
        _layer = new ArtworkCompareCoverLayer(false, false, _cover, this);
        _coverBox = _layer;
    } else {
        _cover->setParent(this);
        _coverBox = _cover;
    }
}

int ArtworkWorkCard::heightFor(int width, const Look &look)
{
    // For example, width 300 with a 450×270 cover gives aspect 1.667 and a 180-pixel cover; a
    // shown title adds 30 for its two gaps plus the font's line height.
    int height = look.topSpacing + int(std::lround(width / aspectOf(look.coverW, look.coverH)));
    if (look.showTitle)
        height += 2 * kTitleGap + QFontMetrics(look.titleFont).height();
    return height;
}

QSize ArtworkWorkCard::coverSizeFor(int width, const Look &look)
{
    return QSize(width, int(std::lround(width / aspectOf(look.coverW, look.coverH))));
}

Json ArtworkWorkCard::id() const
{
    return _item.is_object() && _item.contains("id") ? _item["id"] : Json();
}

QString ArtworkWorkCard::title() const
{
    return TalkEvents::titleOf(_item.is_object() && _item.contains("title") ? _item["title"] : Json());
}

void ArtworkWorkCard::setHovered(bool hovered)
{
    if (hovered == _hovered)
        return;
    _hovered = hovered;
    // The zoom applies only while animation is on; otherwise a hovered card keeps scale 1 and only
    // its fill changes.
    _cover->setScale(hovered && _look.animate ? kHoverScale : 1.0, _look.animate);
    update();
}

void ArtworkWorkCard::setAnimate(bool animate)
{
    if (animate == _look.animate)
        return;
    _look.animate = animate;
    // The switch applies without a transition, so a hovered card jumps to or from the zoom at
    // once.
    _cover->setScale(_hovered && animate ? kHoverScale : 1.0, false);
}

void ArtworkWorkCard::setCompareState(bool compareMode, bool selected)
{
    if (_layer)
        _layer->setState(compareMode, selected);
}

void ArtworkWorkCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), _hovered ? _look.accent : QColor::fromRgba(kBackground));
    if (!_look.showTitle)
        return;
    const QFontMetrics metrics(_look.titleFont);
    // QRect::bottom is the last pixel row, hence the +1 before the gap.
    const int top = _coverBox->geometry().bottom() + 1 + kTitleGap;
    const QRect box(kTitleInset, top, std::max(0, width() - kTitleInset), metrics.height());
    // In the shown code _item is set only by the constructor, so only a width change requires
    // eliding and preparing the title again.
    if (box.width() != _titleWidth) {
        _titleWidth = box.width();
        _titleText.setTextFormat(Qt::PlainText);
        _titleText.setPerformanceHint(QStaticText::AggressiveCaching);
        _titleText.setText(metrics.elidedText(title(), Qt::ElideRight, box.width()));
        _titleText.prepare(QTransform(), _look.titleFont);
    }
    painter.setFont(_look.titleFont);
    painter.setPen(_hovered ? QColor(Qt::black) : QColor(Qt::white));
    // One line of the font's height, so its top is the box's.
    painter.drawStaticText(box.topLeft(), _titleText);
}

void ArtworkWorkCard::resizeEvent(QResizeEvent *)
{
    // The cover sits below topSpacing at full card width, with its height taken from the cover
    // aspect.
    _coverBox->setGeometry(QRect(QPoint(0, _look.topSpacing), coverSizeFor(width(), _look)));
}

void ArtworkWorkCard::enterEvent(QEnterEvent *)
{
    if (_onHover)
        _onHover(id());
}

void ArtworkWorkCard::leaveEvent(QEvent *)
{
    // Leaving reports a null id.
    if (_onHover)
        _onHover(Json());
}

void ArtworkWorkCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()) || !_onTap)
        return;
    // The tap may navigate away and delete this card; only copies are used from here on.
    const auto onTap = _onTap;
    const Json item = _item;
    onTap(item);
}
