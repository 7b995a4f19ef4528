#pragma once

#include "commons/json_util.h"

#include <QString>
#include <optional>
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
    // The list in the file, else the list in its backup (also when the file's list is empty and
    // the backup's is not); nullopt when neither copy holds a list. For callers that act on what a
    // list leaves out, where an unreadable list must not pass for an empty one.
    static QCoro::Task<std::optional<Json>> readJsonListOrNothing(QString file);
};
