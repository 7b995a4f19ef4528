// The film player and the local video view on real MP4 files in a shop folder: which file plays,
// what shows instead, where back leads, and how clicks and Space drive playback.
#include "commons/event_bus.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "provider/common_datas.h"
#include "widgets/loading_spinner.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "support/test_videos.h"
#include "features/media/video_playback_bar.h"
#include "features/media/win_video.h"
#include "features/media/win_video_local.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

class WinVideoTest : public ::testing::Test
{
protected:
    // Both MP4s are made once for the whole suite. The reason for any failure is kept, so that
    // each test's SetUp fails with it instead of the suite stopping.
    static void SetUpTestSuite()
    {
        s_dir = TestEnv::makeDir(QStringLiteral("film_videos"));
        QString why;
        // The && stops at the first failed file, so why holds the reason for that file and b.mp4
        // is not attempted.
        s_ok = TestVideos::makeMp4(s_dir + QStringLiteral("/a.mp4"), 160, 120, 30, &why)
            && TestVideos::makeMp4(s_dir + QStringLiteral("/b.mp4"), 320, 180, 30, &why);
        s_why = why;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_ok) << "GStreamer could not make the test videos: " << s_why.toStdString();
        // The keynumber is stored before the shop data folder is resolved. That folder then holds
        // the film list and the imagedatas tree.
        SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("films1"));
        shopDir = TestEnv::run(resolveShopDataDirectory());
        // The previous test's video folders and film list are removed, so each test starts with
        // neither.
        QDir(shopDir + QStringLiteral("/imagedatas")).removeRecursively();
        QFile::remove(shopDir + QStringLiteral("/-4images.dat"));
        window.resize(1024, 700);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        window.show();
        // The log mirror is cleared so that log lookups only see lines from this test.
        LogCapture::clearMirror();
    }

    // Copies one of the suite's videos into imagedatas/<folder>/<name>, creating the folder first.
    // a.mp4 is used unless another source is given.
    void placeVideo(const QString &folder, const QString &name, const QString &source = QStringLiteral("a.mp4"))
    {
        QDir().mkpath(shopDir + "/imagedatas/" + folder);
        QFile::copy(s_dir + '/' + source, shopDir + "/imagedatas/" + folder + '/' + name);
    }
    // Builds a film list of two stores. The first is "recommend" with no films. The second is
    // store 1 with a decoy film "other" ahead of the film under test. Taking the id as Json lets a
    // case pass a number where the list holds text.
    static Json films(const Json &id, const Json &boVideo)
    {
        return Json::array({Json{{"storeid", "recommend"}, {"storename", "推荐"}, {"mvs", Json::array()}},
                            Json{{"storeid", 1}, {"storename", "旗舰店"},
                                 {"mvs", Json::array({Json{{"id", "other"}, {"boVideo", "x.mp4"}},
                                                      Json{{"id", id}, {"boVideo", boVideo}}})}}});
    }
    void writeFilms(const Json &stores) { TestEnv::writeFile(shopDir + "/-4images.dat", dumpJson(stores).toUtf8()); }

    // pushAndRemoveAll makes the new film page the only route, so each call replaces the page from
    // the previous case.
    WinVideo *open(const Json &id)
    {
        page = new WinVideo(id);
        navigator->pushAndRemoveAll(QStringLiteral("winVideo"), page);
        return page;
    }
    // page is a QPointer, so the check sees null rather than a deleted page if the page goes away
    // while waiting.
    bool waitResolved() const { return TestEnv::waitUntil([&] { return page && page->isResolved(); }); }
    bool spinnerShown() const { return page->findChild<LoadingSpinner *>()->isVisible(); }
    bool missingShown() const { return page->findChild<QLabel *>(QStringLiteral("winVideoMissingText"))->isVisible(); }

    QString shopDir;
    QWidget window;
    QPointer<Navigator> navigator;
    QPointer<WinVideo> page;
    static inline QString s_dir;
    static inline bool s_ok = false;
    static inline QString s_why;
};

