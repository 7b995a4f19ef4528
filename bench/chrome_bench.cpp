// The frosted chrome's cost per frame: six 40 px frosted discs and a 1200 x 90 frosted bar over a
// 1920 x 1080 backdrop, rendered whole each frame. Three runs: the backdrop picture changing
// every frame (each chip blurs again), an unchanged picture (the chips reuse their blur), and the
// floor: the same frame with plain translucent fills and no blur.
//
// Then the home screen's case, at scale 1 and (in a child run with QT_SCALE_FACTOR=2) at scale 2:
// the classic menu bar, six round buttons and the customer capsule over the real carousel
// cross-fading between two 1920 x 1080 photos. Each frame moves the fade on one step (the
// carousel publishes the blended picture, every chip blurs it again) and renders the window; the
// same frames are rendered with the chrome's plain fills, each right after its frosted twin.
// Printed: the worst frame of each, and the ratio of the UI thread's CPU time per frame frosted
// to plain (CPU time, since wall time on a shared machine mostly measures the other processes).
//
//   chrome_bench [frames=120] [--home-scale=N (the home case alone, at that scale)]
#include "bench_loop.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "features/home/home_menu_bar_chip.h"
#include "features/home/swiper_pic.h"
#include "widgets/pic_look_backdrop.h"
#include "widgets/pic_look_chrome_icon_button.h"
#include "widgets/pic_look_chrome_style.h"
#include "widgets/pic_look_frosted_chip.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <time.h>
#include <qcoro/qcorotask.h>

// Moves the carousel on by one slide at once instead of on its timer.
class SwiperPicTestPeer
{
public:
    static void addActive(SwiperPic &carousel) { carousel._addActive(); }
};

namespace {

// Draws the backdrop picture, as the carousel or the viewer would.
class Surface final : public QWidget
{
public:
    using QWidget::QWidget;
    QImage picture;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(rect(), picture);
    }
};

// The bar's own fill over its chip.
class Bar final : public PicLookFrostedChip
{
public:
    Bar(QWidget *parent) : PicLookFrostedChip(nullptr, Radii::all(45), PicLookChromeStyle::blurSigma, parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintFrosted(painter);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(clipPath(), PicLookChromeStyle::chromeFill());
    }
};

QImage makePicture(int seed)
{
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1920, 1080);
    gradient.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 200, 220));
    gradient.setColorAt(1, QColor::fromHsv((seed * 37 + 180) % 360, 180, 90));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 40; ++i)
        painter.fillRect(QRect((i * 97 + seed * 13) % 1900, (i * 53) % 1060, 60, 40), QColor::fromHsv(i * 9, 255, 255));
    return image;
}

struct Scene
{
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    Surface *surface = nullptr;
    PicLookBackdrop *backdrop = nullptr;

    explicit Scene(bool frosted)
    {
        host->resize(1920, 1080);
        surface = new Surface(host.get());
        surface->setGeometry(host->rect());
        if (frosted)
            backdrop = new PicLookBackdrop(surface, host.get());
        for (int i = 0; i < 6; ++i)
            (new PicLookChromeIconButton(PicLookChromeIconKind(i), {}, {}, 40, host.get()))->move(1500 + i * 58, 60);
        (new Bar(host.get()))->setGeometry(360, 900, 1200, 90);
        host->setAttribute(Qt::WA_DontShowOnScreen);
        host->show();
    }
    void setPicture(const QImage &picture)
    {
        surface->picture = picture;
        if (backdrop)
            backdrop->setImage(picture);
    }
};

// Mean milliseconds per rendered frame; next(frame) prepares each frame.
template<typename Next>
double measure(Scene &scene, int frames, Next next)
{
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    next(-1);
    scene.host->render(&target); // warm-up
    QElapsedTimer timer;
    timer.start();
    for (int f = 0; f < frames; ++f) {
        next(f);
        scene.host->render(&target);
    }
    return double(timer.nsecsElapsed()) / 1e6 / frames;
}

// ---- the home screen's case ----

