#pragma once

#include "commons/json_util.h"
#include "data/shop_type_entry.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The parsed form of the flat home-menu map of "shopInfo.dat": the five main menus, the 30 works
// sub-menus and the shop types. Every field may be absent.
struct HomeMenuEntry
{
    // Text fields present in the map, by key: "name1" … "name5", "name_e1" … "name_e5" and the
    // works sub-menus with their show flags ("name_b", "name_b_show", … "name_b_show40").
    QMap<QString, QString> texts;
    // "name_show1" … "name_show5" present in the map.
    QMap<QString, qint64> showFlags;
    std::optional<QList<ShopTypeEntry>> shop_type;

    std::optional<QString> text(const QString &key) const;
    std::optional<qint64> name_show(int n) const;

    // The text keys the record keeps, in field order.
    static const QStringList &textKeys();

    // Every known key must hold its type or null; one wrong type rejects the whole map (no
    // record, *error names the key). Keys the record does not keep ("bannertype", "index_video",
    // "name6", …) are type-checked and dropped; unknown keys are ignored.
    static std::optional<HomeMenuEntry> fromJson(const Json &map, QString *error = nullptr);
};
