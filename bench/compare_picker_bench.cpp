// The compare picker opened over a 1920 x 1080 window with 600 candidates, each with a cover file
// on disk (photo-like 1000 x 666 JPEGs):
//  - opening it as the compare page does (made, placed, shown) until its first frame is painted:
//    the UI thread's CPU milliseconds, the worst of `openings` openings (the first one cold),
//    goal <= 100 ms;
//  - scrolling its grid from the top to the end and back, one step per 16 ms frame while its
//    covers decode: the worst lateness of a 10 ms timer, goal <= 50 ms.
//
//   compare_picker_bench [candidates=600] [openings=5] [step_px=120]
#include "bench_images.h"
#include "bench_loop.h"
#include "commons/ui/image_cache.h"
#include "features/compare/artwork_compare_item.h"
#include "features/compare/artwork_compare_picker.h"
#include "ui_lateness_watch.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr QSize kWindow{1920, 1080};

// Notes the first paint of the picker or of anything inside it.
class FirstPaint final : public QObject
{
public:
    void watch(QWidget *picker)
    {
        _picker = picker;
        _painted = false;
    }
    bool painted() const { return _painted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && _picker && watched->isWidgetType()
            && (watched == _picker || _picker->isAncestorOf(static_cast<QWidget *>(watched))))
            _painted = true;
        return false;
    }

private:
    QWidget *_picker = nullptr;
    bool _painted = false;
};

} // namespace

int main(int argc, char **argv)
{
    bench::headlessUnlessAsked();
    QTemporaryDir home;
    bench::useHomeFolder(home.path());
    QApplication app(argc, argv);
    const int count = bench::argOr(argc, argv, 1, 600);
    const int openings = bench::argOr(argc, argv, 2, 5);
    const int stepPx = bench::argOr(argc, argv, 3, 120);

    // Every candidate has a cover file of its own; ten pictures shared by hard links keep the disk
    // use small.
    const QString folder = home.path() + QStringLiteral("/covers");
    QDir().mkpath(folder);
    QList<ArtworkCompareItem> candidates;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/cover_%2.jpg").arg(folder).arg(i);
        if (i < 10) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(BenchImages::photoJpeg(1000, false, quint32(i + 1))) <= 0)
                return 2;
        } else if (::link(QFile::encodeName(candidates[i % 10].coverPath.value()).constData(),
                          QFile::encodeName(path).constData())
                   != 0) {
            std::printf("cannot link %s\n", qPrintable(path));
            return 2;
        }
        candidates.append({Json(i + 1), QStringLiteral("作品 %1").arg(i + 1), path});
    }
    std::printf("%d candidates with 1000 x 666 cover files, window %d x %d\n", count, kWindow.width(), kWindow.height());

    QWidget window;
    window.resize(kWindow);
    window.show();
    bench::spinFor(200);
    FirstPaint firstPaint;
    app.installEventFilter(&firstPaint);

    std::vector<double> openCpu;
    ArtworkComparePicker *picker = nullptr;
    for (int round = 0; round < openings; ++round) {
        // Each opening decodes its covers afresh, as the first one after a start does.
        ImageCache::instance().clear();
        const double cpuStart = bench::threadCpuMs();
        picker = new ArtworkComparePicker(candidates, {}, [](QList<ArtworkCompareItem>) {}, [] {}, std::nullopt, &window);
        firstPaint.watch(picker);
        picker->setGeometry(window.rect());
        picker->show();
        picker->raise();
        bench::runUntil([&] { return firstPaint.painted(); });
        openCpu.push_back(bench::threadCpuMs() - cpuStart);
        firstPaint.watch(nullptr);
        if (round + 1 < openings) {
            bench::spinFor(300);
            delete picker;
            picker = nullptr;
            bench::spinFor(100);
        }
    }
    const double worstOpen = *std::max_element(openCpu.begin(), openCpu.end());
    std::printf("opening the picker to its first frame: UI-thread CPU %s ms over %d openings, first %.1f ms, worst %.1f ms"
                " (goal <= 100)\n",
                bench::range(openCpu).c_str(), openings, openCpu.front(), worstOpen);
    bench::measureWorst("compare_picker_first_paint", worstOpen, 100);

    // Down to the end and back up, a step per frame, the covers decoding on the way.
    QScrollBar *bar = picker->gridScroll()->verticalScrollBar();
    bench::spinFor(300);
    const int maximum = bar->maximum();
    int frames = 0;
    double worstFrameCpu = 0; // the UI thread's own work in one frame, apart from the machine's load
    UiLatenessWatch lateness;
    lateness.start();
    for (int pass = 0; pass < 2; ++pass) {
        for (int value = 0; value <= maximum + stepPx; value += stepPx) {
            const double cpuStart = bench::threadCpuMs();
            bar->setValue(pass == 0 ? std::min(value, maximum) : std::max(0, maximum - value));
            ++frames;
            bench::spinFor(16);
            worstFrameCpu = std::max(worstFrameCpu, bench::threadCpuMs() - cpuStart);
        }
    }
    bench::spinFor(100);
    const double worstLate = double(lateness.worstMs);
    std::printf("scrolled %d px down and up in %d frames of %d px: worst lateness of a 10 ms timer %.0f ms (goal <= 50),"
                " most UI-thread CPU in one frame %.1f ms\n",
                maximum, frames, stepPx, worstLate, worstFrameCpu);
    bench::measureWorst("compare_picker_scroll_lateness", worstLate, 50);
    delete picker;
    bench::spinFor(100);
    return 0;
}
