/*
 * Builds one reusable candidate card: a grey cover frame with an optional image, the tick badge
 * pinned to the cover's top-right corner, and a one-line title underneath. bind points the card at
 * a candidate. It creates the image view the first time a candidate has a cover, and hides it when
 * a later candidate has none. placeParts lays out every part from the card's current size, and
 * runs after each bind and each resize. The selection state lives only in the badge.
 */
#include "features/compare/artwork_compare_picker_card.h"

#include "features/compare/artwork_compare_cover.h"
#include "features/compare/artwork_compare_select_badge.h"
#include "widgets/image_view.h"
#include "widgets/pressable.h"

#include <QFrame>
#include <QLabel>

namespace {

constexpr int kTitleGap = 6;
constexpr int kBadgeInset = 6;
// Passed as both sides to the source's resized call in bind, whatever the card's own size.
constexpr int kCoverDecode = 400;

} // namespace

ArtworkComparePickerCard::ArtworkComparePickerCard(QWidget *parent)
    : QWidget(parent), _cover(new QFrame(this)), _badge(new ArtworkCompareSelectBadge(false, _cover)),
      _titleLabel(new QLabel(this))
{
    setCursor(Qt::PointingHandCursor);
    Pressable::attach(this);
    _cover->setObjectName(QStringLiteral("pickerCover"));
    _cover->setStyleSheet(QStringLiteral("#pickerCover { background: #424242; }"));
    // Cover, badge and title all let mouse events through, so a tap anywhere lands on the card
    // itself, which Pressable is attached to.
    _cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    _badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    _titleLabel->setObjectName(QStringLiteral("pickerCardTitle"));
    _titleLabel->setTextFormat(Qt::PlainText);
    _titleLabel->setStyleSheet(QStringLiteral("color: white; font-size: 12px;"));
    _titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ArtworkComparePickerCard::bind(int index, const ArtworkCompareItem &item)
{
    // Only the index is compared: a card already at this index keeps what it shows and does not
    // set its image source again.
    if (index == _index)
        return;
    _index = index;
    _title = item.title;
    _titleLabel->setProperty("fullText", item.title);
    setObjectName(QStringLiteral("pickerCard_") + item.idText());
    setAccessibleName(item.title);
    const std::optional<ImageSource> source = artworkCompareCoverSource(item.coverPath);
    if (source) {
        if (!_image) {
            _image = new ImageView(_cover);
            _image->setObjectName(QStringLiteral("pickerCoverImage"));
            _image->setFit(ImageView::Fit::cover);
            // The new image is sized to the cover and the badge is raised, because the image view
            // is created after the badge and would otherwise lie over it.
            _image->setGeometry(_cover->rect());
            _badge->raise();
        }
        _image->setSource(source->resized(kCoverDecode, kCoverDecode));
        _image->show();
    } else if (_image) {
        // A card handed on from a work with a cover must not keep showing that cover.
        _image->setSource(std::nullopt);
        _image->hide();
    }
    placeParts();
}

void ArtworkComparePickerCard::setSelected(bool selected) { _badge->setSelected(selected); }

bool ArtworkComparePickerCard::isSelected() const { return _badge->isSelected(); }

void ArtworkComparePickerCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeParts();
}

void ArtworkComparePickerCard::placeParts()
{
    const int titleHeight = _titleLabel->fontMetrics().height();
    // The cover takes what is left after the title line and the gap, and is never below 1 px. A
    // card 100 px high with a 16 px font line gets a cover 100 - 6 - 16 = 78 px high.
    const int coverHeight = std::max(1, height() - kTitleGap - titleHeight);
    _cover->setGeometry(0, 0, width(), coverHeight);
    if (_image)
        _image->setGeometry(_cover->rect());
    _badge->move(_cover->width() - kBadgeInset - _badge->width(), kBadgeInset);
    _titleLabel->setGeometry(0, coverHeight + kTitleGap, width(), titleHeight);
    // The title is elided again on every layout from the stored full text, so a wider card shows
    // more of it.
    _titleLabel->setText(_titleLabel->fontMetrics().elidedText(_title, Qt::ElideRight, width()));
}
