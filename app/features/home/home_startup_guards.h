#pragma once

#include <QString>
#include <functional>
#include <optional>

// Process-wide guards of the home screen's start-up. A Home is made anew on every return to the
// home screen, so these outlive every screen. They belong to one sign-in: the first look at them
// after a sign-out or another sign-in finds the gap, in-flight and succeeded-once guards fresh,
// so a new sign-in's Home runs its own start-up. A run of an ended sign-in that is still going
// on leaves them alone (see runsUnderWay()).
struct HomeStartupGuards final
{
    static constexpr qint64 kMinGapMs = 16000;       // between two admitted start-ups
    static constexpr qint64 kPhaseLimitMs = 90000;   // a screen's start-up phase at most
    static constexpr qint64 kBudgetMs = 8000;        // logged only
    static constexpr qint64 kSlowIoThresholdMs = 50; // logged only

    bool startupInFlight = false;
    std::optional<qint64> lastStartupAtMs; // monotonic, see nowMs()
    bool startupSucceededOnce = false;
    bool worksWarmupInFlight = false;
    int startupSeq = 0;

    // Time limits in effect; tests shorten them, the shipped values are the constants above.
    qint64 minGapMs = kMinGapMs;
    qint64 phaseLimitMs = kPhaseLimitMs;

    // The guards of the current sign-in.
    static HomeStartupGuards &instance();

    // Start-up passes and works fetches still under way, of this sign-in or an ended one.
    static int runsUnderWay();
    // Counts one such run for as long as it lives.
    struct RunUnderWay
    {
        RunUnderWay();
        ~RunUnderWay();
        RunUnderWay(const RunUnderWay &) = delete;
        RunUnderWay &operator=(const RunUnderWay &) = delete;
    };

    // A monotonic clock in milliseconds; tests may move it by hand.
    static qint64 nowMs();
    static void setClockForTests(std::function<qint64()> nowMs);
    // Forgets every guard and restores the shipped limits and the real clock.
    static void resetForTests();
};