TEST_F(WinVideoTest, PlaysWithSoundFromTheFilmFolderTheBareIdFolderOnlyAsFallback)
{
    const struct
    {
        // Each case places film.mp4 in one or both folders. The copy in the expected folder is
        // a.mp4 and any other copy is b.mp4, and the played path must name the expected folder.
        const char *name;
        QStringList folders; // where "film.mp4" lies
        QString expectedFolder;
    } cases[] = {
        {"film folder", {"-4_7"}, "-4_7"},
        {"bare id folder", {"7"}, "7"},
        {"both: film folder wins", {"7", "-4_7"}, "-4_7"},
    };
    for (const auto &c : cases) {
        // Each case starts from an empty imagedatas tree, so folders from the previous case do not
        // count.
        QDir(shopDir + QStringLiteral("/imagedatas")).removeRecursively();
        for (const QString &folder : c.folders)
            placeVideo(folder, QStringLiteral("film.mp4"), folder == c.expectedFolder ? "a.mp4" : "b.mp4");
        writeFilms(films("7", "film.mp4"));
        open("7");
        ASSERT_TRUE(waitResolved()) << c.name;
        EXPECT_FALSE(page->isMissing()) << c.name;
        ASSERT_TRUE(page->player()) << c.name;
        EXPECT_EQ(page->player()->sourcePath(), shopDir + "/imagedatas/" + c.expectedFolder + "/film.mp4") << c.name;
        EXPECT_FALSE(page->player()->isMuted()) << c.name;
        // The 30 s wait gives the media pipeline time to start on a loaded machine.
        EXPECT_TRUE(TestEnv::waitUntil([&] { return page->player()->isPlaying(); }, 30000)) << c.name;
        EXPECT_TRUE(TestEnv::waitUntil([&] { return page->playbackBar()->isVisible(); }, 10000)) << c.name;
    }
}

TEST_F(WinVideoTest, WhatShowsWithoutAPlayableFile)
{
    // The file lies where a match would find it, so only the boVideo value and the id decide each
    // case.
    placeVideo(QStringLiteral("-4_7"), QStringLiteral("film.mp4"));
    const struct
    {
        const char *name;
        Json id;
        Json boVideo;
        bool missing;
        bool spinner;
    } cases[] = {
        {"failed download", "7", "failed", true, false},
        {"empty name: no video", "7", "", false, true},
        {"a name that is a path: the film is left out", "7", "../../-4images.dat", false, true},
        {"number id does not match text id", 7, "film.mp4", false, true},
    };
    // Only the "failed" name shows the missing text. An empty name, a name containing a path, or
    // an id of a different JSON type all leave the spinner up. No case creates a player.
    for (const auto &c : cases) {
        Json stores = films("7", c.boVideo);
        writeFilms(stores);
        open(c.id);
        ASSERT_TRUE(waitResolved()) << c.name;
        EXPECT_EQ(page->isMissing(), c.missing) << c.name;
        EXPECT_EQ(missingShown(), c.missing) << c.name;
        EXPECT_EQ(spinnerShown(), c.spinner) << c.name;
        EXPECT_FALSE(page->player()) << c.name;
    }
    // The text is read on the page from the last case, where the label exists but is hidden.
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("winVideoMissingText"))->text(), "视频文件未下载到本地，请先完成下载");
}

