#pragma once

#include "features/compare/artwork_compare_item.h"

#include <QWidget>

class QFrame;
class QLabel;
class ArtworkCompareSelectBadge;
class ImageView;

// One candidate of the compare picker: its cover, a tick badge and its title. The picker keeps a
// few of these for the cards in view and hands each on to another work as the grid scrolls.
class ArtworkComparePickerCard final : public QWidget
{
    Q_OBJECT
public:
    explicit ArtworkComparePickerCard(QWidget *parent = nullptr);

    // Shows the candidate at index; the same index again changes nothing.
    void bind(int index, const ArtworkCompareItem &item);
    // The candidate shown, or -1 when the card shows none.
    int index() const { return _index; }
    void setSelected(bool selected);
    bool isSelected() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeParts();

    int _index = -1;
    QString _title;
    QFrame *_cover;
    ImageView *_image = nullptr;
    ArtworkCompareSelectBadge *_badge;
    QLabel *_titleLabel;
};
