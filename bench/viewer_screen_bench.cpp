// The photo viewer's screen, the real PicLook shown offscreen at 1920 x 1080 on a work of
// photo-like 2250 x 1500 JPEGs (with their 1000 px wall and 100 px strip tiers):
//  - floor: QImageReader decoding one of them scaled to the window;
//  - Right to the pre-loaded next photo until its picture is painted, goal <= 0.5 x the floor;
//  - a strip tap on a far photo until its picture is painted, goal <= 1.5 x the floor;
//  - stepping through `steps` photos, goal: RSS grows by less than the viewer's cache limit
//    (280 MiB) plus 150 MiB;
//  - scrolling the whole wall, goal: every frame under 16 ms with no decode on the UI thread.
//
//   viewer_screen_bench [count=200] [steps=1000]
#include "bench_loop.h"
#include "bench_images.h"
#include "channel_handler_registration.h"
#include "commons/platform/method_channel.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/image_cache.h"
#include "commons/ui/image_loader.h"
#include "widgets/pic_look_thumb_wall.h"
#include "ui_stall_watch.h"
#include "widgets/image_view.h"
#include "features/viewer/pic_look.h"
#include "features/viewer/pic_look_image_tiers.h"
#include "features/viewer/pic_look_thumb_strip.h"
#include "widgets/pic_look_image_zoom.h"
#include "widgets/pic_look_zoomable_view.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QWindow>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <algorithm>
#include <cstdio>
#include <qcoro/qcorotask.h>
#include <unistd.h>

