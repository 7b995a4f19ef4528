/*
 * Runs one sync kind's chains of stages. receive either starts a chain or, while the kind is busy,
 * holds the payload. Starting a chain bumps the generation, pins the current sign-in and makes new
 * working lists. Each stage tests live(gen) to learn whether its chain is still current, still
 * under its sign-in and still allowed to upload. endStage and stopStage clear a mark only for the
 * current generation, and flush or flushInline then start the held payload. abandonChain bumps the
 * generation, so every running stage finds itself stale.
 */
#include "sync/sync_kind.h"

#include "commons/storage/app_logger.h"
#include "sync/sync_engine.h"

#include <QTimer>

namespace {
// The delay before a stop's reset runs; the generation test inside the timer keeps a chain that
// starts within it from losing its lists.
constexpr int kStopResetDelayMs = 500;
}

SyncKind::SyncKind(SyncEngine &engine, QString eventName)
    : _engine(engine)
    , _eventName(std::move(eventName))
{
}

SyncKind::~SyncKind() = default;

void SyncKind::receive(const Json &payload)
{
    if (busy()) {
        // Only the latest payload is kept: an earlier held one is overwritten, and its sign-in
        // ticket is replaced, so takePending judges the newest payload's session.
        _pending = payload;
        _pendingSignIn = SignInSession::pin();
        AppLogger::info(QStringLiteral("bus"), QStringLiteral("%1 coalesced while in_flight %2")
                                                   .arg(_eventName, SyncEngine::pendingBusPayloadHint(payload)));
        return;
    }
    // Starting directly with a newer payload makes any older held one stale.
    _pending.reset();
    startChain(payload);
}

void SyncKind::startChain(Json payload)
{
    // Bumping the generation first makes every stage of the previous chain fail its gen test. For
    // example, a stage holding gen 3 compares against 4 and stops writing.
    ++_generation;
    _chainSignIn = SignInSession::pin();
    newWorkingLists();
    // Set before the stage begins, so a stage that ends without waiting still clears it.
    _mark = true;
    runFirstStage(std::move(payload)); // runs on as its own task
}

void SyncKind::logDropped() const
{
    AppLogger::info(QStringLiteral("sync"), QStringLiteral("%1 payload_dropped reason=signed_out").arg(_eventName));
}

std::optional<Json> SyncKind::takePending()
{
    std::optional<Json> payload = std::move(_pending);
    _pending.reset();
    if (payload && !_pendingSignIn.isCurrent()) {
        logDropped();
        return std::nullopt;
    }
    return payload;
}

void SyncKind::abandonChain()
{
    // The drop is logged only when a chain was running or a payload was waiting.
    if (busy() || _pending)
        logDropped();
    ++_generation;
    _pending.reset();
    clearChainState();
}

bool SyncKind::live(quint64 gen) const
{
    if (gen != _generation)
        return false;
    if (!_chainSignIn.isCurrent()) {
        // Its stages stop as on a sign-out; the drop is told once for the chain.
        if (_droppedGeneration != gen) {
            // _droppedGeneration is mutable, so this const test can remember that the drop of
            // chain gen was logged; later calls for the same gen stay silent.
            _droppedGeneration = gen;
            logDropped();
        }
        return false;
    }
    return _engine.allowUpload();
}

void SyncKind::stopStage(quint64 gen, bool &mark, std::function<void()> reset)
{
    if (gen != _generation)
        return;
    _pending.reset();
    mark = false;
    // The generation is captured now. If a new chain starts within the delay, _generation no
    // longer matches and reset is skipped.
    const quint64 stoppedGeneration = _generation;
    QTimer::singleShot(kStopResetDelayMs, &_engine, [this, stoppedGeneration, reset = std::move(reset)] {
        // A chain started within the delay owns the lists now.
        if (reset && _generation == stoppedGeneration)
            reset();
    });
}

void SyncKind::flush()
{
    // The payload stays held while a chain runs or uploads are refused; a later flush retries it.
    if (busy() || !_pending || !_engine.allowUpload())
        return;
    if (std::optional<Json> payload = takePending())
        startChain(std::move(*payload));
}

void SyncKind::flushInline()
{
    // Unlike flush, this takes the payload first, so when uploads are refused the payload is
    // discarded rather than kept.
    std::optional<Json> payload = takePending();
    if (payload && _engine.allowUpload())
        startChain(std::move(*payload));
}

bool SyncKind::endStage(quint64 gen, bool &mark)
{
    if (gen != _generation)
        return false;
    mark = false;
    return true;
}

void SyncKind::startFollowUp(bool &mark, const std::function<QCoro::Task<>()> &stage)
{
    // A set mark means the stage is already running, so the duplicate event is dropped, not
    // queued.
    if (mark)
        return;
    mark = true;
    // The task is not awaited. The mark is set before it starts, so an event that arrives during
    // its first step is refused.
    stage(); // runs on as its own task
}

bool SyncKind::mayContinue(quint64 gen, bool &stopped, const std::function<void()> &stopOperation)
{
    if (stopped)
        return false;
    // A replaced chain was stopped before its successor could start; it must not write.
    if (live(gen))
        return true;
    // stopped is set so stopOperation runs once per stage, however often the test repeats.
    stopped = true;
    stopOperation();
    return false;
}

void SyncKind::endRefusedChain(quint64 gen, const QString &stage, const QElapsedTimer &stopwatch, const Json &payload)
{
    AppLogger::warn(QStringLiteral("sync"), QStringLiteral("payload_refused event=%1 reason=not_a_list type=%2")
                                                .arg(_eventName, QString::fromLatin1(payload.type_name())));
    endUnwrittenChain(gen, stage, stopwatch);
}

bool SyncKind::acceptsReply(const RecordTally &tally) const
{
    if (!tally.refusedEverything())
        return true;
    tally.warnRefusedReply(_eventName);
    return false;
}

void SyncKind::endUnwrittenChain(quint64 gen, const QString &stage, const QElapsedTimer &stopwatch)
{
    // endStage runs before flush so that the mark is clear and busy() lets the held payload start.
    const bool current = endStage(gen);
    _engine.stageEnd(stage, stopwatch, QStringLiteral("allowUpload=%1").arg(logFlag(_engine.allowUpload())));
    if (current)
        flush();
}

void SyncKind::endClosingStage(quint64 gen, const QString &stage, const QElapsedTimer &stopwatch)
{
    const bool current = endStage(gen);
    // saveError is skipped while the engine reports that another kind still holds the failure file
    // back.
    if (!_engine.errorFileHeldBack())
        _engine.saveError();
    _engine.stageEnd(stage, stopwatch, QStringLiteral("allowUpload=%1").arg(logFlag(_engine.allowUpload())));
    if (current)
        flush();
}
