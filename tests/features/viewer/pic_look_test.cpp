/*
 * Checks that the viewer builds its photo list from the shop's data files for each kind of entry,
 * reports exactly one page entry, and shows either the first photo or the empty placeholder. Each
 * test gets the shop folder from shopFolder(), writes the .dat JSON files and the JPEG fixtures
 * the entries name, then opens viewers through open() and checks photos(), viewMode(),
 * currentIndex(), title() and the recorded PageReport. A PageRecorder is bound to TalkEvents
 * before any viewer opens and unbound at the end of the test. The second test also counts lines in
 * the log mirror for data files that cannot be read.
 */
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/image_cache.h"
#include "widgets/pic_look_image_zoom.h"
#include "commons/ui/screen_targets.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "features/talk/talk_event_target.h"
#include "features/talk/talk_events.h"
#include "features/viewer/pic_look.h"
#include "features/viewer/pic_look_test_peer.h"

#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The arguments of one onPageEnter call, in the order they were passed.
struct PageReport
{
    QString page, route, id, title, type;
};

// Keeps every page-entry event while bound. Tests clear pages before each viewer, so the size
// counts that viewer's reports only.
class PageRecorder final : public TalkEventTarget
{
public:
    QList<PageReport> pages;
    void onPageEnter(const QString &pageLabel, const QString &routeName, const QString &targetId,
                     const QString &targetName, const QString &targetType) override
    {
        pages.append({pageLabel, routeName, targetId, targetName, targetType});
    }
};

// Sets the shop key, then returns the data folder resolved after it. Every fixture below is
// written under that folder.
QString shopFolder()
{
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("shop22"));
    return TestEnv::run(resolveShopDataDirectory());
}

// The parent folder is made first because QImage::save does not create directories. ASSERT_TRUE in
// a void helper only leaves the helper, so the calling test goes on after a failed save.
void writeJpeg(const QString &path, QSize size = {300, 200})
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(90, 120, 150));
    ASSERT_TRUE(image.save(path, "JPG"));
}

// Reads one key from each photo and writes "-" for a photo that lacks it, so one list comparison
// checks both order and absence. For example, {url2250:"a"} followed by {} gives ["a","-"].
QStringList column(const QList<Json> &items, const char *key)
{
    QStringList out;
    for (const Json &item : items)
        out.append(item.contains(key) ? jsonText(item[key]) : QStringLiteral("-"));
    return out;
}

// Opens a viewer and waits until its start has run.
std::unique_ptr<PicLook> open(const QString &id, const QString &dataFile)
{
    // EXPECT rather than ASSERT means the viewer is still returned after a 15 s timeout, and the
    // checks that follow then fail.
    auto viewer = std::make_unique<PicLook>(id, dataFile);
    viewer->resize(1280, 800);
    EXPECT_TRUE(TestEnv::waitUntil([&] { return viewer->started(); }, 15000));
    return viewer;
}

} // namespace

