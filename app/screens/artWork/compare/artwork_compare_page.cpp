/*
 * Holds its own copies of the selected and candidate works for the compare route and names the
 * widget after that route.
 */
#include "screens/artWork/compare/artwork_compare_page.h"

ArtworkComparePage::ArtworkComparePage(QList<ArtworkCompareItem> selected, QList<ArtworkCompareItem> candidates,
                                       QWidget *parent)
    : QWidget(parent), _selected(std::move(selected)), _candidates(std::move(candidates))
{
    setObjectName(kRouteName);
}
