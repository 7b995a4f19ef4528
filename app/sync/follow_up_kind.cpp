/*
 * Writes a follow-up kind's two working lists to disk, emits its follow-up events, and ends each
 * follow-up stage. A follow-up end that arrives while the first stage's mark is still set is
 * recorded as owed. flushAfterFirstStage replays that owed end. Otherwise closeFollowUp writes the
 * failure file, releases the lists and flushes.
 */
#include "sync/follow_up_kind.h"

#include "commons/storage/posix_io.h"
#include "commons/storage/data_files.h"
#include "commons/event_bus.h"
#include "sync/sync_engine.h"

#include <QDir>
#include <utility>

FollowUpKind::FollowUpKind(SyncEngine &engine, QString eventName, QStringList followUpEvents)
    : SyncKind(engine, std::move(eventName))
    , _followUpEvents(std::move(followUpEvents))
{
}

bool FollowUpKind::busy() const
{
    // The kind is busy while the first stage's mark or any of the four follow-up marks is set.
    return _mark || _listMark || _detailMark || _listOtherMark || _detailOtherMark;
}

void FollowUpKind::newWorkingLists()
{
    // Owed ends belong to the previous chain, so fresh lists start with nothing owed.
    _followUpEndOwed = false;
    _releaseDetailsOwed = false;
    _entries = std::make_shared<Json>(Json::array());
    _details = std::make_shared<Json>(Json::array());
}

void FollowUpKind::clearChainState()
{
    _mark = _listMark = _detailMark = _listOtherMark = _detailOtherMark = false;
    _followUpEndOwed = false;
    _releaseDetailsOwed = false;
    _entries.reset();
    _details.reset();
}

QCoro::Task<QString> FollowUpKind::writeDataFiles(QString shopDir, QString listFile, QString detailsFile)
{
    // Both texts are taken before the first wait, so they belong to this chain.
    return writeDataTexts(std::move(shopDir), std::move(listFile), dumpJson(*_entries), std::move(detailsFile),
                          dumpJson(*_details));
}

QCoro::Task<QString> FollowUpKind::writeDataTexts(QString shopDir, QString listFile, QString listText, QString detailsFile,
                                                  QString detailsText)
{
    ensurePrivateDir(shopDir);
    // The details file is written only after the list file succeeds. On failure, the returned text
    // is the writer's error followed by its code in parentheses.
    const FileResult list = co_await AtomicFileWriter::writeString(QDir(shopDir).filePath(listFile), listText);
    if (!list.ok)
        co_return QStringLiteral("%1 (%2)").arg(list.error).arg(list.errorCode);
    const FileResult details = co_await AtomicFileWriter::writeString(QDir(shopDir).filePath(detailsFile), detailsText);
    if (!details.ok)
        co_return QStringLiteral("%1 (%2)").arg(details.error).arg(details.errorCode);
    co_return QString();
}

void FollowUpKind::emitFollowUps(quint64 gen)
{
    for (const QString &event : _followUpEvents) {
        // live(gen) is checked before each event, because handlers of an earlier emit can end the
        // chain before the next event goes out.
        if (live(gen))
            bus().emit(event, std::string("test")); // the payload is not read
    }
}

void FollowUpKind::endFollowUp(quint64 gen, bool &mark, bool releaseDetails)
{
    // When endStage says this end does not count for chain gen, nothing else happens.
    if (!endStage(gen, mark))
        return;
    if (_mark) {
        _followUpEndOwed = true;
        // Once any owed end asks for the details to be released, the request stays set until it is
        // replayed.
        _releaseDetailsOwed = _releaseDetailsOwed || releaseDetails;
        return; // the kind is busy: the flush would do nothing either
    }
    closeFollowUp(releaseDetails);
}

void FollowUpKind::flushAfterFirstStage()
{
    if (!_followUpEndOwed) {
        flush();
        return;
    }
    _followUpEndOwed = false;
    // std::exchange clears the owed release flag and passes its old value on.
    closeFollowUp(std::exchange(_releaseDetailsOwed, false));
}

void FollowUpKind::closeFollowUp(bool releaseDetails)
{
    // While the engine holds the error file back, both lists are kept and only the flush runs.
    if (!_engine.errorFileHeldBack()) {
        _engine.saveError();
        _entries.reset();
        if (releaseDetails)
            _details.reset();
    }
    flush();
}
