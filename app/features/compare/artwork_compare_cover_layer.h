#pragma once

#include <QWidget>

class ArtworkCompareSelectBadge;

// A card cover with, in compare mode, the selection badge 8 px from its top and right edges.
class ArtworkCompareCoverLayer final : public QWidget
{
    Q_OBJECT
public:
    ArtworkCompareCoverLayer(bool compareMode, bool selected, QWidget *child, QWidget *parent = nullptr);

    void setState(bool compareMode, bool selected);
    QWidget *child() const { return _child; }
    // Null outside compare mode.
    ArtworkCompareSelectBadge *badge() const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeBadge();

    QWidget *_child;
    ArtworkCompareSelectBadge *_badge;
    bool _compareMode;
};
