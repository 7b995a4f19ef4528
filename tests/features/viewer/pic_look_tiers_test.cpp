/*
 * Tests how the viewer picks and caches image files. It covers which file is shown at each zoom
 * (the screen-sized large file or the full-quality original), when the viewer switches back on an
 * injected clock, which neighbours stay in ImageCache, how cache limits change while a viewer is
 * open, and how PicLookImageTiers resolves or refuses stored names. writeWork writes one work's
 * data file and JPEGs. bigKey and originalKey rebuild the cache keys the viewer should use, so
 * tests compare shownSource()->key() and cache contents against them. fireAt sets the clock and
 * then makes the pending timer fire.
 */
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/image_cache.h"
#include "commons/ui/image_loader.h"
#include "widgets/pic_look_image_zoom.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "features/viewer/pic_look.h"
#include "features/viewer/pic_look_image_tiers.h"
#include "features/viewer/pic_look_test_peer.h"

#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Converts milliseconds to the injected clock's units, a thousand per millisecond; for example,
// ms(320) is 320000.
constexpr qint64 ms(qint64 v)
{
    return v * 1000;
}

QString shopFolder()
{
    // Uses its own shop key, distinct from the one in the other viewer test.
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("shop22t"));
    return TestEnv::run(resolveShopDataDirectory());
}

void writeJpeg(const QString &path, QSize size = {400, 300})
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 80, 120));
    ASSERT_TRUE(image.save(path, "JPG"));
}

// A work of `photos` photos (each with its large and full-quality file) and, when asked, a video.
QString writeWork(const QString &shop, const QString &id, int photos, bool video)
{
    // Each photo is recorded as 400x300, with a 400x300 large file "2250_<name>" and an 800x600
    // full-quality file under the bare name.
    Json details = Json::array();
    for (int i = 0; i < photos; ++i) {
        const QString name = QStringLiteral("p%1.jpg").arg(i);
        details.push_back(Json{{"name", toStd(name)}, {"width", 400}, {"height", 300}});
        writeJpeg(shop + "/imagedatas/" + id + "/2250_" + name);
        writeJpeg(shop + "/imagedatas/" + id + "/" + name, {800, 600});
    }
    Json work{{"id", toStd(id)}, {"isvideoworks", "1"}, {"details", details}};
    if (video) {
        work["video"] = Json{{"videoname", "film.mp4"}, {"videourl", "http://h/film.mp4"}, {"imagename", ""}};
        // The video only needs to exist as a file; its bytes are not a video.
        TestEnv::writeFile(shop + "/imagedatas/" + id + "/film.mp4", "not really a video");
    }
    // The data file is rewritten with this single work on each call. The returned folder ends in
    // "/" so callers can append file names.
    TestEnv::writeFile(shop + "/-6imagesDetails.dat", QByteArray::fromStdString(Json::array({work}).dump()));
    return shop + "/imagedatas/" + id + "/";
}

std::unique_ptr<PicLook> openShown(const QString &id, const QString &dataFile = QStringLiteral("-6imagesDetails.dat"))
{
    auto viewer = std::make_unique<PicLook>(id, dataFile);
    viewer->resize(1280, 800);
    EXPECT_TRUE(TestEnv::waitUntil([&] { return viewer->started(); }, 15000));
    return viewer;
}

// The key includes the viewer's decode cap, so it depends on the viewer it is computed for.
QString bigKey(const PicLook &viewer, const QString &file)
{
    return PicLookImageTiers::bigImageProvider(file, 1.0, PicLookImageTiers::bigImageDecodeCapPx(&viewer)).key();
}

// Scale 1.0 and no decode cap, which matches "decoded whole" below.
QString originalKey(const QString &file)
{
    return PicLookImageTiers::originalImageProvider(file, 1.0).key();
}

// Runs the pending switch-back timer at the injected time `at`.
void fireAt(PicLook &viewer, qint64 &clock, qint64 at)
{
    // The timer must already be pending. The clock is set before the restart with interval 0, so
    // the handler reads `at` when it runs; the spy's wait runs the event loop until the timeout
    // fires or 5 s pass.
    ASSERT_TRUE(viewer.switchBackTimer()->isActive());
    clock = at;
    QSignalSpy fired(viewer.switchBackTimer(), &QTimer::timeout);
    viewer.switchBackTimer()->start(0);
    ASSERT_TRUE(fired.wait(5000));
}

