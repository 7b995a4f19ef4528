#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The one logger: every line goes to "diagnostics.log" in the shop folder (once attached) and to
// the mirror log in the system temporary folder. Callers never wait for file writes except
// through flush() and checkpoint().
//
// Line format: "<local ISO time with ms[+us]> [LEVEL][tag] message". File writes run on one serial
// worker thread in call order; lines of the tags "talk", "win_video", "mic" and "diag" are also
// appended to the mirror log before the call returns. Safe to call from any thread.
class AppLogger final
{
public:
    AppLogger() = delete;

    // Rotated "diagnostics-<time>.log" files kept beside the current log; older ones are deleted.
    static constexpr int kKeptRotatedLogs = 5;

    static void info(const QString &tag, const QString &message);
    static void warn(const QString &tag, const QString &message);
    static void error(const QString &tag, const QString &message);
    // Appends " | error=<errorText>" to the message.
    static void error(const QString &tag, const QString &message, const QString &errorText);

    // An INFO line under "talk" that is on disk in both files when the task completes.
    static QCoro::Task<> checkpoint(QString message);
    // Completes when every line logged before the call has been written.
    static QCoro::Task<> flush();
    static QCoro::Task<> initFileSink(QString directory, QString machine, QString sessionId);
    static QCoro::Task<> reattachFileSink(QString directory);

    static std::optional<QString> logFilePath();
    static QString mirrorLogPath();

    // The current local time as the log lines spell it.
    static QString timestamp();

    // Waits for pending writes, then forgets the sink, the mirror handle and the rotation counter.
    static void resetForTests();
};

// A boolean field of a log line: "true" or "false".
inline QString logFlag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
