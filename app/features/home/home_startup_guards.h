#pragma once

#include <QString>
#include <functional>
#include <optional>

// Process-wide guards of the home screen's start-up. A Home is made anew on every return to the
// home screen, so these outlive every screen and are never reset while the process runs.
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

    static HomeStartupGuards &instance();

    // A monotonic clock in milliseconds; tests may move it by hand.
    static qint64 nowMs();
    static void setClockForTests(std::function<qint64()> nowMs);
    // Forgets every guard and restores the shipped limits and the real clock.
    static void resetForTests();
};
