#pragma once

#include "commons/json_util.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// One second-level category of a shop type in the download center, with the ids of the works it
// holds (in order, each once).
class DownloadSubCategory final
{
public:
    DownloadSubCategory(QString id, QString name, QStringList workIds)
        : _id(std::move(id)), _name(std::move(name)), _workIds(std::move(workIds))
    {
    }

    const QString &id() const { return _id; }
    const QString &name() const { return _name; }
    const QStringList &workIds() const { return _workIds; }

    // The children of the shop type's record in the category tree ("-5images.dat"); a child
    // without ids of its own takes those of its descendants.
    static QList<DownloadSubCategory> fromShopType(const QString &shopTypeId, const Json &categoryTree);
    // "a, b,,a " -> ["a", "b"]: split at commas, trimmed, empties, repeats and pieces that are no
    // ids dropped.
    static QStringList parseWorkIds(const Json &value);
    // Depth-first: a node's own ids, then those of its `child` list, each id once.
    static void collectWorkIds(const Json &node, QStringList &ids, QSet<QString> &seen);
    static QStringList concatWorkIds(const QList<DownloadSubCategory> &subCategories);

private:
    QString _id;
    QString _name;
    QStringList _workIds;
};
