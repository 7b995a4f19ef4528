/*
 * Keeps the ordered selection of up to three works, keyed by their id text, and builds candidate
 * lists from a host's list JSON. toggle looks for the id before it checks the limit.
 * candidatesFromLists filters and de-duplicates raw entries. mergeCandidates joins candidates and
 * the selection into one ordered list without repeats.
 */
#include "features/compare/artwork_compare_session.h"

#include <QHash>

ArtworkCompareToggleResult ArtworkCompareSession::toggle(const ArtworkCompareItem &item)
{
    const QString id = item.idText();
    // Removal comes before the limit check, so at three items a tap on a selected work still
    // unselects it; only a new id gets atLimit.
    for (qsizetype i = 0; i < _items.size(); ++i) {
        if (_items[i].idText() == id) {
            _items.removeAt(i);
            return ArtworkCompareToggleResult::unselected;
        }
    }
    if (_items.size() >= kMaxItems)
        return ArtworkCompareToggleResult::atLimit;
    _items.append(item);
    return ArtworkCompareToggleResult::selected;
}

bool ArtworkCompareSession::isSelected(const Json &id) const
{
    const QString text = ArtworkCompareItem::idTextOf(id);
    return std::any_of(_items.begin(), _items.end(), [&](const ArtworkCompareItem &item) { return item.idText() == text; });
}

QList<ArtworkCompareItem> ArtworkCompareSession::candidatesFromLists(const Json &list)
{
    QList<ArtworkCompareItem> out;
    if (!list.is_array())
        return out;
    QSet<QString> seen;
    for (const Json &element : list) {
        if (!element.is_object())
            continue;
        // An entry is skipped only when iscate is a number equal to 1; a missing, non-numeric or
        // other value keeps it.
        if (const auto cate = element.find("iscate"); cate != element.end() && cate->is_number() && cate->get<double>() == 1.0)
            continue;
        const Json id = ArtworkCompareItem::workIdOf(element);
        // An id that is null, or whose text is empty, drops the entry.
        if (id.is_null() || jsonText(id).isEmpty())
            continue;
        ArtworkCompareItem item = ArtworkCompareItem::fromListItem(element);
        // The first entry of an id wins and later duplicates are dropped.
        if (seen.contains(item.idText()))
            continue;
        seen.insert(item.idText());
        out.append(item);
    }
    return out;
}

QList<ArtworkCompareItem> ArtworkCompareSession::mergeCandidates(const QList<ArtworkCompareItem> &selected,
                                                                 const QList<ArtworkCompareItem> &candidates)
{
    QList<ArtworkCompareItem> out;
    QHash<QString, qsizetype> place;
    // enter keeps each id at the position where it first arrived; replace decides whether a later
    // arrival overwrites the stored item. Example: candidates A1, B, A2 and selected C, A3 give
    // A2, B, C. A2 replaced A1 at index 0, and A3 changed nothing.
    auto enter = [&](const ArtworkCompareItem &item, bool replace) {
        const QString id = item.idText();
        if (const auto it = place.constFind(id); it != place.constEnd()) {
            if (replace)
                out[*it] = item;
            return;
        }
        place.insert(id, out.size());
        out.append(item);
    };
    for (const ArtworkCompareItem &candidate : candidates)
        enter(candidate, true);
    for (const ArtworkCompareItem &item : selected)
        enter(item, false);
    return out;
}
