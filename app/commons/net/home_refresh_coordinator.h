#pragma once

#include "commons/net/sign_in_session.h"

#include <QString>
#include <functional>
#include <optional>

// Admits one whole-catalogue refresh chain at a time. The home screen asks without force and is
// also declined within 15 s of the last chain that completed, so returning to the home screen
// over and over does not fetch the catalogue again; the download center asks with force.
// The lease and the throttle belong to the sign-in they were taken under: after a sign-out or
// another sign-in, the next chain is neither declined by a chain of the ended sign-in that is
// still finishing nor throttled by its success. Static, process-wide, UI thread only.
class HomeRefreshCoordinator final
{
public:
    HomeRefreshCoordinator() = delete;

    static constexpr qint64 kMinGapMs = 15000;

    // True hands out the lease; the caller must call release() exactly once afterwards.
    static bool tryAcquire(bool force);
    // success: the chain completed (starts the throttle window); hint: why it failed, for the log.
    // takenUnder: the sign-in pinned when the lease was taken; a chain whose sign-in has ended
    // gives back only a lease that is still its own and starts no throttle window.
    static void release(const std::optional<QString> &hint, bool success,
                        const SignInSession::Ticket &takenUnder = SignInSession::pin());

    // The text, or its first max UTF-16 units followed by "…" when longer.
    static QString shortenForLog(const QString &value, int max = 200);

    // A monotonic clock in microseconds; tests move time by hand. An empty function restores the
    // real clock. resetForTests() also forgets the lease and the last success.
    static void setClockForTests(std::function<qint64()> nowMicros);
    static void resetForTests();
};
