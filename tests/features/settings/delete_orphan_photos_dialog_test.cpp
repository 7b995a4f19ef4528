// The photo clean-up dialog driven by object name over a real navigator, with the clean-up running
// against the stand-in on a real shop folder.
#include "commons/net/dio_client.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "demo_catalogue.h"
#include "provider/common_datas.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "sync/orphan_photo_cleaner.h"
#include "features/settings/delete_orphan_photos_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

namespace {

class DeleteOrphanPhotosDialogTest : public StandinFixture
{
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        // Points DioClient at the standin, so the clean-up's index request gets the replies
        // scripted per test. OfflineRunNamesTheKindsItCouldNotJudge replaces this with a port
        // where nothing listens.
        DioClient::setServerUrlForTests(baseUrl());
        // Set before resolveShopDataDirectory runs, so the folder resolved below belongs to
        // "shop1".
        SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("shop1"));
        const DemoCatalogue demo = DemoCatalogue::demo();
        demo.install(standin);
        demo.installCatalogueParts(standin);
        demo.installWorks(standin);
        // Every file that put() writes and every existence check uses this folder: the shop data
        // directory plus "/imagedatas".
        root = TestEnv::run(resolveShopDataDirectory()) + QStringLiteral("/imagedatas");
        // All five flags at 1 show every home menu. HiddenMenusDeleteNothingTheSyncStores turns
        // four of them off.
        setMenus(1, 1, 1, 1, 1);

        window.resize(1200, 900);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        navigator->push("home", new QLabel);
        // The home route's widget is the screen the dialog is shown from. find() later searches
        // the current route, which is the dialog while it is open.
        screen = navigator->currentRoute()->widget();
        window.show();
    }

    // Only the five show flags, in menu order, vary between tests; the names passed along stay the
    // same.
    static void setMenus(qint64 s1, qint64 s2, qint64 s3, qint64 s4, qint64 s5)
    {
        commonDatas::instance().changeHomeMenu("品牌介绍", "ABOUT US", "新品", "NEW", "作品", "WORKS", "价目表", "PRICE",
                                              "微电影", "FILMS", s1, s2, s3, s4, s5);
    }

    void put(const QString &file) const
    {
        // The parent folder is made first because the files sit in nested folders such as
        // "999/1000_999_cover.jpg".
        QDir().mkpath(QFileInfo(root + '/' + file).absolutePath());
        TestEnv::writeFile(root + '/' + file, "x");
    }

    // Opens the dialog without waiting; closed turns true when show() completes.
    void open()
    {
        // The task is kept in the fixture. The route check right after shows the dialog is already
        // pushed when open() returns, while the coroutine finishes only once the dialog closes.
        task.emplace(showAndMark(this));
        ASSERT_EQ(navigator->currentRouteName(), DeleteOrphanPhotosDialog::kRouteName);
    }

    // A coroutine of its own (not a lambda's), so its state outlives open().
    static QCoro::Task<> showAndMark(DeleteOrphanPhotosDialogTest *test)
    {
        // The onDone callback counts finished clean-ups in `done`, apart from `closed`.
        // ClosingWhileRunningReturnsAtOnceAndOnDoneComesLater needs the two apart: closed true
        // while done is still 0.
        QCoro::Task<> shown = DeleteOrphanPhotosDialog::show(test->screen, QStringLiteral("1"), [test] { ++test->done; });
        co_await shown;
        // Set only after show() has completed, so it marks the dialog's route being gone, not the
        // clean-up ending.
        test->closed = true;
    }

    template<typename T>
    T *find(const char *name) const
    {
        // Searches only the current route's widget and yields nullptr when there is no route.
        // message() dereferences the result, so it is only called while the dialog is the current
        // route.
        return navigator->currentRoute() ? navigator->currentRoute()->widget()->findChild<T *>(name) : nullptr;
    }
    // The message is read from the label's accessible name, not from its text.
    QString message() const { return find<QLabel>("orphanPhotosMessage")->accessibleName(); }

    QString root;
    QWidget window;
    Navigator *navigator = nullptr;
    QWidget *screen = nullptr;
    // Empty until open() emplaces the task. It lives as long as the fixture, so a clean-up still
    // running after a test's checks is not cut off by destroying the task.
    std::optional<QCoro::Task<>> task;
    int done = 0;
    bool closed = false;
};

} // namespace