// Without a backup, a data file that cannot be used keeps the spinner and is logged with the
// reason its reader refused it; a file not there yet is no fault.
TEST_F(WinVideoTest, UnusableDataKeepsTheSpinnerAndLogsWhyItWasRefused)
{
    // Each case leaves the data file absent, or writes it with the given bytes. A file that is
    // present but unusable logs one warning naming the reader's reason. An absent file logs
    // nothing. Every case keeps the spinner and leaves the page unresolved.
    const struct
    {
        const char *name;
        std::optional<QByteArray> text;
        const char *reason; // nullptr: nothing logged
    } cases[] = {{"no file", std::nullopt, nullptr},
                 {"empty", "", "file empty"},
                 {"not json", "[{\"mvs\":", "not JSON text"},
                 {"not a list", "{\"mvs\":[]}", "object of the wrong shape"},
                 {"misshapen stores", "[1,\"x\",{\"mvs\":\"no\"}]", "array of the wrong shape"}};
    for (const auto &c : cases) {
        LogCapture::clearMirror();
        // The file is removed first, so the "no file" case really has none.
        QFile::remove(shopDir + "/-4images.dat");
        if (c.text)
            TestEnv::writeFile(shopDir + "/-4images.dat", *c.text);
        open("7");
        const QString line = QStringLiteral("[WARN][video] film_data_parse_failed error=");
        // When a warning is expected, the test waits for it. When none is expected, a fixed 200 ms
        // gives any late line a chance to appear before counting.
        if (c.reason)
            EXPECT_TRUE(TestEnv::waitUntil([&] { return !LogCapture::mirrorLinesWith(line).isEmpty(); })) << c.name;
        else
            QTest::qWait(200);
        const QStringList logged = LogCapture::mirrorLinesWith(line);
        ASSERT_EQ(logged.size(), c.reason ? 1 : 0) << c.name;
        if (c.reason)
            EXPECT_TRUE(logged.front().contains(line + c.reason + " file=-4images.dat")) << logged.front().toStdString();
        EXPECT_TRUE(spinnerShown()) << c.name;
        EXPECT_FALSE(missingShown()) << c.name;
        EXPECT_FALSE(page->isResolved()) << c.name;
    }
}

// A page that showed the missing text picks up a later boVideo event whose list names a file that
// is now present. The page reacts during emit, since the checks just after it do not wait. Once
// the page is gone, its bus listener is gone too.
TEST_F(WinVideoTest, ABoVideoEventAfterTheFileLandsStartsPlayback)
{
    writeFilms(films("7", "failed"));
    open("7");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return page->isMissing(); }));
    placeVideo(QStringLiteral("-4_7"), QStringLiteral("late.mp4"));
    bus().emit(QStringLiteral("boVideo"), films("7", "late.mp4"));
    EXPECT_FALSE(page->isMissing());
    ASSERT_TRUE(page->player());
    EXPECT_TRUE(TestEnv::waitUntil([&] { return page->player()->isPlaying(); }, 30000));

    // The listener count is taken while the page is alive, so the drop by one can be checked after
    // it is destroyed.
    const std::size_t listeners = bus().listenerCount(QStringLiteral("boVideo"));
    navigator->pushAndRemoveAll(QStringLiteral("other"), new QWidget);
    EXPECT_TRUE(TestEnv::waitUntil([&] { return !page; }));
    EXPECT_EQ(bus().listenerCount(QStringLiteral("boVideo")), listeners - 1);
    // This emit comes after the page was destroyed and its listener removed.
    bus().emit(QStringLiteral("boVideo"), films("7", "late.mp4")); // nobody left to hear it
}

// Opening from the "filmVideo" route, back leads to the FilmVideo widget and the route name stays.
// From any other route, here "price", back leads to the Home widget and the route name becomes
// "home".
TEST_F(WinVideoTest, BackGoesToTheFilmsOnlyFromTheFilmRouteAndRecordsHomeOtherwise)
{
    writeFilms(films("7", ""));
    for (const auto &[route, target] : {std::pair{"filmVideo", "FilmVideo"}, std::pair{"price", "Home"}}) {
        commonDatas::instance().changeRouteName(QString::fromLatin1(route));
        open("7");
        // Posted events run once before the back button is looked up and clicked.
        QTest::qWait(0);
        auto *back = page->findChild<QPushButton *>(QStringLiteral("winVideoBackButton"));
        EXPECT_EQ(back->accessibleName(), "返回");
        QTest::mouseClick(back, Qt::LeftButton);
        EXPECT_TRUE(TestEnv::waitUntil([&] {
            return navigator->currentRoute() && navigator->currentRoute()->widget()
                && navigator->currentRoute()->widget()->objectName() == QLatin1String(target);
        })) << route;
        // A film left for Home with nothing below it is a replacement the talk knows of only by
        // the route name.
        EXPECT_EQ(commonDatas::instance().routeName(), QString::fromLatin1(route) == "price" ? "home" : "filmVideo") << route;
    }
}

