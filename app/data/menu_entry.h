#pragma once

#include <QList>
#include <QString>
#include <optional>

// One entry of the centre and left home menus, as the home menu data store builds it.
struct MenuEntry
{
    QString name;
    std::optional<QString> englishName;
    // "aboutUs", "newProducts", "recommend", "artWork", "price", "filmVideo", "qingDan" or a works
    // type id.
    QString key;
    qint64 show = 0; // 1: visible
    std::optional<QList<MenuEntry>> children;
    std::optional<QString> sort;       // shop-type entries only
    std::optional<QString> shopTypeId; // shop-type entries only
};
