#include "provider/app_global.h"

AppGlobal &AppGlobal::instance()
{
    static AppGlobal *global = new AppGlobal();
    return *global;
}

void AppGlobal::setShopTypes(const std::optional<QList<ShopTypeEntry>> &list)
{
    _shopTypes = list.value_or(QList<ShopTypeEntry>());
}