TEST(PicLook, EntryLoadingOfEveryKind)
{
    const QString shop = shopFolder();
    PageRecorder recorder;
    TalkEvents::bind(&recorder);
    SharedHelper::setInt(QStringLiteral("imagetype"), 1);

    // In this file, work 7 has two photos, only p1 of which is written later, plus a video with a
    // URL. Work 8 has a video with an empty videourl, and that video is absent from its expected
    // list. Work 9 has a numeric id, no photos and only a video.
    TestEnv::writeFile(shop + "/-6imagesDetails.dat", R"([
        {"id":"7","isvideoworks":"2","details":[{"name":"p1.jpg","width":1500,"height":1000},{"name":"p2.jpg"}],
         "video":{"videoname":"v.mp4","videourl":"http://h/v.mp4","imagename":""}},
        {"id":"8","isvideoworks":"1","details":[{"name":"q.jpg"}],"video":{"videoname":"w.mp4","videourl":"","imagename":""}},
        {"id":9,"isvideoworks":"1","details":[],"video":{"videoname":"only.mp4","videourl":"http://h/only.mp4","imagename":"c.jpg"}}])");
    // The titles come from "title" or from "name". Work 8's id is a number here but text in the
    // details file, and it still gets its title. Work 9 has no record, so its expected title is
    // empty.
    TestEnv::writeFile(shop + "/-6images.dat", R"([{"id":"7","title":"森系婚纱"},{"id":8,"name":"城市夜景"}])");
    // The brand entry lists four photos, but only a and d get large files. Its expected list keeps
    // just those two, while work 7 keeps p2 with no file.
    TestEnv::writeFile(shop + "/-1imagesDetails.dat",
                       R"([{"id":4,"title":"品牌故事","details":[{"name":"a.jpg"},{"name":"b.jpg"},{"name":"c.jpg"},{"name":"d.jpg"}]}])");
    writeJpeg(shop + "/imagedatas/-1_4/2250_a.jpg");
    writeJpeg(shop + "/imagedatas/-1_4/2250_d.jpg");
    TestEnv::writeFile(shop + "/-2imagesDetails.dat", R"([{"id":"11","name":"春季新品","details":[{"name":"n.jpg"}]}])");
    writeJpeg(shop + "/imagedatas/-2_11/2250_n.jpg");
    // Two stores hold id 3, one as a number and one as text. The expected photos come from the
    // later store, and the expected title from the earlier one.
    TestEnv::writeFile(shop + "/-3images.dat", R"([
        {"taocans":[{"id":3,"title":"旧套系","details":[{"url2250":"2250_old.jpg","url100":"100_old.jpg"}]}]},
        {"taocans":[{"id":"3","title":"新套系","details":[{"url2250":"2250_new.jpg","url100":"100_new.jpg","url1000":"1000_new.jpg"}]}]}])");
    // The photo whose url2250 is "failed" is expected to be dropped. This file name has no
    // expected page label of its own, so it reports as a work detail.
    TestEnv::writeFile(shop + "/-9extra.dat",
                       R"([{"id":5,"details":[{"url2250":"failed","url100":"100_f.jpg"},{"url2250":"2250_ok.jpg","isvideo":0}]}])");
    writeJpeg(shop + "/imagedatas/7/2250_p1.jpg");

    // large is the expected url2250 column and viewMode the expected start mode. page, title and
    // type are the expected report fields.
    struct Case
    {
        const char *name;
        QString id;
        QString dataFile;
        QStringList large;
        int viewMode;
        QString page, title, type;
    } cases[] = {
        {"work with video, starts on the wall", "7", "-6imagesDetails.dat", {"2250_p1.jpg", "2250_p2.jpg", "v.mp4"}, 1,
         "作品详情", "森系婚纱", "work"},
        {"a number finds the work stored as text", "8", "-6imagesDetails.dat", {"2250_q.jpg"}, 0, "作品详情", "城市夜景", "work"},
        {"a video-only work", "9", "-6imagesDetails.dat", {"only.mp4"}, 0, "作品详情", "", "work"},
        {"missing large files are dropped", "4", "-1imagesDetails.dat", {"2250_a.jpg", "2250_d.jpg"}, 0, "品牌介绍详情",
         "品牌故事", "work"},
        {"new product", "11", "-2imagesDetails.dat", {"2250_n.jpg"}, 0, "新品详情", "春季新品", "work"},
        {"the later store wins", "3", "-3images.dat", {"2250_new.jpg"}, 0, "套系详情", "旧套系", "package"},
        {"an unlisted file drops failed photos", "5", "-9extra.dat", {"2250_ok.jpg"}, 0, "作品详情", "", "work"},
    };
    // The recorder is cleared per case, so the ASSERT_EQ of 1 below holds for each viewer
    // separately.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.pages.clear();
        std::unique_ptr<PicLook> viewer = open(c.id, c.dataFile);
        EXPECT_EQ(column(viewer->photos(), "url2250"), c.large);
        EXPECT_EQ(viewer->viewMode(), c.viewMode);
        // Every case starts on the first entry with its first load finished.
        EXPECT_EQ(viewer->currentIndex(), 0);
        EXPECT_FALSE(viewer->loadingFirst());
        ASSERT_EQ(recorder.pages.size(), 1);
        const PageReport &page = recorder.pages.first();
        EXPECT_EQ(page.page, c.page);
        EXPECT_EQ(page.route, "picLook");
        EXPECT_EQ(page.id, c.id);
        EXPECT_EQ(page.title, c.title);
        EXPECT_EQ(page.type, c.type);
        EXPECT_EQ(viewer->title(), c.title);
    }

    // The numeric route finds the work as well, and builds the real viewer.
    const RouteTarget target = ScreenTargets::picLook(qint64(8), "-6imagesDetails.dat");
    // The built widget is held in a unique_ptr so it is deleted when the test ends.
    std::unique_ptr<QWidget> built(target.build());
    auto *viewer = qobject_cast<PicLook *>(built.get());
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->started(); }, 15000));
    EXPECT_EQ(column(viewer->photos(), "url2250"), QStringList{"2250_q.jpg"});
    // The recorder is a local, so it is unbound before it is destroyed.
    TalkEvents::unbind(&recorder);
}

