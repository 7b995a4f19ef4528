#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The one logger: every line goes to "diagnostics.log" in the shop folder (once attached) and to
// the mirror log in the system temporary folder. Callers never wait for file writes except
// through flush() and checkpoint().
class AppLogger final
{
public:
    AppLogger() = delete;

    static void info(const QString &tag, const QString &message);
    static void warn(const QString &tag, const QString &message);
    static void error(const QString &tag, const QString &message);
    static void error(const QString &tag, const QString &message, const QString &errorText);

    static QCoro::Task<> checkpoint(QString message);
    static QCoro::Task<> flush();
    static QCoro::Task<> initFileSink(QString directory, QString machine, QString sessionId);
    static QCoro::Task<> reattachFileSink(QString directory);

    static std::optional<QString> logFilePath();
    static QString mirrorLogPath();
};