// A photo-like picture: gradients with noise and shapes, so a blur has something to average.
void writeHomePhoto(const QString &path, int seed)
{
    QImage image = makePicture(seed);
    QRandomGenerator random{quint32(seed)};
    for (int y = 0; y < image.height(); y += 2) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] ^= random.bounded(32);
    }
    image.save(path, "JPG", 90);
}

struct HomeScene
{
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    SwiperPic *carousel = nullptr;
    PicLookBackdrop *backdrop = nullptr;
    QVariantAnimation *fade = nullptr;

    HomeScene()
    {
        host->resize(1920, 1080);
        carousel = new SwiperPic(host.get());
        carousel->setGeometry(host->rect());
        carousel->setTimings(1000000, 1000);
        backdrop = new PicLookBackdrop(carousel, host.get());
        carousel->publishTo(backdrop);
        // The classic menu's bar at the bottom left, the six round buttons and the capsule at the
        // top right, as the home screen lays them out at this width.
        (new HomeMenuBarChip(QColor::fromRgba(0x66333333), 0, host.get()))->setGeometry(0, 1080 - 140, 1300, 86);
        for (int i = 0; i < 6; ++i)
            (new PicLookChromeIconButton(PicLookChromeIconKind(i), {}, {}, 40, host.get()))->move(1512 + i * 52, 76);
        auto *fill = new QWidget;
        fill->setAutoFillBackground(false);
        auto *capsule = new PicLookFrostedChip(fill, PicLookFrostedChip::Radii::all(22), PicLookChromeStyle::blurSigma,
                                               host.get());
        capsule->setGeometry(1280, 74, 220, 44);
        host->setAttribute(Qt::WA_DontShowOnScreen);
        host->show();
    }
};

struct HomeFrames
{
    std::vector<double> frosted, plain;       // wall milliseconds of each frame
    std::vector<double> frostedCpu, plainCpu; // the UI thread's CPU milliseconds of each frame
};

