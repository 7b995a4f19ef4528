#pragma once

#include "commons/json_util.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// What one operation on the local lists came to. Nothing throws; callers switch on status.
struct LocalListResult
{
    enum class Status {
        Ok,
        // The file holds text that is not a JSON array, a record the change needs is malformed, or
        // neither the file nor its backup can be read: nothing was written.
        Damaged,
        // The change could not be written; the file still holds `lists`.
        SaveFailed,
    };
    Status status = Status::Ok;
    // The lists the file holds once the operation is over: after the change when it was saved,
    // as they were read otherwise (empty when the file could not be read or decoded).
    Json lists = Json::array();
    // createList: the new list's id. showList: unused.
    QString newId;
    // findList: the first list with the id as the file holds it; null when there is none.
    Json list;
    // showList: the `details` of the list shown (an empty array when none).
    Json details = Json::array();
    QString error;

    bool ok() const { return status == Status::Ok; }
    // The text to show the user for a failure, "" on success.
    QString userMessage() const;
};

// The salesperson's local selection lists: the JSON array in "<shop folder>/-collect.dat", newest
// list first, each record {"id", "name", "collectId", "details"}. These lists exist nowhere else,
// so every change is a fresh read-change-write of the whole file through the durable writer, and
// the operations on one file run strictly one after another (a later one waits for the earlier
// one's write), whoever starts them. Holds no state besides the file's path; copies are cheap.
//
// Ids are compared as text: the work 12 and the work "12" are one work. Elements that are not
// list records, and `details` entries that are neither text nor a number, stay in the file as they
// are and never match anything.
class LocalListStore final
{
public:
    static const QString kFileName;        // "-collect.dat"
    static const QString kDamagedMessage;  // "清单文件已损坏，未做任何修改"
    static const QString kSaveFailedMessage; // "清单保存失败，请重试"

    explicit LocalListStore(QString shopDir);
    // The store of the signed-in shop's folder.
    static QCoro::Task<LocalListStore> forCurrentShop();

    const QString &filePath() const { return _file; }

    // An id or a work id as the lists compare it: a text as is, a number in its JSON spelling;
    // nullopt for anything else, and for a text that is no name (SafePath: path-like, control
    // characters, longer than any id): such a value never matches.
    static std::optional<QString> idText(const Json &value);
    // Whether a share reply's id can name the server's list next time: a non-empty text or a
    // number. It is sent back as it came and never names a file, so the path check is no part
    // of it.
    static bool isShareId(const Json &value);

    // Inserts a new, empty list named exactly as given at the front and emits "addCollect"
    // ("test") on the event bus once it is saved. Its id is the creation time in milliseconds,
    // one millisecond later than any list that already has that id.
    QCoro::Task<LocalListResult> createList(QString name) const;
    // The lists as the file holds them (for the add-to-list dialog and the lists screen).
    QCoro::Task<LocalListResult> loadLists() const;
    // Appends the work, as text, to the first list with the id unless that list already holds it;
    // the file is written even when nothing was added.
    QCoro::Task<LocalListResult> addWork(QString listId, QString workId) const;
    // Drops every list with the id.
    QCoro::Task<LocalListResult> deleteList(QString listId) const;
    // Sets `collectId` of the first list with the id to the share reply's id, stored as received.
    // An id that is no share id (isShareId) changes nothing.
    QCoro::Task<LocalListResult> storeShareId(QString listId, Json shareId) const;
    // The `details` of the last list with the id.
    QCoro::Task<LocalListResult> showList(QString listId) const;
    // The first list with the id, whole (a screen may hold its name cut).
    QCoro::Task<LocalListResult> findList(QString listId) const;
    // Removes every occurrence of the work from every list with the id.
    QCoro::Task<LocalListResult> removeWork(QString listId, QString workId) const;

private:
    QString _file;
};
