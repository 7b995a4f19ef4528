#include "shop_standin.h"

ShopStandin::ShopStandin(QObject *parent)
    : QObject(parent)
{
}
