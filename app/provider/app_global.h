#pragma once

#include "data/shop_type_entry.h"

#include <QList>
#include <QString>
#include <optional>

class Navigator;

// Process-wide plain holder: the shop types that the home menus offer as "recommend" menus, and
// the way to the application's navigator for services that have no screen of their own.
class AppGlobal final
{
public:
    static AppGlobal &instance();

    // The application's navigator (its overlay shows toasts); null before the root frame exists.
    static Navigator *navigatorKey();
    // Whether the version the server offers is newer than this build's.
    static bool isVersionNewer(const QString &remote);

    const QList<ShopTypeEntry> &shopTypes() const { return _shopTypes; }
    // An absent list becomes an empty one.
    void setShopTypes(const std::optional<QList<ShopTypeEntry>> &list);

    AppGlobal(const AppGlobal &) = delete;
    AppGlobal &operator=(const AppGlobal &) = delete;

private:
    AppGlobal() = default;
    QList<ShopTypeEntry> _shopTypes;
};
