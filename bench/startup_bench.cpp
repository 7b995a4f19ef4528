// Start-up to the first frame, each run a new process timed from its launch to its first painted
// frame, against a bare Qt Widgets window of the same size built the same way (a floor):
//  - the app on a warm home folder (one it has already started in);
//  - the app on a new home folder each time (no settings, no caches of any library).
// The app's first frame is its window's first paint, in a program linked and started as the real
// one is (bench/startup/app_window.cpp); the time to the sign-in screen's first paint, once the app
// library is loaded, is printed beside it. Each app launch is paired with a bare window launched
// just before it, and each ratio is the median of the pairs'.
// Each measure ends with a line "measure=<name> ratio=<x> goal=<y>".
//
//   startup_bench [rounds=15]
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

struct Marks
{
    double frame = -1;  // the window's first frame
    double signIn = -1; // the sign-in screen's first paint (the app's programs only)
};

// Milliseconds from launching program to its "frame" line and, when asked, its "signin" line;
// negative when one never came.
Marks marksOf(const QString &program, const QProcessEnvironment &env, bool untilSignIn)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program);
    Marks marks;
    QByteArray seen;
    while (process.waitForReadyRead(30000)) {
        seen += process.readAllStandardOutput();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (marks.frame < 0 && seen.contains("frame"))
            marks.frame = ms;
        if (marks.signIn < 0 && seen.contains("signin"))
            marks.signIn = ms;
        if (marks.frame >= 0 && (!untilSignIn || marks.signIn >= 0))
            break;
    }
    if (marks.frame < 0 || (untilSignIn && marks.signIn < 0))
        std::fprintf(stderr, "%s gave no mark: %s\n", qPrintable(program), process.readAllStandardError().constData());
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return marks;
}

} // namespace

int main(int argc, char **argv)
{
    bench::headlessUnlessAsked();
    QCoreApplication app(argc, argv);
    const int rounds = bench::argOr(argc, argv, 1, 15);
    const QString self = QStringLiteral(STARTUP_APP_WINDOW);
    const QString bareWindow = QStringLiteral(STARTUP_BARE_WINDOW);
    QTemporaryDir scratch(QDir::tempPath() + "/kestrova-startup-XXXXXX");
    const QProcessEnvironment warm = homeAt(scratch.path() + "/warm");
    // The warm folder has seen the app once.
    (void)marksOf(self, warm, true);
    (void)marksOf(bareWindow, warm, false);

    // Each app launch is paired with a bare window launched just before it, and the figure is the
    // median of the pairs' ratios: on a shared machine one launch moves by a third with what else
    // runs, and a pair shares most of that.
    std::vector<double> bare, warmFrame, warmSignIn, newFrame, newSignIn, warmRatios, newRatios;
    for (int round = 0; round < rounds; ++round) {
        const double bareBeforeWarm = marksOf(bareWindow, warm, false).frame;
        const Marks onWarm = marksOf(self, warm, true);
        const double bareBeforeNew = marksOf(bareWindow, warm, false).frame;
        const Marks onNew = marksOf(self, homeAt(scratch.path() + QStringLiteral("/new%1").arg(round)), true);
        bare.insert(bare.end(), {bareBeforeWarm, bareBeforeNew});
        warmFrame.push_back(onWarm.frame);
        warmSignIn.push_back(onWarm.signIn);
        newFrame.push_back(onNew.frame);
        newSignIn.push_back(onNew.signIn);
        warmRatios.push_back(onWarm.frame / bareBeforeWarm);
        newRatios.push_back(onNew.frame / bareBeforeNew);
    }
    const double floor = bench::median(bare);
    std::printf("first frame: bare Qt window %.0f ms (%s); app on a warm home %.0f ms (%s); app on a new home %.0f ms (%s)\n",
                floor, bench::range(bare, 0).c_str(), bench::median(warmFrame), bench::range(warmFrame, 0).c_str(),
                bench::median(newFrame), bench::range(newFrame, 0).c_str());
    std::printf("first frame / the bare window launched just before, median of %d pairs: warm home %.2f (%s), new home %.2f (%s)\n",
                rounds, bench::median(warmRatios), bench::range(warmRatios, 2).c_str(), bench::median(newRatios),
                bench::range(newRatios, 2).c_str());
    std::printf("sign-in screen painted: on a warm home %.0f ms (%s), %.2fx the bare window; on a new home %.0f ms (%s), %.2fx\n",
                bench::median(warmSignIn), bench::range(warmSignIn, 0).c_str(), bench::median(warmSignIn) / floor,
                bench::median(newSignIn), bench::range(newSignIn, 0).c_str(), bench::median(newSignIn) / floor);
    bench::measure("startup_warm_home", bench::median(warmRatios), 1.2);
    bench::measure("startup_new_home", bench::median(newRatios), 1.2);
    return 0;
}
