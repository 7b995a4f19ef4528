#include "features/talk/talk_session_recovery.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/shared_helper.h"
#include "features/talk/talk_session_local_store.h"
#include "features/talk/talk_session_status.h"

#include <QFileInfo>
#include <algorithm>

namespace {

const QString kTag = QStringLiteral("talk");

} // namespace

// Every readable talk of the shop's store that belongs there, oldest first.
QCoro::Task<QList<TalkSession>> TalkSessionRecovery::readStoredTalks(QString shopId, Hooks hooks)
{
    QList<TalkSession> found;
    QCoro::Task<QStringList> listing = TalkSessionLocalStore::listSessionIds(shopId);
    const QStringList folders = co_await std::move(listing);
    QCoro::Task<QString> rooting = TalkSessionLocalStore::rootDir(shopId);
    const QString root = co_await std::move(rooting);
    if (!hooks.owner)
        co_return found;
    for (const QString &folder : folders) {
        if (hooks.isOwnTalk(folder))
            continue;
        if (!QFileInfo::exists(root + QLatin1Char('/') + folder + QStringLiteral("/session.json")))
            continue; // a start cut off before its first save left only the folder
        QCoro::Task<std::optional<TalkSession>> loading = TalkSessionLocalStore::loadSession(folder, shopId);
        const std::optional<TalkSession> record = co_await std::move(loading);
        if (!hooks.owner)
            co_return QList<TalkSession>();
        if (!record) {
            AppLogger::warn(kTag, QStringLiteral("recovery_unreadable id=") + folder);
            continue;
        }
        if (record->shopId != shopId) {
            AppLogger::warn(kTag, QStringLiteral("recovery_foreign_shop id=%1 shop=%2").arg(folder, record->shopId));
            continue;
        }
        if (TalkSessionLocalStore::safeId(TalkSessionLocalStore::folderKey(*record)) != folder) {
            AppLogger::warn(kTag, QStringLiteral("recovery_id_mismatch id=%1 record=%2")
                                      .arg(folder, TalkSessionLocalStore::folderKey(*record)));
            continue;
        }
        found.append(*record);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const TalkSession &a, const TalkSession &b) { return a.startedAt < b.startedAt; });
    co_return found;
}

QCoro::Task<QList<TalkSession>> TalkSessionRecovery::findUnfinishedTalks(QString shopId, Hooks hooks)
{
    QList<TalkSession> resumed;
    QCoro::Task<QList<TalkSession>> reading = readStoredTalks(shopId, hooks);
    const QList<TalkSession> found = co_await std::move(reading);
    if (!hooks.owner)
        co_return resumed;
    const QString pointer = SharedHelper::getString(TalkSessionLocalStore::activePointerKey);
    const auto clearPointerOf = [&pointer](const QString &folder) {
        if (pointer == folder && SharedHelper::getString(TalkSessionLocalStore::activePointerKey) == folder)
            TalkSessionLocalStore::clearActivePointer();
    };

    for (const TalkSession &record : found) {
        const QString folder = TalkSessionLocalStore::safeId(TalkSessionLocalStore::folderKey(record));
        const TalkSessionStatus status = record.status;
        const QString fields = QStringLiteral(" id=%1 status=%2").arg(record.talkSessionId, TalkSessionStatuses::name(status));
        bool setAside = status == TalkSessionStatus::interrupted && !record.audioUploaded
                        && record.statusMessage.contains(QStringLiteral("未正常结束"));
        if (status == TalkSessionStatus::recording || status == TalkSessionStatus::starting) {
            // Cut off while it recorded: what the recorder wrote in whole fragments is the talk.
            QCoro::Task<std::optional<qint64>> measuring = hooks.recordedMs(record);
            const std::optional<qint64> recorded = co_await std::move(measuring);
            if (!hooks.owner)
                co_return resumed;
            setAside = !recorded || *recorded <= 0;
        }
        if (setAside) {
            AppLogger::info(kTag, QStringLiteral("discard_mid_recording_session") + fields);
            clearPointerOf(folder);
            continue;
        }
        if (status == TalkSessionStatus::uploaded) {
            // The server accepted the closing call; only the final save was cut off.
            const TalkSession done = record.copyWith(
                {.status = TalkSessionStatus::completed, .uploadError = QString(), .statusMessage = QStringLiteral("上传完成")});
            QCoro::Task<bool> saving = hooks.save(done);
            co_await std::move(saving);
            if (!hooks.owner)
                co_return resumed;
            if (SharedHelper::getString(TalkSessionLocalStore::activePointerKey) == folder)
                TalkSessionLocalStore::clearActivePointer();
            continue;
        }
        if (TalkSessionStatuses::needsRecovery(status) || status == TalkSessionStatus::starting) {
            AppLogger::warn(kTag, QStringLiteral("recovery_found") + fields);
            resumed.append(record);
            continue;
        }
        clearPointerOf(folder);
    }
    co_return resumed;
}