namespace {

using bench::rssMiB;

constexpr QSize kWindow{1920, 1080};

double msSince(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

bool waitFor(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

QByteArray scaledJpeg(const QByteArray &photo, int width)
{
    QImage image = QImage::fromData(photo).scaledToWidth(width, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

void click(QWidget *widget)
{
    const QPointF at = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// Notes when the large photo of the wanted index has been painted: the cross-fade's overlay is
// painted after the photo in the same frame, so its paint closes the frame that shows it.
class PaintProbe final : public QObject
{
public:
    explicit PaintProbe(PicLook *viewer) : _viewer(viewer)
    {
        for (const char *name : {"picLookCrossFadeOverlay"})
            viewer->findChild<QWidget *>(QString::fromLatin1(name))->installEventFilter(this);
        viewer->zoomView()->content()->installEventFilter(this);
    }
    void expect(int index)
    {
        _wanted = index;
        _painted = false;
    }
    bool painted() const { return _painted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && _wanted >= 0 && _viewer->currentIndex() == _wanted) {
            ImageView *content = _viewer->zoomView()->content();
            if (content->state() == ImageView::State::ready && watched->objectName() == u"picLookCrossFadeOverlay")
                _painted = true;
        }
        return false;
    }

private:
    PicLook *_viewer;
    int _wanted = -1;
    bool _painted = false;
};

} // namespace

int main(int argc, char **argv)
{
    bench::headlessUnlessAsked();
    QTemporaryDir home;
    bench::useHomeFolder(home.path());
    QApplication app(argc, argv);
    const int count = bench::argOr(argc, argv, 1, 200);
    const int steps = bench::argOr(argc, argv, 2, 1000);
    registerChannelHandlers(ChannelRegistry::instance(), ownChannelPlugins());

    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("bench"));
    const QString shop = QCoro::waitFor(resolveShopDataDirectory());
    const QString folder = shop + QStringLiteral("/imagedatas/1");
    QDir().mkpath(folder);
    // Ten distinct pictures in every tier; each photo is its own file, shared by hard links.
    struct Tiers
    {
        QByteArray large, wall, strip;
    };
    QList<Tiers> distinct;
    for (quint32 seed = 1; seed <= 10; ++seed) {
        const QByteArray large = BenchImages::photoJpeg(2250, false, seed);
        distinct.append({large, scaledJpeg(large, 1000), scaledJpeg(large, 100)});
    }
    std::string details = "[";
    for (int i = 0; i < count; ++i) {
        for (const auto &[prefix, pick] : {std::pair{"2250_", 0}, std::pair{"1000_", 1}, std::pair{"100_", 2}}) {
            const QString path = QStringLiteral("%1/%2p%3.jpg").arg(folder, QString::fromLatin1(prefix)).arg(i);
            const Tiers &tiers = distinct[i % distinct.size()];
            if (i < distinct.size()) {
                QFile file(path);
                file.open(QIODevice::WriteOnly);
                file.write(pick == 0 ? tiers.large : pick == 1 ? tiers.wall : tiers.strip);
            } else {
                const QString first = QStringLiteral("%1/%2p%3.jpg").arg(folder, QString::fromLatin1(prefix)).arg(i % distinct.size());
                if (::link(QFile::encodeName(first).constData(), QFile::encodeName(path).constData()) != 0) {
                    std::printf("cannot link %s\n", qPrintable(path));
                    return 2;
                }
            }
        }
        details += (i ? "," : "") + std::string("{\"name\":\"p") + std::to_string(i) + ".jpg\",\"width\":2250,\"height\":1500}";
    }
    details += "]";
    QFile data(shop + QStringLiteral("/-6imagesDetails.dat"));
    data.open(QIODevice::WriteOnly);
    data.write(QByteArray::fromStdString("[{\"id\":\"1\",\"isvideoworks\":\"1\",\"details\":" + details + "}]"));
    data.close();
    std::printf("work of %d photo-like JPEGs of 2250 x 1500 px (about %.0f KB each), window %d x %d\n", count,
                distinct.first().large.size() / 1024.0, kWindow.width(), kWindow.height());

    // Floor: one photo decoded scaled to the window.
    QList<double> floors;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer timer;
        timer.start();
        QImageReader reader(QStringLiteral("%1/2250_p%2.jpg").arg(folder).arg(i));
        reader.setScaledSize(ImageLoader::fittedSize(reader.size(), kWindow));
        if (reader.read().isNull())
            return 2;
        floors << msSince(timer);
    }
    const double floorMs = bench::median(floors);
    std::printf("floor, QImageReader scaled to the window:   %7.2f ms\n", floorMs);
    // The floor of a step: the same photos decoded whole, with nothing else.
    QList<double> fullFloors;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer timer;
        timer.start();
        QImageReader reader(QStringLiteral("%1/2250_p%2.jpg").arg(folder).arg(i));
        if (reader.read().isNull())
            return 2;
        fullFloors << msSince(timer);
    }
    const double fullFloorMs = bench::median(fullFloors);
    std::printf("floor, QImageReader decoding the whole file: %7.2f ms\n", fullFloorMs);

    const double rssBefore = rssMiB();
    double rssPeak = rssBefore;
    auto *viewer = new PicLook(QStringLiteral("1"), QStringLiteral("-6imagesDetails.dat"));
    viewer->resize(kWindow);
    viewer->show();
    if (!waitFor([&] { return viewer->started() && viewer->currentIndex() == 0; }))
        return 2;
    int neighbour = -1;
    QObject::connect(viewer, &PicLook::precached, [&](int index) { neighbour = index; });
    PaintProbe probe(viewer);
    auto pressRight = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QCoreApplication::sendEvent(viewer->windowHandle(), &press);
    };

    // Right to the pre-loaded next photo.
    QList<double> rights;
    for (int i = 1; i <= 30; ++i) {
        if (!waitFor([&] { return neighbour == i; }))
            return 2;
        probe.expect(i);
        QElapsedTimer timer;
        timer.start();
        pressRight();
        if (!waitFor([&] { return probe.painted(); })) {
            std::printf("photo %d was not painted\n", i);
            return 2;
        }
        rights << msSince(timer);
    }
    const double rightMs = bench::median(rights);
    std::printf("Right to the pre-loaded photo, painted:     %7.2f ms  ratio %.2f (goal <= 0.50)\n", rightMs,
                rightMs / floorMs);
    bench::measure("viewer_right_step_vs_full_decode", rightMs / fullFloorMs, 1.5);

