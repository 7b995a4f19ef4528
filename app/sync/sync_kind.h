#pragma once

#include "commons/json_util.h"
#include "commons/net/sign_in_session.h"
#include "sync/record_tally.h"

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class SyncEngine;

// One kind of the content sync (home images, index video, category logos, …): its in-flight
// marks, its pending payload and the chain that turns a payload into the kind's files.
//
// Of the payloads that reach a busy kind only the latest is held; it runs once the running chain
// has ended. Every chain carries a generation number, so that the delayed reset of a stop never
// touches the working lists of a newer chain of the same kind. A chain belongs to the sign-in it
// began under: once that has ended, its stages stop at their next test as on a sign-out, so a
// payload of one account never reaches the next account's shop folder.
class SyncKind
{
public:
    SyncKind(SyncEngine &engine, QString eventName);
    virtual ~SyncKind();
    SyncKind(const SyncKind &) = delete;
    SyncKind &operator=(const SyncKind &) = delete;

    // The event that carries the kind's payload ("uploadImage", …).
    const QString &eventName() const { return _eventName; }

    // The handler of the kind's event: coalesce while busy, else start a new chain.
    void receive(const Json &payload);
    // The handler of the kind's follow-up stage events ("startWorksList", …); false when the
    // kind has no stage of that name.
    virtual bool receiveFollowUp(const QString & /*event*/) { return false; }

    virtual bool busy() const { return _mark; }
    // Whether a closing stage of another kind waits for this one before writing the failure file
    // (the index video and the category logos are not waited for).
    virtual bool holdsBackErrorFile() const { return true; }

    bool hasPending() const { return _pending.has_value(); }
    void dropPending() { _pending.reset(); }
    quint64 generation() const { return _generation; }
    // Sign-out: the running chain is replaced by none, its marks cleared and its lists released,
    // so each of its stages stops at its next test and a new chain may start at once. A payload
    // dropped so is logged once.
    void abandonChain();

protected:
    // Replaces the kind's working lists with new empty ones at the start of a chain.
    virtual void newWorkingLists() {}
    // Clears every mark and releases the working lists (sign-out).
    virtual void clearChainState() { _mark = false; }
    // The test before each item of a stage of chain gen, and before it writes or emits: the sync
    // is allowed, the chain is still the kind's current one and the sign-in it began under still
    // stands.
    bool live(quint64 gen) const;
    // Runs the first stage with the payload; the mark is already set.
    virtual QCoro::Task<> runFirstStage(Json payload) = 0;

    // The stop of a stage: drop the pending payload, clear the mark and, 500 ms later, apply
    // reset unless a newer chain has started meanwhile.
    // A stale stage (its chain gen replaced) changes nothing.
    void stop(quint64 gen, std::function<void()> reset = {}) { stopStage(gen, _mark, std::move(reset)); }
    // The same for a follow-up stage, whose own mark is cleared.
    void stopStage(quint64 gen, bool &mark, std::function<void()> reset = {});
    // The flush at the end of a chain: a held payload runs when the kind is idle and the sync is
    // allowed; otherwise it stays for a later flush.
    void flush();
    // The flush of the kinds that end their chain inline: the held payload is taken in any case
    // and dropped when the sync is no longer allowed.
    void flushInline();
    // Clears the mark at the end of a stage of chain gen; false (and nothing cleared) when a newer
    // chain has started since, which then owns the mark, the lists and the flush.
    bool endStage(quint64 gen) { return endStage(gen, _mark); }
    bool endStage(quint64 gen, bool &mark);
    // A follow-up stage starts unless its mark is set, in which case the event is dropped.
    static void startFollowUp(bool &mark, const std::function<QCoro::Task<>()> &stage);
    // The test before each item of a stage of chain gen: true while the sync is allowed and the
    // chain is still the kind's current one. Otherwise stopOperation runs, once per stage (stopped
    // remembers it), and every later test of that stage says false as well.
    bool mayContinue(quint64 gen, bool &stopped, const std::function<void()> &stopOperation);
    // The end of the closing stage of chain gen: clears the mark, writes the failure file unless
    // another catalogue kind is still busy, logs the stage end with "allowUpload=<flag>" and
    // flushes a held payload.
    void endClosingStage(quint64 gen, const QString &stage, const QElapsedTimer &stopwatch);
    // Whether the kind may write its files from a reply of which tally counts the records: not
    // when it held records and every one was refused (logged once), so the files and their
    // backups keep the last good reply.
    bool acceptsReply(const RecordTally &tally) const;
    // Ends chain gen at its first stage when the payload is not the list the kind expects: the
    // kind's files stay as they are (a broken reply must not empty them).
    void endRefusedChain(quint64 gen, const QString &stage, const QElapsedTimer &stopwatch, const Json &payload);
    // Ends chain gen at its first stage without writing anything: the stage end is logged with
    // "allowUpload=<flag>", the mark cleared and a held payload flushed.
    void endUnwrittenChain(quint64 gen, const QString &stage, const QElapsedTimer &stopwatch);

    SyncEngine &_engine;
    bool _mark = false;

private:
    void startChain(Json payload);
    // The held payload, taken; none when it was held for a sign-in that has ended (logged).
    std::optional<Json> takePending();
    void logDropped() const;

    QString _eventName;
    std::optional<Json> _pending;
    SignInSession::Ticket _pendingSignIn = SignInSession::pin();
    quint64 _generation = 0;
    SignInSession::Ticket _chainSignIn = SignInSession::pin();
    mutable quint64 _droppedGeneration = 0; // the last chain whose drop was logged
};
