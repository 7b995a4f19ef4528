#pragma once

#include <QAbstractButton>

class ArtworkNavScrollArrowIcon;

// The 40-pixel tap target beside a tab or chip row that scrolls it by 100 pixels; its chevron
// sits in the top 30 pixels of a row higher than 36, else centred in the row.
class ArtworkNavArrowButton final : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kWidth = 40;

    ArtworkNavArrowButton(bool pointsLeft, const QColor &color, int rowHeight, QWidget *parent = nullptr);
    void setColor(const QColor &color);
    void setRowHeight(int rowHeight);
    bool pointsLeft() const { return _pointsLeft; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeIcon();

    bool _pointsLeft;
    ArtworkNavScrollArrowIcon *_icon;
};
