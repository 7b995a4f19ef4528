/*
 * Builds the sidebar columns of the download center. DownloadCategorySidebar keeps a list of
 * DownloadSidebarItem widgets inside a scroll area, ahead of a trailing stretch, and setItems
 * reuses them in order: it changes only their texts, creates any extra ones and deletes leftovers.
 * Each item paints its own rounded highlight box, its suffix and its elided name, and reports a
 * left-button release inside it through the shared onSelect callback, with its current id. A
 * highlight change eases the box colour when the animation effect setting is on and the item was
 * already shown.
 */
#include "features/downloads/download_category_sidebar.h"

#include "features/downloads/download_center_style.h"
#include "widgets/see_through_scroll.h"
#include "features/downloads/download_pane_header.h"
#include "provider/animation_effect_settings.h"
#include "widgets/pressable.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace {

const QColor kHighlight = QColor(0xFF2C2C2Cu);
const QColor kClear = QColor(0x2C, 0x2C, 0x2C, 0);
const QColor kNameColour = QColor(0xFFB8B8B8u);
const QColor kSuffixColour = QColor(0xFF8E8E8Eu);
constexpr int kItemHeight = 48;

} // namespace

DownloadSidebarItem::DownloadSidebarItem(QString id, QString name, std::optional<QString> suffix,
                                         const QString &fontType, std::function<void(QString)> onSelect,
                                         QWidget *parent)
    : QWidget(parent), _id(std::move(id)), _name(std::move(name)), _suffix(std::move(suffix)),
      _onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("DownloadSidebarItem"));
    setAccessibleName(_name);
    setCursor(Qt::PointingHandCursor);
    // The Pressable starts unchecked, and setHighlighted keeps its checked state in step with the
    // highlight.
    Pressable::attach(this, QAccessible::PageTab)->setChecked(false);
    setFixedHeight(kItemHeight);
    // All three fonts are built once here, so paintEvent only picks one.
    _regular = DownloadCenterStyle::bodyStyle(fontType, 16, QFont::Normal).font;
    _strong = DownloadCenterStyle::bodyStyle(fontType, 16, QFont::DemiBold).font;
    _suffixFont = DownloadCenterStyle::bodyStyle(fontType, 13).font;
}

void DownloadSidebarItem::setContent(QString id, QString name, std::optional<QString> suffix)
{
    // The id is taken even when nothing visible changes, so a reused item reports its new id on
    // tap without a repaint.
    _id = std::move(id);
    if (name == _name && suffix == _suffix)
        return;
    _name = std::move(name);
    _suffix = std::move(suffix);
    setAccessibleName(_name);
    update();
}

QSize DownloadSidebarItem::sizeHint() const { return QSize(160, kItemHeight); }

void DownloadSidebarItem::setHighlighted(bool highlighted, bool animate)
{
    // A repeated state returns at once, so calling again with the same value neither restarts nor
    // cuts short a running ease.
    if (_highlighted == highlighted)
        return;
    _highlighted = highlighted;
    Pressable::of(this)->setChecked(highlighted);
    const QColor target = highlighted ? kHighlight : kClear;
    // The previous animation was started with DeleteWhenStopped, so stopping it also disposes of
    // it, and the QPointer then reads null.
    if (_animation)
        _animation->stop();
    if (!animate) {
        _boxColour = target;
        update();
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(kHighlightMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // The ease starts from the colour reached so far, so reversing a half-finished highlight
    // continues from where it stands.
    animation->setStartValue(_boxColour);
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _boxColour = value.value<QColor>();
        update();
    });
    _animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void DownloadSidebarItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // On the 160 by 48 size hint, the box is 144 by 42 at (8, 3), and the text area inside it is
    // 120 px wide.
    const QRectF box = QRectF(rect()).adjusted(8, 3, -8, -3);
    // kClear has alpha 0, so an item that is not highlighted draws no fill at all.
    if (_boxColour.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(_boxColour);
        painter.drawRoundedRect(box, 8, 8);
    }
    const QRectF inner = box.adjusted(12, 0, -12, 0);
    double suffixWidth = 0;
    if (_suffix) {
        painter.setFont(_suffixFont);
        // The suffix gets at most half the text width: a suffix 80 px wide in a 120 px area is
        // given 60 px, right-aligned and clipped.
        suffixWidth = std::min(inner.width() / 2, double(QFontMetrics(_suffixFont).horizontalAdvance(*_suffix)));
        painter.setPen(kSuffixColour);
        painter.drawText(QRectF(inner.right() - suffixWidth, inner.top(), suffixWidth, inner.height()),
                         Qt::AlignRight | Qt::AlignVCenter, *_suffix);
        // 8 px are kept between the name and the suffix.
        suffixWidth += 8;
    }
    const QFont &font = _highlighted ? _strong : _regular;
    painter.setFont(font);
    painter.setPen(_highlighted ? QColor(Qt::white) : kNameColour);
    // The name takes what is left, never below zero, and is elided at the right to fit;
    // highlighted items use DemiBold in white.
    const QRectF nameBox(inner.left(), inner.top(), std::max(0.0, inner.width() - suffixWidth), inner.height());
    painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(_name, Qt::ElideRight, int(nameBox.width())));
}

