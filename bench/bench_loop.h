#pragma once
// Small helpers the benchmarks share: the process's resident memory, the median and range of
// timings, and running the real event loop (deferred deletions included) for a while or until
// something holds.

#include <QByteArray>
#include <QtGlobal>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <time.h>

namespace bench {

// Benchmarks run without a display: the offscreen platform unless QT_QPA_PLATFORM asks for one.
// Its own screen (800 x 800) is smaller than the program's window, which would then open fitted to
// it; a desktop's 1920 x 1080 screen keeps the window at its designed size, as on the showroom's
// machines. Programs the benchmark starts inherit the platform. Call before the application object.
inline void headlessUnlessAsked()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    static QTemporaryDir folder;
    QFile screens(folder.filePath(QStringLiteral("screens.json")));
    if (folder.isValid() && screens.open(QIODevice::WriteOnly)
        && screens.write(R"({"screens":[{"name":"desktop","x":0,"y":0,"width":1920,"height":1080}]})") > 0) {
        screens.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toLocal8Bit());
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

// A home of the run's own: settings and shop folders go to a temporary folder, removed when the
// run ends. Made before the application object.
class PrivateHome
{
public:
    PrivateHome()
    {
        qputenv("HOME", _dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (_dir.path() + QStringLiteral("/.config")).toUtf8());
        qputenv("XDG_DOCUMENTS_DIR", (_dir.path() + QStringLiteral("/Documents")).toUtf8());
    }

private:
    QTemporaryDir _dir;
};

// The index-th command-line argument as a whole number, at least minimum; fallback when absent.
inline int argOr(int argc, char **argv, int index, int fallback, int minimum = 1)
{
    return argc > index ? std::max(minimum, QString::fromLocal8Bit(argv[index]).toInt()) : fallback;
}

// The middle value of a run of timings (the upper middle of an even count); 0 for none.
template <typename Values>
double median(Values values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return double(values[values.size() / 2]);
}

// "lowest-highest" of a run of timings with digits decimals ("" for none).
template <typename Values>
std::string range(const Values &values, int digits = 1)
{
    if (values.empty())
        return {};
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.*f-%.*f", digits, double(*low), digits, double(*high));
    return text;
}

// Resident set size of this process in MiB (0 where /proc cannot be read).
inline double rssMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// The CPU milliseconds this thread has used: on a shared, loaded machine wall time mostly measures
// the other processes.
inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Points HOME and the XDG folders at root, so a run starts from a fresh home folder. Call before
// the application object is made.
inline void useHomeFolder(const QString &root)
{
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/.cache").toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (root + "/Documents").toUtf8());
}

// The files below root, in every subfolder.
inline int countFiles(const QString &root)
{
    int n = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// Runs the real event loop for about ms milliseconds.
inline void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(std::max(0, ms), &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() holds (true) or timeoutMs passes (false).
inline bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        spinFor(1);
    }
    return true;
}

// Runs the event loop, sleeping between events as the application's own loop does, until done()
// holds; the seconds it took. (Polling processEvents would keep a core busy and slow the worker
// threads and servers under measure on a loaded machine.)
inline double runUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    if (!done()) {
        check.start();
        loop.exec();
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

// The closing line of one measure, in a form scripts compare across runs: a ratio against a floor
// measured in the same run, a worst time in milliseconds, or a resident size in MiB.
inline void measure(const std::string &name, double ratio, double goal)
{
    std::printf("measure=%s ratio=%.2f goal=%.2f\n", name.c_str(), ratio, goal);
    std::fflush(stdout);
}
inline void measureWorst(const std::string &name, double worstMs, double goalMs)
{
    std::printf("measure=%s worst_ms=%.1f goal=%.1f\n", name.c_str(), worstMs, goalMs);
    std::fflush(stdout);
}
inline void measureRss(const std::string &name, double rssMiB, double goalMiB)
{
    std::printf("measure=%s rss_mib=%.1f goal=%.1f\n", name.c_str(), rssMiB, goalMiB);
    std::fflush(stdout);
}

} // namespace bench
