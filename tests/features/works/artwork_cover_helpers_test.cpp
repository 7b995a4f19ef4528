/*
 * Checks the helpers that find and fetch work covers, using a shop folder built on disk and, for
 * network covers, a local test server. The local index reads every list file of the folder and is
 * cached per version of those files, so the tests rewrite files on purpose to see when it is read
 * again. Covers are resolved from an index record and a layout, and a cache hands out image
 * sources and evicts them from the shared ImageCache in request order. The grid cover widget is
 * checked for its aspect and its placement inside a larger box.
 */
#include "commons/storage/atomic_file_writer.h"
#include "commons/ui/image_cache.h"
#include "commons/ui/image_loader.h"
#include "features/works/art_work_layout_settings.h"
#include "features/works/artwork_cover_helpers.h"
#include "features/works/artwork_grid_cover.h"
#include "features/works/artwork_grid_thumb_provider_cache.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "widgets/image_view.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Encodes a solid-colour RGB32 picture of the given size into in-memory JPEG bytes; the tests
// depend only on its pixel size.
QByteArray jpegOf(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// A shop folder with a works list, a category tree, a broken catalogue file, a detail file
// and cover files of works 7 and 12.
QString makeShop()
{
    const QString shop = TestEnv::makeDir("shop");
    // Record 13 has every name empty and the last record repeats id 7; the index test expects
    // neither to add or replace a key.
    TestEnv::writeFile(shop + "/-6images.dat", R"([
        {"id":7,"title":"七","name":"a.jpg","nameF":"","nameH":"","nameS":"s7.jpg"},
        {"id":"12","name":"b.jpg","nameS":""},
        {"id":"13","name":"","nameF":"","nameH":"","nameS":""},
        {"id":"../x","name":"evil.jpg"},
        {"id":"7","name":"later.jpg"}])");
    TestEnv::writeFile(shop + "/-5images.dat", R"([{"id":"12","name":"分类十二"},{"id":"30","name":"分类"}])");
    // Cut off mid-record, so it is not valid JSON and the index must skip it.
    TestEnv::writeFile(shop + "/-4images.dat", "[{\"id\":\"40\",\"name\":");
    // A detail file and a backup file whose records the index must not pick up.
    TestEnv::writeFile(shop + "/-6imagesDetails.dat", R"([{"id":"99","name":"detail.jpg"}])");
    TestEnv::writeFile(shop + "/-6images.dat.bak", R"([{"id":"98","name":"bak.jpg"}])");
    QDir().mkpath(shop + "/imagedatas/7");
    QDir().mkpath(shop + "/imagedatas/12");
    // Cover files are named "1000_" plus the record's name field; work 7 has a tall cut (100x160)
    // and a square name file.
    TestEnv::writeFile(shop + "/imagedatas/7/1000_s7.jpg", jpegOf({100, 160}));
    TestEnv::writeFile(shop + "/imagedatas/7/1000_a.jpg", jpegOf({100, 100}));
    TestEnv::writeFile(shop + "/imagedatas/12/1000_b.jpg", jpegOf({100, 100}));
    return shop;
}

// Only the cover width and height are set; their ratio chooses which cut resolveLocalWorkCover
// looks for.
ArtWorkLayoutSettings layoutOf(int w, int h)
{
    ArtWorkLayoutSettings s;
    s.coverW = w;
    s.coverH = h;
    return s;
}

} // namespace

