#pragma once

#include "features/compare/artwork_compare_item.h"
#include "features/compare/artwork_compare_toggle_result.h"

#include <QList>

// The works a list screen has marked for comparing: at most 3, in selection order, no two with
// the same id text. Nothing persists it.
class ArtworkCompareSession final
{
public:
    static constexpr int kMaxItems = 3;

    ArtworkCompareToggleResult toggle(const ArtworkCompareItem &item);
    bool isSelected(const Json &id) const;
    // A copy: later changes do not show in it.
    QList<ArtworkCompareItem> selected() const { return _items; }
    int count() const { return int(_items.size()); }
    bool canStart() const { return _items.size() >= 2 && _items.size() <= kMaxItems; }
    void clear() { _items.clear(); }

    // The works of a host's list: maps that are not category entries, with an id, first of an id.
    static QList<ArtworkCompareItem> candidatesFromLists(const Json &list);
    // Candidates in order (a later one of an id takes the earlier's place), then the selected
    // works not among them.
    static QList<ArtworkCompareItem> mergeCandidates(const QList<ArtworkCompareItem> &selected,
                                                     const QList<ArtworkCompareItem> &candidates);

private:
    QList<ArtworkCompareItem> _items;
};
