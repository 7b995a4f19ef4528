// The sRGB handler as the program registers it: normalises wide-gamut 2250 px JPEGs made here and
// checks as many files that already are sRGB, all sent at once through the channel as the
// downloads send them. When ImageMagick's "convert" is installed, the same wide-gamut files are
// converted with it, one process per file, four at a time, for comparison.
//
//   srgb_bench [count=50] [folder: keep the test files there]
#include "bench_loop.h"
#include "bench_images.h"
#include "channel_handler_registration.h"
#include "commons/platform/image_srgb_normalizer.h"
#include "commons/platform/method_channel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <qcoro/qcorotask.h>

namespace {

QStringList writeCopies(const QString &folder, const QString &stem, const QByteArray &bytes, int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/%2_%3.jpg").arg(folder, stem).arg(i);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        paths << path;
    }
    return paths;
}

QCoro::Task<int> normalizeAll(QStringList paths)
{
    std::vector<QCoro::Task<bool>> calls;
    for (const QString &path : paths)
        calls.push_back(ImageSrgbNormalizer::normalizeFile(path));
    int ok = 0;
    for (auto &call : calls)
        ok += (co_await call) ? 1 : 0;
    co_return ok;
}

// CPU seconds of the whole process: the handler's threads included, so a shared, loaded machine
// shows what the work costs rather than how long it waited for a core.
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Sends every conversion first and then every check, as downloads of both kinds arrive mixed;
// returns when the last check was answered, and sets when the last conversion was.
QCoro::Task<double> checksBehindConversions(QStringList wide, QStringList srgb, double *conversionsDone)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<QCoro::Task<bool>> conversions;
    for (const QString &path : wide)
        conversions.push_back(ImageSrgbNormalizer::normalizeFile(path));
    std::vector<QCoro::Task<bool>> checks;
    for (const QString &path : srgb)
        checks.push_back(ImageSrgbNormalizer::normalizeFile(path));
    for (auto &check : checks)
        co_await check;
    const double checksDone = double(timer.nsecsElapsed()) / 1e9;
    for (auto &conversion : conversions)
        co_await conversion;
    *conversionsDone = double(timer.nsecsElapsed()) / 1e9;
    co_return checksDone;
}

int countSrgb(const QStringList &paths)
{
    int n = 0;
    for (const QString &path : paths) {
        QImageReader reader(path);
        const QColorSpace space = reader.read().colorSpace();
        n += (!space.isValid() || space == QColorSpace(QColorSpace::SRgb)) ? 1 : 0;
    }
    return n;
}

// ImageMagick over the same files, four processes at a time; seconds, or a negative value when
// it is not installed or fails.
double convertWithImageMagick(const QStringList &paths, const QString &folder)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty())
        return -1;
    const QString profile = folder + QStringLiteral("/srgb.icc");
    QFile icc(profile);
    icc.open(QIODevice::WriteOnly);
    icc.write(QColorSpace(QColorSpace::SRgb).iccProfile());
    icc.close();
    QElapsedTimer timer;
    timer.start();
    for (qsizetype begin = 0; begin < paths.size(); begin += 4) {
        std::vector<std::unique_ptr<QProcess>> running;
        for (qsizetype i = begin; i < std::min(paths.size(), begin + 4); ++i) {
            auto process = std::make_unique<QProcess>();
            process->start(convert, {paths[i], QStringLiteral("-profile"), profile, QStringLiteral("-quality"),
                                     QStringLiteral("95"), paths[i] + QStringLiteral(".im.jpg")});
            running.push_back(std::move(process));
        }
        // Every process of the batch is waited for, so none is left running when one fails.
        bool failed = false;
        for (auto &process : running) {
            if (!process->waitForFinished(120000) || process->exitCode() != 0)
                failed = true;
        }
        if (failed)
            return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    bench::headlessUnlessAsked();
    QGuiApplication app(argc, argv);
    const int count = bench::argOr(argc, argv, 1, 50);
    QTemporaryDir temporary;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporary.path();
    QDir().mkpath(folder);

    registerChannelHandlers(ChannelRegistry::instance(), ownChannelPlugins());

    const QByteArray wideBytes = BenchImages::photoJpeg(2250, true, 7);
    const QByteArray srgbBytes = BenchImages::photoJpeg(2250, false, 8);
    const QStringList wide = writeCopies(folder, QStringLiteral("wide"), wideBytes, count);
    const QStringList srgb = writeCopies(folder, QStringLiteral("srgb"), srgbBytes, count);
    const QStringList wideForTool = writeCopies(folder, QStringLiteral("tool"), wideBytes, count);
    const QStringList wideMixed = writeCopies(folder, QStringLiteral("mixed"), wideBytes, count);
    std::printf("%d wide-gamut (Display P3) and %d sRGB JPEGs of 2250 x 1500 px, %.0f KB each, in %s\n", count, count,
                wideBytes.size() / 1024.0, qPrintable(folder));

    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = processCpuSeconds();
    const int converted = QCoro::waitFor(normalizeAll(wide));
    const double convertSeconds = double(timer.nsecsElapsed()) / 1e9;
    const double convertCpu = processCpuSeconds() - cpuBefore;

    timer.start();
    const int checked = QCoro::waitFor(normalizeAll(srgb));
    const double checkSeconds = double(timer.nsecsElapsed()) / 1e9;

    std::printf("normalise %d wide-gamut files:    %7.3f s  %6.1f images/s  (%d answered true, %d now sRGB)\n", count,
                convertSeconds, count / convertSeconds, converted, countSrgb(wide));
    std::printf("check %d already-sRGB files:      %7.3f s  %6.2f ms per file  (%d answered true)\n", count, checkSeconds,
                1000.0 * checkSeconds / count, checked);
    std::printf("CPU for the %d conversions:        %7.3f s  %6.1f ms per image\n", count, convertCpu,
                1000.0 * convertCpu / count);
    double conversionsDone = 0;
    const double checksDone = QCoro::waitFor(checksBehindConversions(wideMixed, srgb, &conversionsDone));
    std::printf("%d checks sent after %d conversions: last check answered at %.3f s, last conversion at %.3f s\n",
                count, count, checksDone, conversionsDone);
    const double tool = convertWithImageMagick(wideForTool, folder);
    if (tool > 0)
        std::printf("ImageMagick convert, 4 at a time: %7.3f s  %6.1f images/s  (same files, -profile sRGB -quality 95)\n",
                    tool, count / tool);
    else
        std::printf("ImageMagick convert not available here\n");
    return converted == count && checked == count ? 0 : 2;
}