TEST_F(DeleteOrphanPhotosDialogTest, ReadyRunningFinishedThenDone)
{
    // A folder of an entry the demo catalogue doesn't hold. The run must remove it, as checked
    // after the finished message.
    put("999/1000_999_cover.jpg");
    // The single index reply is held back 800 ms, so the running state can be checked right after
    // the click.
    standin.script("index", "index").delay(800).once();
    open();
    QWidget *shell = navigator->currentRoute()->widget();
    EXPECT_EQ(shell->objectName(), "deleteOrphanPhotosDialog");
    EXPECT_EQ(shell->findChild<QLabel *>("styledDialogTitle")->text(),
              QStringLiteral("检索并删除多余照片"));
    EXPECT_EQ(message(), QStringLiteral("请确保照片/视频没有被其他软件打开。"));
    auto *action = find<QPushButton>("orphanPhotosAction");
    auto *close = find<QPushButton>("orphanPhotosClose");
    EXPECT_EQ(action->text(), QStringLiteral("开始检索/删除"));

    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_EQ(message(), QStringLiteral("正在检索中..."));
    // While running, the action button is disabled but close stays enabled. The next test relies
    // on that button to close the dialog mid-run.
    EXPECT_FALSE(action->isEnabled());
    EXPECT_TRUE(close->isEnabled());

    // Up to 30 s for the whole run. By the time the finished text shows, onDone has been called
    // exactly once.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return message() == QStringLiteral("全部完成"); }, 30000));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(action->text(), QStringLiteral("完成"));
    EXPECT_TRUE(action->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(root + "/999"));

    // In the finished state the same action button, now relabelled, closes the dialog and returns
    // to "home".
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_TRUE(TestEnv::waitUntil([&] { return closed; }));
    EXPECT_EQ(navigator->currentRouteName(), "home");
}

TEST_F(DeleteOrphanPhotosDialogTest, ClosingWhileRunningReturnsAtOnceAndOnDoneComesLater)
{
    // A 1500 ms delay keeps the clean-up running well past the close click.
    standin.script("index", "index").delay(1500).once();
    open();
    QTest::mouseClick(find<QPushButton>("orphanPhotosAction"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("orphanPhotosClose"), Qt::LeftButton);
    // show() completes as soon as close is pressed, while the clean-up goes on: done is still 0
    // and the cleaner still runs. done reaches 1 later.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return closed; }));
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(OrphanPhotoCleaner::isRunning());
    EXPECT_TRUE(TestEnv::waitUntil([&] { return done == 1; }, 30000));
}

TEST_F(DeleteOrphanPhotosDialogTest, NeitherBarrierNorEscapeClosesIt)
{
    open();
    QWidget *dialog = navigator->currentRoute()->widget();
    // The barrier is the dialog's parent widget. A click at (5, 5) hits it outside the card.
    QWidget *barrier = dialog->parentWidget();
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Lets any queued close take effect before the route and the flag are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->currentRouteName(), DeleteOrphanPhotosDialog::kRouteName);
    EXPECT_FALSE(closed);
}

TEST_F(DeleteOrphanPhotosDialogTest, HiddenMenusDeleteNothingTheSyncStores)
{
    // What the sync stores for the demo's entries of the four kinds: the next sync would bring
    // every one of them back, shown or not.
    const QStringList synced = {"-1_1/1000_1_cover.jpg", "-1_1/100_1_story1.jpg", "-2_11/2250_11_cover.jpg",
                                "-3_101/1000_101_cover.jpg", "-4_11/1000_11_cover.jpg", "-4_11/11_wedding.mp4",
                                "-4_12/clips_abc.mov", "108/1000_108_cover.jpg"};
    for (const QString &file : synced)
        put(file);
    // Only the third menu is shown. Files of the kinds whose menus are hidden must still survive
    // the run.
    setMenus(0, 0, 1, 0, 0);
    open();
    QTest::mouseClick(find<QPushButton>("orphanPhotosAction"), Qt::LeftButton);
    // Waits on done rather than on the message, since only the files are checked here.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return done == 1; }, 30000));
    for (const QString &file : synced)
        EXPECT_TRUE(QFileInfo::exists(root + '/' + file)) << file.toStdString();
}

TEST_F(DeleteOrphanPhotosDialogTest, OfflineRunNamesTheKindsItCouldNotJudge)
{
    // The shop folder is the parent of `root`; the .dat files are kept there.
    const QString shop = QFileInfo(root).absolutePath();
    TestEnv::writeFile(shop + "/-6images.dat", R"([{"id":"108","name":"108_cover.jpg"}])");
    // The details file is cut off mid-text, so it cannot be parsed. Its .bak copy is removed too,
    // leaving no readable copy of the details.
    TestEnv::writeFile(shop + "/-6imagesDetails.dat", R"([{"id":"108","details":[{"na)");
    QFile::remove(shop + "/-6imagesDetails.dat.bak");
    put("108/100_108_d1.jpg");
    // Shadows the fixture's `closed` flag within this test. It listens on a free local port and is
    // then closed, so the server URL points at a port where nothing listens.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    DioClient::setServerUrlForTests(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
    closed.close();
    open();
    QTest::mouseClick(find<QPushButton>("orphanPhotosAction"), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return done == 1; }, 30000));
    // The detail photo of entry 108 survives, because the run could not judge that kind.
    EXPECT_TRUE(QFileInfo::exists(root + "/108/100_108_d1.jpg"));
    // The finished text may arrive after onDone. It starts with the finished words and names the
    // works kind it could not judge.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return message().startsWith(QStringLiteral("全部完成")); }));
    EXPECT_TRUE(message().contains(QStringLiteral("作品"))) << message().toStdString();
}
