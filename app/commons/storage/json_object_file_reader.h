#pragma once

#include "commons/json_util.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

struct JsonObjectResult
{
    std::optional<Json> object; // absent when neither the file nor its backup gave one
    QString error;              // why the file itself was refused (empty when it was read)
    QString text;               // the text the object was decoded from
};

// The read-with-backup of a data file that holds one JSON object (the home menu's file). Unlike
// a text read, content that cannot be used counts as broken too, so a good backup stands in for
// a truncated, emptied or overwritten file. The same log lines as RecoveryFileReader.
class JsonObjectFileReader final
{
public:
    JsonObjectFileReader() = delete;
    // The JSON object in the file. A file that is missing, unreadable, empty, larger than
    // maxBytes, not JSON (too deep included) or not an object is replaced by its backup when the
    // backup holds one; the file is then rewritten from it. Read and decoded off the UI thread.
    static QCoro::Task<JsonObjectResult> readWithBackup(QString file, qint64 maxBytes);
};
