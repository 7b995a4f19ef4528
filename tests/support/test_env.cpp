/*
 * Sets up a sandbox of home and XDG folders for the test process and gives tests file and waiting
 * helpers. pointHomeAt has to run first, because homePath and makeDir build on the root it
 * records. waitUntil keeps the event loop turning, so signals, timers and deferred deletions still
 * happen while a test waits.
 */
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace TestEnv {

// The root recorded by pointHomeAt. Before that call it is empty, so makeDir("a") would build
// "/work/a".
static QString g_home;

void pointHomeAt(const QString &root)
{
    g_home = root;
    const QStringList dirs = {"", "/.config", "/.local/share", "/.cache", "/tmp", "/Documents", "/runtime"};
    for (const QString &d : dirs)
        QDir().mkpath(root + d);
    // The XDG base directory rules want the runtime folder to be usable by its owner only.
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/.cache").toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (root + "/Documents").toUtf8());
    qputenv("TMPDIR", (root + "/tmp").toUtf8());
    // An XDG_RUNTIME_DIR that is already set is kept; only an unset or empty one is pointed inside
    // root.
    if (qgetenv("XDG_RUNTIME_DIR").isEmpty())
        qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toUtf8());
}

QString homePath() { return g_home; }

QString makeDir(const QString &name)
{
    const QString path = g_home + "/work/" + name;
    QDir().mkpath(path);
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // pred is asked once more at the deadline, so a condition met during the last pass still
        // counts as success.
        if (deadline.hasExpired())
            return pred();
        // Each pass gives events at most 20 ms. The 1 ms sleep keeps the loop from spinning hot
        // when nothing is queued.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Outside a running loop deleteLater() waits for an explicit turn, as in QTest::qWait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

} // namespace TestEnv