TEST(ArtworkCoverHelpers, DecodeSideRowFillingAndNetworkAddresses)
{
    struct Side
    {
        int columns;
        double ratio, width;
        int expected;
    } sides[] = {{5, 2.0, 1440, 1082}, {24, 1.0, 800, 320}, {1, 2.0, 1920, 2000}, {0, 2.0, 1920, 2000},
                 {3, 1.0, 1440, 915}, {4, 1.0, 20, 320}};
    // Each row is columns, device pixel ratio, grid width and expected bound; zero and one column
    // give the same value, and the last row shows a tiny width still yields 320.
    for (const Side &s : sides)
        EXPECT_EQ(artworkListThumbDecodeMaxSide(s.columns, s.ratio, s.width), s.expected) << s.columns << " " << s.width;

    struct Fill
    {
        int length, n, expected;
    } fills[] = {{7, 3, 9}, {0, 3, 0}, {6, 3, 6}, {7, 0, 7}, {7, -1, 7}};
    // As the rows show, the array is padded to a multiple of n (7 by 3 gives 9, 6 stays 6), and an
    // n of zero or less leaves it as it is.
    for (const Fill &f : fills) {
        Json list = Json::array();
        for (int i = 0; i < f.length; ++i)
            list.push_back(i);
        Json &same = dealArrayN(list, f.n);
        // The call must return the same array it was given, so the address is compared.
        EXPECT_EQ(&same, &list);
        EXPECT_EQ(int(list.size()), f.expected) << f.length << "/" << f.n;
        // Only padded slots are checked, and they must hold null.
        if (f.expected > f.length) {
            EXPECT_TRUE(list.back().is_null());
        }
    }

    // The resize query that every network cover URL must carry.
    const QString p = "x-oss-process=image/resize,m_lfit,limit_1,w_1000";
    struct Url
    {
        QString in, out;
    } urls[] = {{"   ", ""},
                {" http://h/a.jpg ", "http://h/a.jpg?" + p},
                {"http://h/a.jpg?v=1", "http://h/a.jpg?v=1&" + p},
                {"http://h/a.jpg?x-oss-process=image/resize,w_100&v=2", "http://h/a.jpg?" + p + "&v=2"},
                {"http://h/a.jpg?v=1&x-oss-process=old", "http://h/a.jpg?v=1&" + p}};
    // A blank input gives an empty string, spaces are trimmed, the query is joined with "?" or
    // "&", and an existing x-oss-process parameter is replaced where it stands, keeping the other
    // parameters.
    for (const Url &u : urls)
        EXPECT_EQ(artworkNetworkCoverUrl(u.in), u.out) << u.in.toStdString();
}

