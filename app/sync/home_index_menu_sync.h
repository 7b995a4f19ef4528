#pragma once

#include "commons/json_util.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class commonDatas;

// Why a home reply did not take full effect.
struct HomeMenuApplyError
{
    enum class Kind {
        // A reply of the wrong shape (a missing part, or a type the menu file's readers refuse):
        // nothing of it was applied, the stored menu is still the last good one.
        refused,
        // The menus took the reply, but "shopInfo.dat" could not be written: they stand, the
        // file keeps the older menu, and the sync got no payloads.
        writeFailed,
    };
    Kind kind = Kind::refused;
    QString text;
};

// Applies a successful reply of the home request (index/index): shop types, banner type, the
// index video's location, the home menus in commonDatas, "menuChange", "shopInfo.dat", and the
// payloads "uploadImage" and "uploadIndexVideo" for the content sync.
//
// logTag is the caller's log tag ("home", "download"); shopInfoFile the caller's "shopInfo.dat"
// (nullopt or a missing file: nothing is applied). nullopt when it ran through or was skipped.
QCoro::Task<std::optional<HomeMenuApplyError>> applyHomeIndexMenuFromApiData(commonDatas &datas, Json reply, QString logTag,
                                                                            std::optional<QString> shopInfoFile);

// The keys of "shopInfo.dat" in the order they are written.
const QStringList &shopInfoKeys();
