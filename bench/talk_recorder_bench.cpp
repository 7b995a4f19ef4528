// Records the microphone through the host recorder and the library's client, as a talk does, and
// reports how long start and stop take and the longest stall of the UI thread meanwhile. The
// floor is an idle event loop over the same time, measured in the same run.
//
//   talk_recorder_bench [seconds=60]   (needs a sound server: scripts/with-test-services)
#include "bench_loop.h"
#include "commons/platform/method_channel.h"
#include "features/talk/talk_recorder_client.h"
#include "talk_audio_recorder_plugin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <qcoro/qcorotask.h>

namespace {

// The longest gap between ticks of a 1 ms timer on the UI thread while it runs.
class StallMeter
{
public:
    StallMeter()
    {
        _timer.setInterval(1);
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            if (_last > 0)
                _longestNs = std::max(_longestNs, now - _last);
            _last = now;
        });
        _clock.start();
        _timer.start();
    }
    double longestMs() const { return double(_longestNs) / 1e6; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _longestNs = 0;
};

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    bench::headlessUnlessAsked();
    QApplication app(argc, argv);
    const int seconds = bench::argOr(argc, argv, 1, 60);
    QTemporaryDir dir;
    ChannelRegistry::instance().clear();
    TalkAudioRecorderPlugin::registerWith(ChannelRegistry::instance(), QStringLiteral("TalkAudioRecorderPlugin"));
    TalkRecorderClient recorder;

    double floorMs = 0;
    {
        StallMeter idle;
        spin(std::min(seconds, 5) * 1000);
        floorMs = idle.longestMs();
    }

    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    try {
        QCoro::waitFor(recorder.start(dir.path() + QStringLiteral("/talk_sessions/TS1/audio.m4a")));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "start failed: %s\n", e.what());
        return 1;
    }
    const double startMs = double(clock.nsecsElapsed()) / 1e6;
    spin(seconds * 1000);
    clock.restart();
    const std::optional<QString> path = QCoro::waitFor(recorder.stop());
    const double stopMs = double(clock.nsecsElapsed()) / 1e6;

    std::printf("recording_s=%d start_ms=%.1f stop_ms=%.1f (goal < 1000)\n", seconds, startMs, stopMs);
    std::printf("longest_ui_stall_ms=%.2f idle_floor_ms=%.2f ratio=%.2f (goal: no stall over 16 ms)\n",
                meter.longestMs(), floorMs, floorMs > 0 ? meter.longestMs() / floorMs : 0.0);
    std::printf("file=%s\n", path ? qPrintable(*path) : "none");
    return 0;
}