TEST(ArtworkCoverHelpers, TheLocalIndexIsReadOncePerVersionOfItsFiles)
{
    const QString shop = makeShop();
    const QString types = shop + "/-5images.dat";
    // Each call loads the index again, so it shows whether the files were re-read or a cached
    // result came back.
    const auto nameOf30 = [&] { return jsonString(TestEnv::run(loadLocalWorkIndex(shop))["30"], "name"); };
    ASSERT_EQ(nameOf30(), "分类");

    // Other bytes of the same length under the same times: taken for the version read before.
    struct stat before = {};
    ASSERT_EQ(::stat(QFile::encodeName(types).constData(), &before), 0);
    {
        QFile file(types);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Same byte length as before, so the file size gives no sign of the change.
        const QByteArray same = R"([{"id":"12","name":"分类十二"},{"id":"30","name":"改变"}])";
        ASSERT_EQ(same.size(), before.st_size);
        file.write(same);
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    // Putting back the old access and modification times makes the file look untouched; the test
    // expects the cached name.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(types).constData(), times, 0), 0);
    EXPECT_EQ(nameOf30(), "分类") << "not read again";

    // A new version put in place as the program writes its files, and one file more: read again.
    ASSERT_TRUE(TestEnv::run(AtomicFileWriter::writeString(types, R"([{"id":"30","name":"新"}])")).ok);
    EXPECT_EQ(nameOf30(), "新");
    // A file more in the folder also counts as a new version.
    TestEnv::writeFile(shop + "/-3images.dat", R"([{"id":"31","name":"c.jpg"}])");
    EXPECT_TRUE(TestEnv::run(loadLocalWorkIndex(shop)).contains("31"));
    QFile::remove(shop + "/-3images.dat");
}

TEST(ArtworkCoverHelpers, LocalIndexAndCoversOnAShopFolder)
{
    const QString shop = makeShop();
    const LocalWorkIndex index = TestEnv::run(loadLocalWorkIndex(shop));
    // The broken file is skipped; detail files and backups do not match; the first of an id wins
    // (files in name order: -5 before -6, so the category record 12 is the one kept).
    EXPECT_EQ(QSet<QString>(index.keyBegin(), index.keyEnd()), (QSet<QString>{"7", "12", "30", "../x"}));
    EXPECT_EQ(jsonString(index["7"], "name"), "a.jpg");
    EXPECT_EQ(jsonString(index["12"], "name"), "分类十二");
    // A missing folder and an empty path both give an empty index.
    EXPECT_TRUE(TestEnv::run(loadLocalWorkIndex(shop + "/nowhere")).isEmpty());
    EXPECT_TRUE(TestEnv::run(loadLocalWorkIndex(QString())).isEmpty());

    // Key 12 holds a work record here in place of the category kept by the index, and key 5 maps
    // to an array rather than an object.
    const LocalWorkIndex works = {{"7", index["7"]}, {"12", *parseJson(QByteArray(R"({"id":"12","name":"b.jpg","nameS":""})"))},
                                  {"../x", index["../x"]}, {"5", Json::array()}};
    struct Cover
    {
        const char *name;
        ArtWorkLayoutSettings layout;
        Json id;
        std::optional<QString> expected;
    } covers[] = {
        {"tall cut by the numeric id", layoutOf(1000, 1600), 7, shop + "/imagedatas/7/1000_s7.jpg"},
        {"empty cut falls back to name", layoutOf(1000, 1600), "12", shop + "/imagedatas/12/1000_b.jpg"},
        {"wide cut empty, name file", layoutOf(1000, 610), "7", shop + "/imagedatas/7/1000_a.jpg"},
        {"square", layoutOf(1, 1), 7, shop + "/imagedatas/7/1000_a.jpg"},
        {"null id", layoutOf(1, 1), nullptr, std::nullopt},
        {"not in index", layoutOf(1, 1), "8", std::nullopt},
        {"not a map", layoutOf(1, 1), 5, std::nullopt},
        {"escaping id", layoutOf(1, 1), "../x", std::nullopt},
    };
    // A numeric or string id both work; a tall layout takes nameS and falls back to name when it
    // is empty; a null, unknown or non-object id, or one climbing out with "..", gives no path.
    for (const Cover &c : covers)
        EXPECT_EQ(resolveLocalWorkCover(c.layout, shop, c.id, works), c.expected) << c.name;

    // The first name's file is missing, so the second is used; an empty shop, a name with "..", or
    // a work without a folder gives no path.
    EXPECT_EQ(resolveWorkThumbPath("1000_none.jpg", "1000_a.jpg", shop, "7"), shop + "/imagedatas/7/1000_a.jpg");
    EXPECT_EQ(resolveWorkThumbPath("1000_a.jpg", "x", QString(), "7"), std::nullopt);
    EXPECT_EQ(resolveWorkThumbPath("../7/1000_a.jpg", "..", shop, "12"), std::nullopt);
    EXPECT_EQ(resolveWorkThumbPath("1000_a.jpg", "1000_a.jpg", shop, "8"), std::nullopt);
}

TEST(ArtworkGridThumbProviderCache, ReusesSourcesAndEvictsTheLeastRecentlyRequested)
{
    const QString dir = TestEnv::makeDir("thumbs");
    const QByteArray bytes = jpegOf({64, 48});
    QStringList paths;
    // One file more than the capacity, so one extra request forces an eviction.
    for (int i = 0; i <= ArtworkGridThumbProviderCache::kCapacity; ++i) {
        paths.append(dir + QString("/t%1.jpg").arg(i));
        TestEnv::writeFile(paths.last(), bytes);
    }
    ArtworkGridThumbProviderCache cache;
    // The same path and side give equal sources and one entry; another side is a separate entry.
    EXPECT_EQ(cache.fileImage(paths[0], 320), cache.fileImage(paths[0], 320));
    EXPECT_EQ(cache.size(), 1);
    cache.fileImage(paths[0], 640);
    EXPECT_EQ(cache.size(), 2);
    cache.evictAll();
    EXPECT_EQ(cache.size(), 0);

    QList<ImageSource> sources;
    for (int i = 0; i < ArtworkGridThumbProviderCache::kCapacity; ++i) {
        sources.append(cache.fileImage(paths[i], 320));
        // Each source is loaded into ImageCache so eviction can be seen there as well as in the
        // cache.
        ASSERT_TRUE(TestEnv::run(ImageLoader::instance().precache(sources.last())));
    }
    cache.fileImage(paths[0], 320); // requested again: no longer the least recent
    // This request passes capacity; the least recently requested entry, path 1, is dropped with
    // its image, while path 0 stays.
    const ImageSource newest = cache.fileImage(paths[ArtworkGridThumbProviderCache::kCapacity], 320);
    TestEnv::run(ImageLoader::instance().precache(newest));
    EXPECT_EQ(cache.size(), ArtworkGridThumbProviderCache::kCapacity);
    EXPECT_TRUE(ImageCache::instance().contains(sources[0].key()));
    EXPECT_FALSE(ImageCache::instance().contains(sources[1].key()));
    EXPECT_FALSE(cache.containsKey(ArtworkGridThumbProviderCache::keyOf(paths[1], 320)));
    EXPECT_TRUE(ImageCache::instance().contains(newest.key()));
    cache.evictAll();
    // evictAll also takes the cached images out of ImageCache.
    EXPECT_FALSE(ImageCache::instance().contains(newest.key()));
}

TEST(ArtworkGridCover, KeepsItsAspectAndZoomsInsideTheBox)
{
    // A height of 0 gives a square aspect; 1000x1600 gives 200 × 1600 / 1000 = 320 for width 200.
    std::unique_ptr<ArtworkGridCover> square(artworkGridCover(std::nullopt, 1000, 0));
    EXPECT_EQ(square->heightForWidth(200), 200);
    std::unique_ptr<ArtworkGridCover> tall(artworkGridCover(std::nullopt, 1000, 1600, 1.1, false));
    EXPECT_EQ(tall->heightForWidth(200), 320);
    EXPECT_DOUBLE_EQ(tall->imageView()->zoom(), 1.1);
    tall->resize(200, 400);
    tall->show();
    // The box is 400 high and the cover 320, so it is centred at (400 − 320) / 2 = 40.
    EXPECT_EQ(tall->imageView()->geometry(), QRect(0, 40, 200, 320));
    tall->setScale(1.0, true);
    // Passing true animates the change, so the zoom is waited on.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return tall->imageView()->zoom() == 1.0; }, 3000));
}

class ArtworkNetworkCover : public StandinFixture
{
};

TEST_F(ArtworkNetworkCover, ServerListCoverComesFromTheMediaRouteScaledByQuery)
{
    standin.serveFile("/works/c.jpg", jpegOf({1200, 900}));
    ArtworkGridThumbProviderCache cache;
    const QString url = artworkNetworkCoverUrl(baseUrl() + "works/c.jpg");
    ImageView view;
    QSignalSpy ready(&view, &ImageView::imageReady);
    // The 1200x900 picture decoded for side 400 keeps its aspect: 400x300.
    view.setSource(cache.networkImage(url, 400));
    ASSERT_TRUE(ready.wait(10000));
    EXPECT_TRUE(ready.last().at(0).toBool());
    EXPECT_EQ(view.imageSize(), QSize(400, 300));
    const auto requests = standin.requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_TRUE(requests.last().query.contains("x-oss-process=image/resize,m_lfit,limit_1,w_1000"));

    // A refused scheme fails at once, before any wait.
    view.setSource(cache.networkImage("file:///etc/passwd", 400));
    // A refused source may signal at once, so the second signal may already be counted before
    // waiting.
    ASSERT_TRUE(ready.count() == 2 || ready.wait(10000));
    EXPECT_EQ(view.state(), ImageView::State::failed);
}