void DownloadSidebarItem::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release inside the item selects it, so pressing and dragging out cancels.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onSelect)
        _onSelect(_id);
    QWidget::mouseReleaseEvent(event);
}

DownloadCategorySidebar::DownloadCategorySidebar(const QString &title, const QString &fontType,
                                                 std::function<void(QString)> onSelect, QWidget *parent)
    : QWidget(parent), _fontType(fontType), _onSelect(std::move(onSelect))
{
    // Black is the screen's own fill beneath; this column and its scroll area only hand the colour
    // down, so each pixel is filled once per paint.
    DownloadCenterStyle::inheritBackground(this, Qt::black);
    auto *titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("DownloadSidebarTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(DownloadCenterStyle::bodyStyle(fontType, 14).font);
    DownloadCenterStyle::setTextColour(titleLabel, kSuffixColour);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A long list's scroll bar keeps its black track; only the bar itself takes a style sheet.
    scroll->verticalScrollBar()->setStyleSheet(QStringLiteral("background: black;"));
    auto *list = new QWidget;
    _column = new QVBoxLayout(list);
    _column->setContentsMargins(0, 6, 0, 6);
    _column->setSpacing(0);
    // The stretch must stay the last entry of the column; setItems inserts each new item at
    // count() - 1 so the items stay packed at the top.
    _column->addStretch(1);
    scroll->setWidget(list);
    SeeThroughScroll::clearFills(scroll);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new DownloadPaneHeader(titleLabel, this));
    layout->addWidget(scroll, 1);
}

// Examples: a non-blank "suffix" string wins over the counts; {"nums": 12.7, "totals": 40} gives
// "12 / 40", since both values are truncated toward zero; a negative count gives "计算中"; a missing
// or non-numeric count, or a non-object item, gives no suffix.
std::optional<QString> DownloadCategorySidebar::_itemSuffix(const Json &item)
{
    if (!item.is_object())
        return std::nullopt;
    const auto suffix = item.find("suffix");
    if (suffix != item.end() && suffix->is_string()) {
        // A whitespace-only suffix falls through to the counts.
        const QString trimmed = fromStd(suffix->get<std::string>()).trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    const auto nums = item.find("nums");
    const auto totals = item.find("totals");
    if (nums == item.end() || totals == item.end() || !nums->is_number() || !totals->is_number())
        return std::nullopt;
    const double done = nums->get<double>();
    const double total = totals->get<double>();
    if (done < 0 || total < 0)
        return QStringLiteral("计算中");
    return QString::number(std::trunc(done), 'f', 0) + QStringLiteral(" / ") + QString::number(std::trunc(total), 'f', 0);
}

// Example: with five items shown and three object entries given, the first three items are
// refilled in place and the last two are deleted. Entries that are not objects take no slot.
void DownloadCategorySidebar::setItems(const Json &items, const std::optional<QString> &selectedId)
{
    _selectedId = selectedId;
    // A selection that moves between items already shown eases over; new items appear as they are.
    const bool animate = AnimationEffectSettings::listenable().value();
    // Every rebuild of the screen refills the sidebars: the items there take the new texts in
    // place, and only the difference is made or removed.
    qsizetype used = 0;
    if (items.is_array()) {
        for (const Json &entry : items) {
            if (!entry.is_object())
                continue;
            DownloadSidebarItem *item = nullptr;
            const bool shown = used < _items.size();
            if (shown) {
                item = _items[used];
                item->setContent(jsonString(entry, "id"), jsonString(entry, "name"), _itemSuffix(entry));
            } else {
                item = new DownloadSidebarItem(jsonString(entry, "id"), jsonString(entry, "name"), _itemSuffix(entry),
                                               _fontType, _onSelect);
                // Inserting before the stretch keeps the new item below the ones already shown.
                _column->insertWidget(_column->count() - 1, item);
                _items.append(item);
            }
            // New items never animate; the comparison uses the id that setContent has just stored.
            item->setHighlighted(selectedId && *selectedId == item->id(), animate && shown);
            ++used;
        }
    }
    // Deleting a widget also takes it out of the layout, so the column shrinks with the list.
    while (_items.size() > used)
        delete _items.takeLast();
}

void DownloadCategorySidebar::setSelectedId(const std::optional<QString> &selectedId)
{
    _selectedId = selectedId;
    const bool animate = AnimationEffectSettings::listenable().value();
    // Every item gets the animate flag, but only items whose state actually changes ease, because
    // setHighlighted returns early otherwise.
    for (DownloadSidebarItem *item : std::as_const(_items))
        item->setHighlighted(selectedId && *selectedId == item->id(), animate);
}

// A linear search that returns the first item with this id, or nullptr when none has it.
DownloadSidebarItem *DownloadCategorySidebar::item(const QString &id) const
{
    for (DownloadSidebarItem *item : _items) {
        if (item->id() == id)
            return item;
    }
    return nullptr;
}
