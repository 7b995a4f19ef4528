/*
 * Implements the process-wide holder as a heap singleton that is never deleted, and passes the
 * navigator and version questions on to Navigator and AppVersion.
 */
#include "provider/app_global.h"

#include "commons/app_version.h"
#include "commons/ui/navigator.h"

AppGlobal &AppGlobal::instance()
{
    static AppGlobal *global = new AppGlobal();
    return *global;
}

void AppGlobal::setShopTypes(const std::optional<QList<ShopTypeEntry>> &list)
{
    _shopTypes = list.value_or(QList<ShopTypeEntry>());
}

Navigator *AppGlobal::navigatorKey()
{
    return Navigator::global();
}

bool AppGlobal::isVersionNewer(const QString &remote) { return AppVersion::isNewer(remote); }
