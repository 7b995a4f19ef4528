/*
 * Reads the logger's mirror file back as lines, after flushing the logger so that lines still
 * queued are included.
 */
#include "support/log_lines.h"

#include "commons/app_logger.h"
#include "support/test_env.h"

#include <QFile>

namespace TestLog {

QStringList lines()
{
    TestEnv::run(AppLogger::flush());
    QFile file(AppLogger::mirrorLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Blank lines are dropped, and a missing or unreadable file gives an empty list.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList matching(const QString &text) { return lines().filter(text); }

} // namespace TestLog
