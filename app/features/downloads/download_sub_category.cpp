/*
 * Builds the second-level categories of one shop type from a category tree in JSON. fromShopType
 * takes the first record whose id matches and turns each object child that has an id or a name
 * into a category; each of id and name falls back to the other. A child's own workids are used
 * when they parse to at least one id. Otherwise collectWorkIds walks the child and its descendants
 * depth-first, keeping each id once. concatWorkIds joins several categories' lists in order,
 * without repeats.
 */
#include "features/downloads/download_sub_category.h"

#include "commons/shown_text.h"
#include "data/catalogue_record_check.h"

QStringList DownloadSubCategory::parseWorkIds(const Json &value)
{
    return CatalogueRecordCheck::workIds(value);
}

void DownloadSubCategory::collectWorkIds(const Json &node, QStringList &ids, QSet<QString> &seen)
{
    // Anything that is not an object adds nothing and ends the walk on that branch.
    if (!node.is_object())
        return;
    const auto workIds = node.find("workids");
    if (workIds != node.end()) {
        for (const QString &id : parseWorkIds(*workIds)) {
            if (seen.contains(id))
                continue;
            seen.insert(id);
            ids.append(id);
        }
    }
    const auto child = node.find("child");
    if (child != node.end() && child->is_array()) {
        for (const Json &element : *child)
            collectWorkIds(element, ids, seen);
    }
}

QList<DownloadSubCategory> DownloadSubCategory::fromShopType(const QString &shopTypeId, const Json &categoryTree)
{
    QList<DownloadSubCategory> result;
    if (!categoryTree.is_array())
        return result;
    const Json *shopType = nullptr;
    for (const Json &record : categoryTree) {
        // The id match is exact and untrimmed, and the first matching record wins.
        if (record.is_object() && jsonString(record, "id") == shopTypeId) {
            shopType = &record;
            break;
        }
    }
    if (!shopType)
        return result;
    const auto children = shopType->find("child");
    if (children == shopType->end() || !children->is_array())
        return result;
    for (const Json &child : *children) {
        if (!child.is_object())
            continue;
        const QString id = jsonString(child, "id").trimmed();
        const auto nameField = child.find("name");
        const QString name = nameField == child.end() ? QString() : shownJsonText(*nameField).trimmed();
        if (id.isEmpty() && name.isEmpty())
            continue;
        const auto ownIds = child.find("workids");
        QStringList workIds = ownIds == child.end() ? QStringList() : parseWorkIds(*ownIds);
        if (workIds.isEmpty()) {
            QSet<QString> seen;
            // The walk starts at the child itself, whose own workids parsed empty. For example,
            // grandchildren with "a,b" and "b,c" give [a, b, c].
            collectWorkIds(child, workIds, seen);
        }
        // For example, an empty id with the name "Toys" gives a category whose id and name are
        // both "Toys".
        result.append(DownloadSubCategory(id.isEmpty() ? name : id, name.isEmpty() ? id : name, workIds));
    }
    return result;
}

QStringList DownloadSubCategory::concatWorkIds(const QList<DownloadSubCategory> &subCategories)
{
    QStringList ids;
    QSet<QString> seen;
    for (const DownloadSubCategory &subCategory : subCategories) {
        for (const QString &id : subCategory.workIds()) {
            if (seen.contains(id))
                continue;
            seen.insert(id);
            ids.append(id);
        }
    }
    return ids;
}
