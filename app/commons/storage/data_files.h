#pragma once

#include "commons/storage/atomic_file_writer.h"
#include "commons/json_util.h"
#include "commons/storage/recovery_file_reader.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QThread;

// Where the shop's data lives: "<documents>/velmora/<enterprise id or nohave>", created on demand.
QCoro::Task<QString> resolveShopDataDirectory();
// The same for a given enterprise ID (one that is not a plain folder name gives "nohave").
QCoro::Task<QString> resolveShopDataDirectoryFor(QString enterpriseId);
// "<documents>/velmora", not created.
QCoro::Task<QString> resolveImageStorageParentDirectory();

// Texts of 65,536 UTF-16 code units or more are decoded on a worker thread.
// nullopt on a JSON syntax error.
QCoro::Task<std::optional<Json>> decodeJsonOffMainThreadIfLarge(QString text);
// A data file read as RecoveryFileReader::readTextWithBackup reads it and decoded as above; a large
// text is decoded on the worker that read it, so the two cost one worker turn. nullopt when the
// file cannot be read, is empty or is not JSON.
QCoro::Task<std::optional<Json>> readJsonFileOffMainThreadIfLarge(QString file);
// The thread that ran the most recent decode above, so the threshold can be checked.
QThread *lastJsonDecodeThread();
