#pragma once

#include "commons/storage/atomic_file_writer.h"
#include "features/talk/talk_event.h"
#include "features/talk/talk_session.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The talks on disk: "talk_sessions" in a shop's folder, one folder per talk holding
// "session.json", "events.jsonl" and the recording. A talk's folder is named after its
// client_request_id, which never changes (the server may replace talk_session_id), in the folder of
// the record's own shop. Nothing here deletes a talk or any of its files.
class TalkSessionLocalStore final
{
public:
    TalkSessionLocalStore() = delete;

    static const QString activePointerKey; // "talk_session_active_id"

    // "talk_sessions" of the shop (empty: the signed-in shop), created when missing.
    static QCoro::Task<QString> rootDir(QString shopId = {});
    // The folder name of an id: every character but A-Z, a-z, 0-9, "_" and "-" becomes "_".
    static QString safeId(const QString &id);
    // The talk's folder, created when missing; nullopt (logged) for an empty id.
    static QCoro::Task<std::optional<QString>> sessionDir(QString id, QString shopId = {});
    static QCoro::Task<std::optional<QString>> sessionFile(QString id, QString shopId = {});
    static QCoro::Task<std::optional<QString>> eventsFile(QString id, QString shopId = {});
    static QCoro::Task<std::optional<QString>> audioPath(QString id, QString extension, QString shopId = {});

    // Writes session.json through the atomic writer (the previous version kept as ".bak"), then
    // points talk_session_active_id at the talk. Saves of one talk run in call order, so
    // overlapping saves leave the later record.
    static QCoro::Task<FileResult> saveSession(TalkSession record);
    // nullopt when missing, blank or unreadable (logged).
    static QCoro::Task<std::optional<TalkSession>> loadSession(QString id, QString shopId = {});
    // The record in a session file at a known path, read at once (any thread may call it); nullopt
    // when missing, blank or unreadable (the last two logged).
    static std::optional<TalkSession> readSessionFile(const QString &path, const QString &id);
    static QCoro::Task<std::optional<TalkSession>> loadActiveSession();
    static void clearActivePointer();
    // The folder names under the shop's "talk_sessions", sorted.
    static QCoro::Task<QStringList> listSessionIds(QString shopId = {});

    // Appends the events to the talk's events.jsonl, one compact line each.
    static QCoro::Task<FileResult> appendEvents(TalkSession record, QList<TalkEvent> events);
    // Every readable event in file order; unreadable lines are skipped with a warning.
    static QCoro::Task<QList<TalkEvent>> loadEvents(QString id, QString shopId = {});

    // The id a record's files are kept under.
    static QString folderKey(const TalkSession &record) { return record.clientRequestId; }
};
