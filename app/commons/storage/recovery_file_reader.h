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

// What a data file's reader accepts as its content; runs on a worker, so it only looks at the value.
using JsonShape = bool (*)(const Json &value);
// The same for content made of records: takes the records it refuses out of the value in place and
// says whether what is left may be used (false refuses the value whole).
using JsonRecordFilter = bool (*)(Json &value);

struct JsonFileResult
{
    std::optional<Json> value; // absent when neither the file nor its backup gave a usable one
    QString error;             // why the file itself was refused (empty when it was used)
    qsizetype textSize = 0;    // UTF-16 code units of the text the value came from
    bool fromBackup = false;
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
    // Never fails: the list in the file, else in its backup, else an empty list. With a filter,
    // each copy's list is sifted by it, and a list it refuses counts as empty.
    static QCoro::Task<Json> readJsonListWithBackupFallback(QString file, JsonRecordFilter filter = nullptr);
    // The list in the file, else the list in its backup (also when the file's list is empty and
    // the backup's is not); nullopt when neither copy holds a list. For callers that act on what a
    // list leaves out, where an unreadable list must not pass for an empty one.
    static QCoro::Task<std::optional<Json>> readJsonListOrNothing(QString file);
    // The JSON value in the file when it has the shape; a file that is missing, unreadable,
    // empty, larger than maxBytes (when given), not JSON (too deep included) or of another shape
    // gives way to its backup when the backup has the shape, and is then rewritten from it. Read,
    // decoded and checked on a worker, so a file of any size leaves the UI thread free.
    static QCoro::Task<JsonFileResult> readJsonWithBackup(QString file, JsonShape shape, qint64 maxBytes = -1);
    // The same with the records of the value sifted on the worker: a file whose value the filter
    // refuses (every record refused, say) gives way to its backup as a damaged one does.
    static QCoro::Task<JsonFileResult> readJsonWithBackup(QString file, JsonRecordFilter filter, qint64 maxBytes = -1);
    // A regular file reached without a link: a data file that is a link, a folder or a device is
    // damage (a device may never end).
    static bool isPlainFile(const QString &path);
    // The file or its backup is a file to read: without either the data is not mirrored yet and
    // a reader has nothing to recover.
    static bool fileOrBackupExists(const QString &file);
    // Shapes most data files share.
    static bool isList(const Json &value) { return value.is_array(); }
    static bool isObject(const Json &value) { return value.is_object(); }
    // A list whose every element is a record.
    static bool isListOfObjects(const Json &value);
};