QTransform scaled(double s)
{
    return QTransform::fromScale(s, s);
}

} // namespace

TEST(PicLookTiers, ZoomQualityTimelinesOnTheInjectedClock)
{
    const QString shop = shopFolder();
    const QString folder = writeWork(shop, "7", 3, false);
    qint64 clock = 0;
    // Installed before the viewer opens, so every timing decision reads this variable. The clock
    // is reset to empty at the end.
    PicLook::setClockForTests([&] { return clock; });
    std::unique_ptr<PicLook> viewer = openShown("7");
    ASSERT_EQ(viewer->currentIndex(), 0);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->displayMode() == "smart"; }));
    PicLookTransformController &zoom = *viewer->transformController();
    EXPECT_EQ(viewer->shownSource()->key(), bigKey(*viewer, folder + "2250_p0.jpg"));

    // The switch threshold lies between these two scales: 1.14 keeps the large file and 1.15 moves
    // to the original.
    zoom.setValue(scaled(1.14));
    EXPECT_FALSE(viewer->zoomQuality());
    zoom.setValue(scaled(1.15));
    EXPECT_TRUE(viewer->zoomQuality());
    // The full-quality file is the un-prefixed one, decoded whole.
    EXPECT_EQ(viewer->shownSource()->key(), originalKey(folder + "p0.jpg"));
    // Waits for the original's decode to reach the cache, so the later check that it has been
    // evicted means something.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return ImageCache::instance().contains(originalKey(folder + "p0.jpg")); }, 10000));

    // Back to 1 at 100 ms: the timer fires at 320, waits the 30 ms left, then 220 more.
    clock = ms(100);
    zoom.setValue(QTransform());
    // The first wait is 220 ms after the zoom returns to 1, so it is due at 100 + 220 = 320.
    EXPECT_EQ(viewer->switchBackTimer()->interval(), 220);
    fireAt(*viewer, clock, ms(320));
    EXPECT_TRUE(viewer->zoomQuality());
    EXPECT_EQ(viewer->switchBackTimer()->interval(), 30);
    fireAt(*viewer, clock, ms(350));
    // After the 30 ms wait, a full 220 ms follows, due at 350 + 220 = 570, when the large file
    // comes back.
    EXPECT_EQ(viewer->switchBackTimer()->interval(), 220);
    fireAt(*viewer, clock, ms(570));
    EXPECT_FALSE(viewer->zoomQuality());
    EXPECT_EQ(viewer->shownSource()->key(), bigKey(*viewer, folder + "2250_p0.jpg"));
    // Switching back also removes the original from the cache.
    EXPECT_FALSE(ImageCache::instance().contains(originalKey(folder + "p0.jpg")));

    // In at 2000, back at 2200: at 2420 the last switch is under 450 ms old, so it stays.
    clock = ms(2000);
    zoom.setValue(scaled(2));
    clock = ms(2200);
    zoom.setValue(QTransform());
    fireAt(*viewer, clock, ms(2420));
    EXPECT_TRUE(viewer->zoomQuality());
    // Here no timer is left pending, so the original stays shown.
    EXPECT_FALSE(viewer->switchBackTimer()->isActive());

    // The wheel and buttons switch at once, but not within 450 ms of the last switch.
    viewer.reset();
    // A fresh viewer on a clock far from any earlier switch; the direct call below switches at
    // once.
    clock = ms(5000);
    viewer = openShown("7");
    PicLookTestPeer::switchToOriginalForCurrentZoom(*viewer);
    EXPECT_TRUE(viewer->zoomQuality());
    // Clears the injected clock so later tests use the real one.
    PicLook::setClockForTests({});
}

TEST(PicLookTiers, OriginalModeAlwaysShowsThePlainLargeFile)
{
    const QString shop = shopFolder();
    const QString folder = writeWork(shop, "7", 2, false);
    // The mode is stored in SharedHelper and stays set after this test.
    SharedHelper::setString(QStringLiteral("piclook_display_mode"), QStringLiteral("original"));
    std::unique_ptr<PicLook> viewer = openShown("7");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->displayMode() == "original"; }));
    // The plain key is a whole-file source at scale 1, not the capped big-image provider.
    const QString plain = ImageSource::file(folder + "2250_p0.jpg", 1.0).key();
    EXPECT_EQ(viewer->shownSource()->key(), plain);
    // The scales run up to 15 and end back at 1. After each one, the switch leaves the plain large
    // file shown and starts no timer.
    for (double s : {1.5, 4.0, 15.0, 1.0}) {
        viewer->transformController()->setValue(scaled(s));
        PicLookTestPeer::switchToOriginalForCurrentZoom(*viewer);
        EXPECT_FALSE(viewer->zoomQuality());
        EXPECT_EQ(viewer->shownSource()->key(), plain);
    }
    EXPECT_FALSE(viewer->switchBackTimer()->isActive());
}

