// Start-up to the first frame, each run a new process timed from its launch to its first painted
// frame, against a bare Qt Widgets window of the same size built the same way (a floor):
//  - the app on a warm home folder (one it has already started in);
//  - the app on a new home folder each time (no settings, no caches of any library).
// The app's first frame is the first paint of the sign-in screen, in a program linked as the
// real one is (bench/startup/app_window.cpp). The runs alternate, so load on
// a shared machine falls on all three alike; each figure is the median.
// Each measure ends with a line "measure=<name> ratio=<x> goal=<y>".
//
//   startup_bench [rounds=7]
#include "bench_loop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

QProcessEnvironment homeAt(const QString &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *dir : {"", "/.config", "/.local/share", "/.cache", "/tmp", "/Documents"})
        QDir().mkpath(root + dir);
    env.insert("HOME", root);
    env.insert("XDG_CONFIG_HOME", root + "/.config");
    env.insert("XDG_DATA_HOME", root + "/.local/share");
    env.insert("XDG_CACHE_HOME", root + "/.cache");
    env.insert("XDG_DOCUMENTS_DIR", root + "/Documents");
    env.insert("TMPDIR", root + "/tmp");
    return env;
}

// Milliseconds from launching program to its "frame" line; negative when it never came.
double msToFirstFrame(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    while (process.waitForReadyRead(30000)) {
        if (process.readAllStandardOutput().contains("frame")) {
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            process.waitForFinished(5000);
            return ms;
        }
    }
    process.kill();
    process.waitForFinished(5000);
    std::fprintf(stderr, "%s gave no frame: %s\n", qPrintable(program), process.readAllStandardError().constData());
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    bench::headlessUnlessAsked();
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const QString self = QStringLiteral(STARTUP_APP_WINDOW);
    QTemporaryDir scratch(QDir::tempPath() + "/kestrova-startup-XXXXXX");
    const QProcessEnvironment warm = homeAt(scratch.path() + "/warm");
    // The warm folder has seen the app once.
    (void)msToFirstFrame(self, {}, warm);
    (void)msToFirstFrame(QStringLiteral(STARTUP_BARE_WINDOW), {}, warm);

    std::vector<double> bare, warmApp, newApp;
    for (int round = 0; round < rounds; ++round) {
        bare.push_back(msToFirstFrame(QStringLiteral(STARTUP_BARE_WINDOW), {}, warm));
        warmApp.push_back(msToFirstFrame(self, {}, warm));
        newApp.push_back(msToFirstFrame(self, {}, homeAt(scratch.path() + QStringLiteral("/new%1").arg(round))));
    }
    const double floor = bench::median(bare);
    std::printf("first frame: bare Qt window %.0f ms (%s); app on a warm home %.0f ms (%s); app on a new home %.0f ms (%s)\n",
                floor, bench::range(bare, 0).c_str(), bench::median(warmApp), bench::range(warmApp, 0).c_str(),
                bench::median(newApp), bench::range(newApp, 0).c_str());
    bench::measure("startup_warm_home", bench::median(warmApp) / floor, 1.2);
    bench::measure("startup_new_home", bench::median(newApp) / floor, 1.2);
    return 0;
}
