#pragma once

#include "commons/json_util.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// Where the shop's data lives: "<documents>/velmora/<enterprise id or nohave>", created on demand.
QCoro::Task<QString> resolveShopDataDirectory();
// "<documents>/velmora", not created.
QCoro::Task<QString> resolveImageStorageParentDirectory();

// Result of a file operation that can fail: a plain value, never an exception.
struct FileResult
{
    bool ok = true;
    QString error;     // the file-system error text
    int errorCode = 0; // the operating system's error number, or -1
    static FileResult success() { return {}; }
    static FileResult failure(QString error, int code) { return {false, std::move(error), code}; }
};

struct TextResult
{
    bool ok = false;
    QString text;
    QString error;
};

class AtomicFileWriter final
{
public:
    AtomicFileWriter() = delete;
    // Replaces the file's content through "<path>.tmp", keeping the previous version in
    // "<path>.bak" unless keepBackup is false. Writes of one path run one after another.
    static QCoro::Task<FileResult> writeString(QString file, QString text, bool keepBackup = true);
};

class RecoveryFileReader final
{
public:
    RecoveryFileReader() = delete;
    static QCoro::Task<TextResult> readTextWithBackup(QString file);
    // Never fails: the list in the file, else in its backup, else an empty list.
    static QCoro::Task<Json> readJsonListWithBackupFallback(QString file);
};

// Texts of 65,536 UTF-16 code units or more are decoded on a worker thread.
// nullopt on a JSON syntax error.
QCoro::Task<std::optional<Json>> decodeJsonOffMainThreadIfLarge(QString text);