TEST(PicLookTiers, StepsKeepAWindowOfThreeAndPreloadOneNeighbourNeverTheVideo)
{
    const QString shop = shopFolder();
    const QString folder = writeWork(shop, "9", 6, true); // photos 0..5, the video is 6
    // The cache is emptied so held() sees only this viewer's entries.
    ImageCache::instance().clear();
    std::unique_ptr<PicLook> viewer = openShown("9");
    QSignalSpy precached(viewer.get(), &PicLook::precached);

    // The keys are the open viewer's; after it closes, those it had are looked up.
    auto keys = [&] {
        QStringList out;
        for (int i = 0; i < 6; ++i)
            out << bigKey(*viewer, folder + QStringLiteral("2250_p%1.jpg").arg(i));
        return out;
    };
    // Returns the positions of the keys that are present in the cache.
    auto heldOf = [](const QStringList &bigKeys) {
        QList<int> out;
        for (int i = 0; i < bigKeys.size(); ++i) {
            if (ImageCache::instance().contains(bigKeys[i]))
                out.append(i);
        }
        return out;
    };
    auto held = [&] { return heldOf(keys()); };
    // Steps once, waits for the new index, then checks the neighbour index carried by the last
    // precached signal. The count check covers a signal that arrived before the wait started.
    auto stepTo = [&](bool forward, int index, int neighbour) {
        precached.clear();
        forward ? PicLookTestPeer::nextImage(*viewer) : PicLookTestPeer::prevImage(*viewer);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == index; }, 10000));
        ASSERT_TRUE(precached.count() >= 1 || precached.wait(10000));
        EXPECT_EQ(precached.last().at(0).toInt(), neighbour);
    };
    // On opening, the first photo and its next neighbour are held.
    EXPECT_TRUE(TestEnv::waitUntil([&] { return held() == QList<int>{0, 1}; }, 10000));
    stepTo(true, 1, 2);
    stepTo(true, 2, 3);
    stepTo(true, 3, 4);
    // At index 3 the window is 2, 3 and 4, so 0 and 1 have been evicted.
    EXPECT_EQ(held(), (QList<int>{2, 3, 4}));
    stepTo(true, 4, 5);
    // From 5 the next entry is the video: the photo before it is pre-loaded instead.
    stepTo(true, 5, 4);
    // At the last photo only 4 and 5 are held; the video entry takes no slot.
    EXPECT_EQ(held(), (QList<int>{4, 5}));

    // Zoomed in, a navigation pre-loads what it will show: the screen-sized file.
    viewer->transformController()->setValue(scaled(3));
    ASSERT_TRUE(viewer->zoomQuality());
    // Stepping back while zoomed resets the transform and the zoom quality, and preloads 5.
    stepTo(false, 4, 5);
    EXPECT_FALSE(viewer->zoomQuality());
    EXPECT_EQ(viewer->transformController()->value(), QTransform());
    EXPECT_FALSE(ImageCache::instance().contains(originalKey(folder + "p4.jpg")));
    // The original of photo 5 is evicted some time after the step, so the check waits for it.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !ImageCache::instance().contains(originalKey(folder + "p5.jpg")); }));
    EXPECT_EQ(held(), (QList<int>{4, 5}));

    // Closing evicts the window.
    stepTo(true, 5, 4);
    // The keys are taken while the viewer lives, because bigKey needs its decode cap.
    const QStringList shownKeys = keys();
    viewer.reset();
    EXPECT_TRUE(heldOf(shownKeys).isEmpty());
}