TEST(PicLook, ShowsTheFirstPhotoOrTheEmptyPlaceholder)
{
    const QString shop = shopFolder();
    PageRecorder recorder;
    TalkEvents::bind(&recorder);
    // Work 7 has p1 on disk and gone.jpg missing. Work 8's details field is a string, not a list.
    TestEnv::writeFile(shop + "/-6imagesDetails.dat",
                       R"([{"id":"7","details":[{"name":"p1.jpg"},{"name":"gone.jpg"}]},{"id":"8","details":"x"}])");
    writeJpeg(shop + "/imagedatas/7/2250_p1.jpg");
    // Truncated JSON, expected to be logged with reason not_json.
    TestEnv::writeFile(shop + "/-2imagesDetails.dat", "[{\"id\": 1, \"details\": [");

    {
        std::unique_ptr<PicLook> viewer = open("7", "-6imagesDetails.dat");
        // The viewer's parts are found by object name. A shown photo means the zoomable view is
        // visible and the placeholder hidden.
        EXPECT_TRUE(viewer->findChild<QWidget *>("picLookZoomableView")->isVisibleTo(viewer.get()));
        EXPECT_FALSE(viewer->findChild<QWidget *>("picLookEmpty")->isVisibleTo(viewer.get()));
        ASSERT_TRUE(viewer->shownSource());
        EXPECT_EQ(viewer->shownSource()->location(), shop + "/imagedatas/7/2250_p1.jpg");
        PicLookTestPeer::nextImage(*viewer); // a work's missing large file shows the placeholder
        // The step is waited for rather than checked at once, since the index may change later.
        ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 1; }));
        EXPECT_TRUE(viewer->findChild<QWidget *>("picLookEmpty")->isVisibleTo(viewer.get()));
        EXPECT_FALSE(viewer->shownSource());
    }

    // The mirror is cleared so each log check below finds exactly its own viewer's single line.
    LogCapture::clearMirror();
    struct Broken
    {
        QString id, dataFile, reason;
    } broken[] = {{"1", "-2imagesDetails.dat", "not_json"}, {"8", "-6imagesDetails.dat", "details_not_a_list"}};
    for (const Broken &b : broken) {
        SCOPED_TRACE(b.dataFile.toStdString());
        std::unique_ptr<PicLook> viewer = open(b.id, b.dataFile);
        EXPECT_TRUE(viewer->photos().isEmpty());
        EXPECT_EQ(viewer->currentIndex(), -1);
        EXPECT_TRUE(viewer->findChild<QWidget *>("picLookEmpty")->isVisibleTo(viewer.get()));
        // One line of the form "piclook_data_unreadable file=<data file> reason=<reason>" per
        // broken file.
        EXPECT_EQ(LogCapture::mirrorLinesWith("piclook_data_unreadable file=" + b.dataFile + " reason=" + b.reason).size(), 1);
    }
    // A missing data file or an unknown id: the placeholder, and no report for a missing file.
    recorder.pages.clear();
    // Each temporary viewer here is destroyed at the end of its full expression.
    EXPECT_EQ(open("7", "-1imagesDetails.dat")->currentIndex(), -1);
    EXPECT_TRUE(recorder.pages.isEmpty());
    // An unknown id in a readable file still reports a page, so the count rises to exactly 1.
    EXPECT_TRUE(open("404", "-6imagesDetails.dat")->photos().isEmpty());
    EXPECT_EQ(recorder.pages.size(), 1);
    TalkEvents::unbind(&recorder);
}
