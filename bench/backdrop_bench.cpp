// The home backdrop at 1920×1080, with its floors measured in the same run:
//  1. the carousel's cross-fade between two 2250 px photos: the longest UI-thread frame while it
//     fades, beside the time to decode and scale one of those photos on the UI thread (what a
//     fade that decoded in place would cost per image);
//  2. the home video's first frame through the application's player, beside a bare
//     QMediaPlayer + QVideoWidget on the same file (median of a few runs each).
//
//   backdrop_bench [runs=3]        (QT_QPA_PLATFORM=offscreen works)
#include "bench_loop.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "features/home/swiper_pic.h"
#include "features/media/video_frame_view.h"
#include "features/media/unified_video_player.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QMediaPlayer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <algorithm>
#include <cstdio>
#include <qcoro/qcorotask.h>

// Moves the carousel on by one slide at once instead of on its timer.
class SwiperPicTestPeer
{
public:
    static void addActive(SwiperPic &carousel) { carousel._addActive(); }
};

namespace {

// The backdrop's size in every measure here: the carousel's window, the target of the photo scale
// in decodeAndScaleMs, and both video windows.
constexpr QSize kScreen(1920, 1080);

// Pumps events, waiting up to 20 ms per turn for new ones, until done() holds or timeoutMs passes;
// it returns nothing, so a timeout ends the wait just as success does.
void spinUntil(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// A photo-like 2250 px JPEG: smooth gradients with noise, so the decoder does real work.
void writePhoto(const QString &path, unsigned seed)
{
    QImage image(2250, 1500, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Each channel is a ramp from 0 to 254 across the image plus noise 0..23, wrapped by &
            // 255: at x = 2249 red is 254, and with noise 10 it becomes 264 & 255 = 8. Red follows
            // x, green follows y, and blue is 40 per seed plus noise.
            const int noise = int(random.bounded(24));
            line[x] = qRgb((x * 255 / image.width() + noise) & 255, (y * 255 / image.height() + noise) & 255,
                           int((seed * 40 + noise) & 255));
        }
    }
    image.save(path, "JPG", 90);
}

double decodeAndScaleMs(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    // Decoding and scaling are timed together, since a fade that decoded in place would pay both
    // for each image.
    QImage image = QImageReader(path).read();
    // KeepAspectRatioByExpanding covers the screen: 2250 × 1500 scaled by max(1920/2250,
    // 1080/1500) ≈ 0.853 gives 1920 × 1280.
    image = image.scaled(kScreen, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    Q_UNUSED(image)
    return timer.nsecsElapsed() / 1e6;
}

void benchCarousel()
{
    // The shop folder is resolved only after the keynumber setting is stored.
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("bench-backdrop"));
    const QString shop = QCoro::waitFor(resolveShopDataDirectory());
    const QString folder = shop + QStringLiteral("/imagedatas/-5_1");
    // The photos and the JSON list naming them are written before the carousel is made, so it
    // finds both when it loads.
    QDir().mkpath(folder);
    writePhoto(folder + QStringLiteral("/one.jpg"), 1);
    writePhoto(folder + QStringLiteral("/two.jpg"), 2);
    QFile list(shop + QStringLiteral("/-5_1images.dat"));
    list.open(QIODevice::WriteOnly);
    list.write(R"([{"url":"one.jpg"},{"url":"two.jpg"}])");
    list.close();

    QWidget window;
    window.resize(kScreen);
    auto *carousel = new SwiperPic(&window);
    carousel->setGeometry(window.rect());
    // A slide time of a million milliseconds keeps the carousel's own timer from moving it during
    // the run, so only addActive starts a fade.
    carousel->setTimings(1000000, SwiperPic::kFadeMs);
    window.show();
    // Waits for both photos to be loaded and the carousel to be still, so the first measured fade
    // starts from a resting slide.
    spinUntil([&] { return carousel->images().size() == 2 && carousel->isSettled(); });

    // A frame is one turn of the event loop that paints: time every paint, and every gap between
    // two turns of a 1 ms timer, while the fade runs.
    double longestPaint = 0;
    double longestGap = 0;
    int frames = 0;
    QElapsedTimer paintTimer;
    QElapsedTimer loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // The first tick only starts the clock; each later tick records the time since the one
        // before, so any work holding the UI thread longer than 1 ms shows as a gap.
        if (loop.isValid())
            longestGap = std::max(longestGap, loop.nsecsElapsed() / 1e6);
        loop.start();
    });
    ticker.start();
    QTimer painter;
    painter.setInterval(16);
    QObject::connect(&painter, &QTimer::timeout, [&] {
        paintTimer.start();
        // repaint paints at once rather than queuing, so paintTimer spans the whole paint; the 16
        // ms interval matches a 60 Hz frame.
        carousel->repaint();
        longestPaint = std::max(longestPaint, paintTimer.nsecsElapsed() / 1e6);
        ++frames;
    });
    // Two rounds with two photos fade to the second photo and then back to the first, so each
    // photo is faded in once.
    for (int round = 0; round < 2; ++round) {
        SwiperPicTestPeer::addActive(*carousel);
        painter.start();
        // Paints run only while the fade is in progress; the wait also ends after spinUntil's 60 s
        // timeout.
        spinUntil([&] { return carousel->isSettled(); });
        painter.stop();
    }
    ticker.stop();
    // The floor is taken on the same thread in the same run, after the fades; stall/floor below 1
    // means the worst stall was shorter than decoding one photo in place.
    const double floor = decodeAndScaleMs(folder + QStringLiteral("/one.jpg"));
    std::printf("carousel cross-fade at %dx%d, two 2250 px JPEGs: %d frames, longest paint %.2f ms, "
                "longest UI-thread stall %.2f ms (budget 16 ms) | floor: decode+scale one photo on the UI thread "
                "%.2f ms | stall/floor %.2f\n",
                kScreen.width(), kScreen.height(), frames, longestPaint, longestGap, floor, longestGap / floor);
}

