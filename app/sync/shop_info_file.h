#pragma once

#include "commons/storage/recovery_file_reader.h"

#include <QString>
#include <qcoro/qcorotask.h>

// "shopInfo.dat", the home menu's file, read for the home screen's offline start and for the
// centre and left menus.
class ShopInfoFile final
{
public:
    ShopInfoFile() = delete;
    // The file holds a few menu names and links; one far larger is refused like a broken one.
    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
    // Its home-menu map, through its backup when the file itself is broken or holds a map that
    // the menus cannot take (a list where a text belongs, …).
    static QCoro::Task<JsonFileResult> read(QString path);
    // A home-menu map, its shop types that the record check refuses taken out; false also when
    // it held shop types and every one was refused.
    static bool isMenuMap(Json &value);
};