TEST(PicLookTiers, CacheLimitsNarrowWhileOpenAndComeBack)
{
    const QString shop = shopFolder();
    writeWork(shop, "7", 1, false);
    ImageCache &cache = ImageCache::instance();
    struct Case
    {
        qint64 bytes;
        int count;
        qint64 openBytes;
        int openCount;
    } cases[] = {{200ll << 20, 100, 200ll << 20, 100}, {320ll << 20, 220, 280ll << 20, 180}};
    for (const Case &c : cases) {
        cache.setMaximumSizeBytes(c.bytes);
        cache.setMaximumSize(c.count);
        std::unique_ptr<PicLook> viewer = openShown("7");
        EXPECT_EQ(cache.maximumSizeBytes(), c.openBytes);
        EXPECT_EQ(cache.maximumSize(), c.openCount);
        viewer.reset();
        EXPECT_EQ(cache.maximumSizeBytes(), c.bytes);
        EXPECT_EQ(cache.maximumSize(), c.count);
    }
}

TEST(PicLookTiers, BestQualityFileAndRefusedNames)
{
    const QString shop = shopFolder();
    // A work folder named like the large file: only the file's own name loses its prefix.
    const QString folder = shop + "/imagedatas/2250_a.jpg/";
    writeJpeg(folder + "2250_a.jpg");
    // A decoy folder named a.jpg holds 2250_a.jpg. Stripping the prefix from the folder's name
    // instead of the file's would find it.
    QDir().mkpath(shop + "/imagedatas/a.jpg");
    writeJpeg(shop + "/imagedatas/a.jpg/2250_a.jpg");
    // The third argument names the entry folder that photo files are looked up in.
    const PicLookImageTiers tiers(shop, "-6imagesDetails.dat", "2250_a.jpg");
    // The list holds a valid name, a "failed" marker, an "images/" path and a name with no file;
    // index 4 is past the end.
    const QList<Json> photos{Json{{"url2250", "2250_a.jpg"}}, Json{{"url2250", "failed"}}, Json{{"url2250", "images/mv.png"}},
                             Json{{"url2250", "b.jpg"}}};
    EXPECT_EQ(tiers.resolveBestQualityFileForIndex(photos, 0), folder + "2250_a.jpg"); // no un-prefixed file yet
    writeJpeg(folder + "a.jpg");
    // Once the bare-name file exists, it is preferred over the large file.
    EXPECT_EQ(tiers.resolveBestQualityFileForIndex(photos, 0), folder + "a.jpg");
    EXPECT_EQ(tiers.bigImageFilePath(photos, 1), std::nullopt);
    EXPECT_EQ(tiers.bigImageFilePath(photos, 2), std::nullopt);
    EXPECT_EQ(tiers.bigImageFilePath(photos, 4), std::nullopt);
    EXPECT_EQ(tiers.resolveBestQualityFileForIndex(photos, 3), folder + "b.jpg"); // missing: the large path itself
    // A failed photo has no best-quality file at all, which gives an empty string.
    EXPECT_EQ(tiers.resolveBestQualityFileForIndex(photos, 1), QString());

    // Stored names that leave the entry folder count as missing files: nothing is decoded.
    writeJpeg(shop + "/imagedatas/escape.jpg");
    TestEnv::writeFile(shop + "/-9extra.dat",
                       R"([{"id":5,"details":[{"url2250":"../../escape.jpg","url100":"../escape.jpg","url1000":"/etc/x.jpg"}]}])");
    LogCapture::clearMirror();
    // The decode count is read first, so the later equality proves nothing was decoded.
    const int decodesBefore = ImageLoader::instance().decodeCount();
    PicLook viewer("5", "-9extra.dat");
    QSignalSpy checked(&viewer, &PicLook::thumbsChecked);
    // thumbsChecked is awaited because this viewer is built without waiting for started().
    ASSERT_TRUE(checked.wait(10000));
    // The entry keeps its one photo at index 0, but no source is shown for it.
    EXPECT_EQ(viewer.currentIndex(), 0);
    EXPECT_FALSE(viewer.shownSource());
    EXPECT_EQ(ImageLoader::instance().decodeCount(), decodesBefore);
    // The url2250 and url100 names are each logged exactly once.
    EXPECT_EQ(LogCapture::mirrorLinesWith("[image] piclook_name_refused id=5 name=../../escape.jpg").size(), 1);
    EXPECT_EQ(LogCapture::mirrorLinesWith("[image] piclook_name_refused id=5 name=../escape.jpg").size(), 1);
}
