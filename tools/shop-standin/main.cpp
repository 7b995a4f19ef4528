#include "shop_standin.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ShopStandin server;
    return 0;
}