    // A strip tap on a photo far from the current one.
    QList<double> taps;
    PicLookThumbStrip *strip = viewer->thumbStrip();
    for (int round = 0; round < 10; ++round) {
        const int target = (viewer->currentIndex() + count / 2 + round * 7) % count;
        strip->horizontalScrollBar()->setValue(std::max(0, target * PicLookThumbStrip::kPitch - 400));
        if (!waitFor([&] { return strip->item(target) != nullptr; }))
            return 2;
        // The user taps a thumbnail once the strip shows it: its decodes have finished.
        int decodes = -1;
        while (decodes != ImageLoader::instance().decodeCount()) {
            decodes = ImageLoader::instance().decodeCount();
            QElapsedTimer quiet;
            quiet.start();
            while (quiet.elapsed() < 150)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        probe.expect(target);
        QElapsedTimer timer;
        timer.start();
        click(strip->item(target));
        if (!waitFor([&] { return probe.painted(); })) {
            std::printf("tapped photo %d was not painted\n", target);
            return 2;
        }
        taps << msSince(timer);
    }
    const double tapMs = bench::median(taps);
    std::printf("strip tap on a far photo, painted:          %7.2f ms  ratio %.2f (goal <= 1.50)\n", tapMs, tapMs / floorMs);
    bench::measure("viewer_far_thumbnail_tap", tapMs / floorMs, 1.5);

    // Stepping through `steps` photos of the work, round and round.
    QElapsedTimer stepping;
    stepping.start();
    for (int i = 1; i < steps; ++i) {
        const int from = viewer->currentIndex();
        const int expected = (from + 1) % count;
        neighbour = -1;
        pressRight();
        if (!waitFor([&] { return viewer->currentIndex() == expected && neighbour == (expected + 1) % count; })) {
            std::printf("step %d did not finish\n", i);
            return 2;
        }
        rssPeak = std::max(rssPeak, rssMiB());
    }
    const double stepMs = msSince(stepping) / std::max(1, steps - 1);
    const double growth = rssPeak - rssBefore;
    std::printf("%d steps: %.2f ms per step; RSS %.0f MiB before, peak %.0f MiB: growth %.0f MiB (goal < %.0f MiB)\n",
                steps - 1, stepMs, rssBefore, rssPeak, growth, 280.0 + 150.0);

    // The wall, scrolled from top to bottom a step at a time, one frame per step.
    click(viewer->findChild<QWidget *>(QStringLiteral("picLookWallMode")));
    if (!waitFor([&] { return viewer->wallPrepared() && viewer->wallItems().size() == count; }))
        return 2;
    PicLookThumbWall *wall = viewer->thumbWall();
    QScrollBar *bar = wall->verticalScrollBar();
    if (!waitFor([&] { return bar->maximum() > 0; }))
        return 2;
    const int uiDecodesBefore = ImageLoader::instance().uiThreadDecodeCount();
    double longestFrame = 0;
    int frames = 0;
    int slowFrames = 0;
    {
        UiStallWatch watch;
        for (int value = 0; value <= bar->maximum(); value += 40) {
            QElapsedTimer frame;
            frame.start();
            bar->setValue(value);
            wall->viewport()->repaint();
            QCoreApplication::processEvents();
            const double ms = msSince(frame);
            longestFrame = std::max(longestFrame, ms);
            slowFrames += ms >= 16 ? 1 : 0;
            ++frames;
            // A display refreshes at 60 Hz: the rest of the frame is idle time for the workers.
            QElapsedTimer idle;
            idle.start();
            while (idle.elapsed() < 16)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 2);
            rssPeak = std::max(rssPeak, rssMiB());
        }
        std::printf("wall of %d scrolled in %d frames: longest %.2f ms, %d at or over 16 ms (goal 0), longest UI stall %.2f ms,"
                    " %d UI-thread decodes (goal 0)\n",
                    count, frames, longestFrame, slowFrames, watch.longestMs(),
                    ImageLoader::instance().uiThreadDecodeCount() - uiDecodesBefore);
    }
    std::printf("RSS peak with the wall: %.0f MiB (growth %.0f MiB)\n", rssPeak, rssPeak - rssBefore);
    // Conversions still queued would answer into a torn-down application.
    delete viewer;
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return 0;
}
