#pragma once

#include "data/menu_entry.h"

#include <QList>

// What the home menu data store returns after reading "shopInfo.dat": the visible entries.
struct HomeMenuResult
{
    QList<MenuEntry> entries;
};
