/*
 * Reads and clears the logger's mirror file, flushing the logger first in both cases so that
 * queued lines are on disk.
 */
#include "support/log_capture.h"

#include "commons/storage/app_logger.h"
#include "support/test_env.h"

#include <QFile>

namespace LogCapture {

QString mirrorText()
{
    TestEnv::run(AppLogger::flush());
    return QString::fromUtf8(TestEnv::readFile(AppLogger::mirrorLogPath()));
}

QStringList mirrorLinesWith(const QString &fragment)
{
    QStringList found;
    // A final newline leaves an empty last piece, which matches only an empty fragment.
    const QStringList lines = mirrorText().split(u'\n');
    for (const QString &line : lines) {
        if (line.contains(fragment))
            found << line;
    }
    return found;
}

void clearMirror()
{
    TestEnv::run(AppLogger::flush());
    // Truncating keeps the file in place at zero length.
    QFile::resize(AppLogger::mirrorLogPath(), 0);
}

} // namespace LogCapture