// Each step of the fade is rendered twice, with the chrome frosted (the carousel publishes, the
// chips blur) and with its plain fills, one right after the other, so that a busy machine slows
// both alike and the ratio of the two stays meaningful.
HomeFrames homeFrames(HomeScene &scene, int frames)
{
    const double ratio = scene.host->devicePixelRatioF();
    QImage target((QSizeF(scene.host->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(ratio);
    HomeFrames out;
    const auto timed = [&](std::vector<double> &wall, std::vector<double> &cpu, bool keep) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = bench::threadCpuMs();
        scene.host->render(&target);
        if (keep) {
            wall.push_back(timer.nsecsElapsed() / 1e6);
            cpu.push_back(bench::threadCpuMs() - cpuStart);
        }
    };
    // The carousel's first draw of each photo costs once, frosted or not: warm it with plain
    // fills, so that the chips still meet the fade's second photo in a measured frame.
    scene.carousel->publishTo(nullptr);
    scene.backdrop->setImage(QImage());
    scene.fade->setCurrentTime(500);
    scene.host->render(&target);
    for (int f = 0; f <= frames; ++f) {
        const bool keep = f > 0; // the first renders warm the caches
        // Steps short of the end: the fade never finishes, so both renders see the same frame.
        scene.carousel->publishTo(scene.backdrop);
        QElapsedTimer step;
        step.start();
        const double cpuStart = bench::threadCpuMs();
        scene.fade->setCurrentTime(1000 * f / (frames + 1));
        const double stepMs = step.nsecsElapsed() / 1e6, stepCpu = bench::threadCpuMs() - cpuStart;
        timed(out.frosted, out.frostedCpu, keep);
        if (keep) {
            out.frosted.back() += stepMs;
            out.frostedCpu.back() += stepCpu;
        }
        scene.carousel->publishTo(nullptr);
        scene.backdrop->setImage(QImage());
        timed(out.plain, out.plainCpu, keep);
    }
    return out;
}

double mean(const std::vector<double> &values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0 : sum / double(values.size());
}

double worst(const std::vector<double> &values) { return *std::max_element(values.begin(), values.end()); }

int worstAt(const std::vector<double> &values)
{
    return int(std::max_element(values.begin(), values.end()) - values.begin()) + 1;
}

void benchHome(int frames)
{
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("bench-chrome"));
    const QString shop = QCoro::waitFor(resolveShopDataDirectory());
    QDir().mkpath(shop + QStringLiteral("/imagedatas/-5_1"));
    writeHomePhoto(shop + QStringLiteral("/imagedatas/-5_1/one.jpg"), 3);
    writeHomePhoto(shop + QStringLiteral("/imagedatas/-5_1/two.jpg"), 4);
    QFile list(shop + QStringLiteral("/-5_1images.dat"));
    list.open(QIODevice::WriteOnly);
    list.write(R"([{"url":"one.jpg"},{"url":"two.jpg"}])");
    list.close();

    HomeScene scene;
    int decoded = 0;
    QObject::connect(scene.carousel, &SwiperPic::imageDecoded, scene.carousel, [&] { ++decoded; });
    QElapsedTimer wait;
    wait.start();
    while (decoded < 2 && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (decoded < 2) {
        std::printf("home: the carousel's photos did not decode\n");
        return;
    }
    // A fade started and held: each frame sets its step.
    SwiperPicTestPeer::addActive(*scene.carousel);
    scene.fade = scene.carousel->findChild<QVariantAnimation *>();
    scene.fade->pause();

    const HomeFrames run = homeFrames(scene, frames);
    const double ratio = scene.host->devicePixelRatioF();
    const int target = ratio > 1.5 ? 25 : 16;
    const QByteArray name = "home_scale" + QByteArray::number(ratio);
    std::printf("home at scale %g, carousel fading under the chrome (%d frames, frosted and plain in turn):\n", ratio,
                frames);
    std::printf("  frosted: worst frame %.2f ms (frame %d), worst UI CPU %.2f ms (frame %d), mean %.2f ms, UI CPU mean "
                "%.2f ms (target < %d)\n",
                worst(run.frosted), worstAt(run.frosted), worst(run.frostedCpu), worstAt(run.frostedCpu),
                mean(run.frosted), mean(run.frostedCpu), target);
    std::printf("  plain fills: worst frame %.2f ms, mean %.2f ms, UI CPU mean %.2f ms\n", worst(run.plain),
                mean(run.plain), mean(run.plainCpu));
    bench::measureWorst(name.toStdString() + "_worst_frame", worst(run.frosted), target);
    bench::measure(name.toStdString() + "_vs_plain", mean(run.frostedCpu) / mean(run.plainCpu), 1.5);
}

} // namespace

int main(int argc, char **argv)
{
    double homeScale = 0;
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], "--home-scale=", 13) == 0)
            homeScale = atof(argv[i] + 13);
    }
    if (homeScale > 0)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(homeScale));
    bench::headlessUnlessAsked();
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home.path() + QStringLiteral("/Documents")).toUtf8());
    QApplication app(argc, argv);
    const int frames = argc > 1 && argv[1][0] != '-' ? std::max(1, atoi(argv[1])) : 120;
    if (homeScale > 0) {
        benchHome(frames);
        return 0;
    }
    const QImage pictures[2] = {makePicture(1), makePicture(2)};

    Scene frosted(true);
    const double changing = measure(frosted, frames, [&](int f) { frosted.setPicture(pictures[(f + 2) % 2]); });
    frosted.setPicture(pictures[0]);
    const double unchanged = measure(frosted, frames, [](int) {});

    Scene plain(false);
    plain.setPicture(pictures[0]);
    const double floor = measure(plain, frames, [](int) {});

    std::printf("frames per run: %d\n", frames);
    std::printf("backdrop changing every frame: %.2f ms/frame (target < 16)\n", changing);
    std::printf("backdrop unchanged:            %.2f ms/frame\n", unchanged);
    std::printf("plain fills (floor):           %.2f ms/frame\n", floor);
    std::printf("unchanged / floor:             %.2f (target <= 1.2)\n", unchanged / floor);
    std::fflush(stdout);

    for (const char *scale : {"1", "2"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::number(frames), QStringLiteral("--home-scale=") + QLatin1String(scale)});
        child.waitForFinished(-1);
    }
    return 0;
}
