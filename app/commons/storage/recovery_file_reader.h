#pragma once

#include "commons/json_util.h"

#include <QString>
#include <qcoro/qcorotask.h>

struct TextResult
{
    bool ok = false;
    QString text;
    QString error;
};

class RecoveryFileReader final
{
public:
    RecoveryFileReader() = delete;
    // The file's UTF-8 text; when the file is missing or unreadable, the text of "<path>.bak",
    // which is then written back to the path. Fails when neither can be read.
    static QCoro::Task<TextResult> readTextWithBackup(QString file);
    // The file's whole UTF-8 text, read on the calling thread without the backup (for a worker
    // that goes on with the text). Malformed UTF-8 counts as unreadable, like a missing file.
    static TextResult readTextNow(const QString &path);
    // Never fails: the list in the file, else in its backup, else an empty list.
    static QCoro::Task<Json> readJsonListWithBackupFallback(QString file);
};
