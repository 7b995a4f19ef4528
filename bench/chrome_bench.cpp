// The frosted chrome's cost per frame: six 40 px frosted discs and a 1200 x 90 frosted bar over a
// 1920 x 1080 backdrop, rendered whole each frame. Three runs: the backdrop picture changing
// every frame (each chip blurs again), an unchanged picture (the chips reuse their blur), and the
// floor: the same frame with plain translucent fills and no blur.
//
//   chrome_bench [frames=120]
#include "bench_loop.h"
#include "widgets/pic_look_backdrop.h"
#include "widgets/pic_look_chrome_icon_button.h"
#include "widgets/pic_look_chrome_style.h"
#include "widgets/pic_look_frosted_chip.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <cstdio>
#include <memory>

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

} // namespace

int main(int argc, char **argv)
{
    bench::headlessUnlessAsked();
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 120;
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
    return 0;
}
