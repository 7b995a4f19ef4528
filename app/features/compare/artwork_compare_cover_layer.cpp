/*
 * Wraps a cover widget and overlays a select badge in its top-right corner. The layer reparents
 * the child, takes its size policy and hint from it, and shows the badge only in compare mode.
 */
#include "features/compare/artwork_compare_cover_layer.h"

#include "features/compare/artwork_compare_select_badge.h"

ArtworkCompareCoverLayer::ArtworkCompareCoverLayer(bool compareMode, bool selected, QWidget *child, QWidget *parent)
    : QWidget(parent), _child(child), _badge(new ArtworkCompareSelectBadge(selected, this)), _compareMode(compareMode)
{
    _child->setParent(this);
    _child->show();
    setSizePolicy(_child->sizePolicy());
    setState(compareMode, selected);
}

void ArtworkCompareCoverLayer::setState(bool compareMode, bool selected)
{
    _compareMode = compareMode;
    _badge->setSelected(selected);
    _badge->setVisible(compareMode);
    placeBadge();
}

ArtworkCompareSelectBadge *ArtworkCompareCoverLayer::badge() const
{
    // Outside compare mode callers get no badge, although the badge object always exists.
    return _compareMode ? _badge : nullptr;
}

bool ArtworkCompareCoverLayer::hasHeightForWidth() const
{
    return _child->hasHeightForWidth();
}

int ArtworkCompareCoverLayer::heightForWidth(int width) const
{
    return _child->heightForWidth(width);
}

QSize ArtworkCompareCoverLayer::sizeHint() const
{
    return _child->sizeHint();
}

void ArtworkCompareCoverLayer::resizeEvent(QResizeEvent *)
{
    _child->setGeometry(rect());
    placeBadge();
}

void ArtworkCompareCoverLayer::placeBadge()
{
    // The badge sits 8 pixels in from the top and right. raise is needed because the child was
    // reparented after the badge was created and would otherwise stack above it.
    _badge->move(width() - 8 - _badge->width(), 8);
    _badge->raise();
}
