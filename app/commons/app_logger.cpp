// Placeholder until the real logger lands: lines go to standard error only.
#include "commons/app_logger.h"

#include <QDateTime>
#include <QDir>
#include <cstdio>

static void writeLine(const char *level, const QString &tag, const QString &message)
{
    // Builds "<ISO timestamp with milliseconds> [LEVEL][tag] message" in local time, then writes
    // it to standard error as UTF-8 with a trailing newline.
    const QString line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + " [" + level + "][" + tag + "] " + message;
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

void AppLogger::info(const QString &tag, const QString &message) { writeLine("INFO", tag, message); }
void AppLogger::warn(const QString &tag, const QString &message) { writeLine("WARN", tag, message); }
void AppLogger::error(const QString &tag, const QString &message) { writeLine("ERROR", tag, message); }
void AppLogger::error(const QString &tag, const QString &message, const QString &errorText)
{
    writeLine("ERROR", tag, message + " | error=" + errorText);
}
// Logs at INFO under the fixed tag "talk" and finishes at once without waiting for anything.
QCoro::Task<> AppLogger::checkpoint(QString message) { info("talk", message); co_return; }
QCoro::Task<> AppLogger::flush() { co_return; }
QCoro::Task<> AppLogger::initFileSink(QString, QString, QString) { co_return; }
QCoro::Task<> AppLogger::reattachFileSink(QString) { co_return; }
// Stays nullopt because no file sink is ever attached here.
std::optional<QString> AppLogger::logFilePath() { return std::nullopt; }
// Only builds the path inside the system temporary folder; nothing in this file opens or writes
// it.
QString AppLogger::mirrorLogPath() { return QDir::tempPath() + "/kestrova_diagnostics.log"; }
