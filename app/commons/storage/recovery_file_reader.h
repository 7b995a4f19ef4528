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
    // Never fails: the list in the file, else in its backup, else an empty list.
    static QCoro::Task<Json> readJsonListWithBackupFallback(QString file);
};
