#pragma once

#include <QWidget>

// The selection mark on a card in compare mode: a 26 px circle, white with a black check when
// selected, dimmed and empty otherwise. Taps pass through to the card.
class ArtworkCompareSelectBadge final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSide = 26;

    explicit ArtworkCompareSelectBadge(bool selected, QWidget *parent = nullptr);
    bool isSelected() const { return _selected; }
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _selected;
};
