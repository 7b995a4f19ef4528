#pragma once

#include "data/home_menu_result.h"

#include <optional>
#include <qcoro/qcorotask.h>

// Reads the stored home-menu configuration ("shopInfo.dat" in the shop folder) into the visible
// entries of the centre and left home menus, in their fixed order, and refreshes the shop types
// of AppGlobal on the way. Holds nothing; every call reads the file anew.
class DataStorage final
{
public:
    static DataStorage &instance();

    // No result when the file is missing, empty or unreadable (each logged under "menu"); never
    // fails.
    QCoro::Task<std::optional<HomeMenuResult>> readFileData();
    // The same for a given file (the shop folder's file is the one the app uses).
    static QCoro::Task<std::optional<HomeMenuResult>> readFile(QString path);

    DataStorage(const DataStorage &) = delete;
    DataStorage &operator=(const DataStorage &) = delete;

private:
    DataStorage() = default;
};