// Shows the local video view over the navigator, filling the same window, instead of pushing it as
// a route.
class WinVideoLocalTest : public WinVideoTest
{
protected:
    WinVideoLocal *openLocal(const QString &path)
    {
        local = new WinVideoLocal(path, &window);
        local->setGeometry(window.rect());
        local->show();
        local->raise();
        return local;
    }
    bool waitPlaying(bool playing) const
    {
        return TestEnv::waitUntil([&] { return local->player()->isPlaying() == playing; }, 30000);
    }
    // Sends only a key press with the given auto-repeat flag and no release, which mimics Space
    // held down when autoRepeat is true.
    void pressSpace(bool autoRepeat)
    {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), autoRepeat);
        QApplication::sendEvent(local, &down);
    }
    QPointer<WinVideoLocal> local;
};

TEST_F(WinVideoLocalTest, WithoutAPathItSaysSo)
{
    openLocal(QString());
    auto *text = local->findChild<QLabel *>(QStringLiteral("winVideoLocalNoPath"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "视频路径为空");
    EXPECT_FALSE(local->player());
}

// The first Space press pauses. Auto-repeated presses from holding the key leave the state alone.
// Other keys are not accepted, so they pass to the parent. A fresh Space press is accepted and
// resumes playback.
TEST_F(WinVideoLocalTest, SpaceTogglesOnKeyDownOnlyAndOtherKeysPassOn)
{
    openLocal(s_dir + QStringLiteral("/a.mp4"));
    ASSERT_TRUE(waitPlaying(true));
    EXPECT_FALSE(local->player()->isMuted());
    pressSpace(false);
    ASSERT_TRUE(waitPlaying(false));
    for (int i = 0; i < 5; ++i)
        pressSpace(true); // holding Space
    // The 300 ms wait gives any toggle caused by the repeated presses time to show in the player
    // state.
    QTest::qWait(300);
    EXPECT_FALSE(local->player()->isPlaying());

    QKeyEvent other(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(local, &other);
    EXPECT_FALSE(other.isAccepted());
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(local, &space);
    EXPECT_TRUE(space.isAccepted());
    EXPECT_TRUE(waitPlaying(true));
}

// A single click pauses. A double click only flips the full-screen presentation and leaves
// playback as it was. Waiting past doubleClickInterval shows that no single click was acted on
// late.
TEST_F(WinVideoLocalTest, AClickTogglesADoubleClickOnlyFlipsFullScreen)
{
    openLocal(s_dir + QStringLiteral("/a.mp4"));
    ASSERT_TRUE(waitPlaying(true));
    const QPoint centre = local->player()->rect().center();
    QTest::mouseClick(local->player(), Qt::LeftButton, {}, centre);
    EXPECT_TRUE(waitPlaying(false));

    QTest::mouseDClick(local->player(), Qt::LeftButton, {}, centre);
    EXPECT_TRUE(local->isFullScreenPresentation());
    QTest::qWait(QApplication::doubleClickInterval() + 300);
    EXPECT_FALSE(local->player()->isPlaying());

    QTest::mouseClick(local->player(), Qt::LeftButton, {}, centre);
    // These two quick clicks act as a double click. They flip full screen back off, and neither
    // click resumes playback.
    QTest::mouseClick(local->player(), Qt::LeftButton, {}, centre); // quick second click: a double click
    QTest::qWait(QApplication::doubleClickInterval() + 300);
    EXPECT_FALSE(local->player()->isPlaying());
    EXPECT_FALSE(local->isFullScreenPresentation());
}

} // namespace
