#pragma once

#include "commons/json_util.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class commonDatas;

// Applies a successful reply of the home request (index/index): shop types, banner type, the
// index video's location, the home menus in commonDatas, "menuChange", "shopInfo.dat", and the
// payloads "uploadImage" and "uploadIndexVideo" for the content sync.
//
// logTag is the caller's log tag ("home", "download"); shopInfoFile the caller's "shopInfo.dat"
// (nullopt or a missing file: nothing is applied). A reply of the wrong shape (a missing part, or a
// type the menu file's readers refuse) changes nothing and gives its error; a failed write of the
// file gives its error after the menus have taken the reply. nullopt when it ran through or was
// skipped.
QCoro::Task<std::optional<QString>> applyHomeIndexMenuFromApiData(commonDatas &datas, Json reply, QString logTag,
                                                                 std::optional<QString> shopInfoFile);

// The keys of "shopInfo.dat" in the order they are written.
const QStringList &shopInfoKeys();