bool makeVideo(const QString &path)
{
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    // Tries x264enc first, then avenc_mpeg4, and returns true after the first encoder whose run
    // exits 0 within 120 s; 60 buffers at 30/1 give a 2 s clip.
    for (const QString encoder : {QStringLiteral("x264enc"), QStringLiteral("avenc_mpeg4 bitrate=4000000")}) {
        QStringList args = {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=60"),
                            QStringLiteral("!"), QStringLiteral("video/x-raw,width=1920,height=1080,framerate=30/1"),
                            QStringLiteral("!"), QStringLiteral("videoconvert"), QStringLiteral("!")};
        // The encoder text is split at spaces, so "bitrate=4000000" becomes an argument of its
        // own.
        args << encoder.split(u' ') << QStringLiteral("!") << QStringLiteral("mp4mux") << QStringLiteral("!")
             << QStringLiteral("filesink") << QStringLiteral("location=") + path;
        QProcess gst;
        gst.start(launcher, args);
        if (gst.waitForFinished(120000) && gst.exitCode() == 0)
            return true;
    }
    return false;
}

// Time from asking for the video to the first frame reaching the surface.
double bareFirstFrameMs(const QString &path)
{
    QWidget window;
    window.resize(kScreen);
    auto *surface = new QVideoWidget(&window);
    surface->setGeometry(window.rect());
    window.show();
    bool got = false;
    // got latches on the first valid frame; later frames, valid or not, leave it set.
    QObject::connect(surface->videoSink(), &QVideoSink::videoFrameChanged, [&](const QVideoFrame &frame) {
        got = got || frame.isValid();
    });
    QElapsedTimer timer;
    // The clock starts before the player exists, so player setup counts toward the first frame.
    timer.start();
    QMediaPlayer player;
    player.setVideoOutput(surface);
    player.setSource(QUrl::fromLocalFile(path));
    player.play();
    spinUntil([&] { return got; });
    return timer.nsecsElapsed() / 1e6;
}

double playerFirstFrameMs(const QString &path)
{
    QWidget window;
    window.resize(kScreen);
    window.show();
    bool got = false;
    QElapsedTimer timer;
    // Timed from before construction, as in the bare run, so both sides include their setup.
    timer.start();
    auto *player = new UnifiedVideoPlayer(path, true, {}, &window);
    player->setGeometry(window.rect());
    player->show();
    auto *surface = player->findChild<VideoFrameView *>(QStringLiteral("videoSurface"));
    // Listens on the same sink signal as the bare run, on the player's own frame view found by
    // object name.
    QObject::connect(surface->videoSink(), &QVideoSink::videoFrameChanged, [&](const QVideoFrame &frame) {
        got = got || frame.isValid();
    });
    spinUntil([&] { return got; });
    const double ms = timer.nsecsElapsed() / 1e6;
    delete player;
    // Lets the player's teardown run before the next run starts.
    QCoreApplication::processEvents();
    return ms;
}

void benchVideo(int runs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.mp4"));
    // Without a test video only this half stops; the carousel line is already printed.
    if (!makeVideo(path)) {
        std::printf("home video: GStreamer could not make a test video\n");
        return;
    }
    std::vector<double> bare;
    std::vector<double> ours;
    // Bare and player runs alternate, so a change in machine load touches both sides alike.
    for (int i = 0; i < runs; ++i) {
        bare.push_back(bareFirstFrameMs(path));
        ours.push_back(playerFirstFrameMs(path));
    }
    // bench::median takes the upper middle for an even count.
    const double b = bench::median(bare);
    const double o = bench::median(ours);
    std::printf("home video first frame at 1920x1080 (median of %d): UnifiedVideoPlayer %.1f ms | floor: bare "
                "QMediaPlayer+QVideoWidget %.1f ms | ratio %.2f (target <= 1.5)\n",
                runs, o, b, o / b);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // A temporary home keeps settings and the shop folder out of the real one; it must be set
    // before QApplication, and home is declared first so it outlives app.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home.path() + QStringLiteral("/Documents")).toUtf8());
    bench::headlessUnlessAsked();
    QApplication app(argc, argv);
    // The first argument sets the runs, at least 1, defaulting to 3.
    const int runs = bench::argOr(argc, argv, 1, 3);
    benchCarousel();
    benchVideo(runs);
    return 0;
}
