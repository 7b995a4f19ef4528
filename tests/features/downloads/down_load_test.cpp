// The download center driven by object name over a real navigator, against the stand-in, with
// the demo catalogue mirrored into a real shop folder by the real sync.
#include "commons/event_bus.h"
#include "commons/net/dio_client.h"
#include "commons/net/home_refresh_coordinator.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "provider/animation_effect_settings.h"
#include "provider/common_datas.h"
#include "features/downloads/down_load.h"
#include "features/downloads/download_category_sidebar.h"
#include "features/downloads/download_center_action_button.h"
#include "features/downloads/download_center_header.h"
#include "features/downloads/download_center_page_header.h"
#include "features/downloads/download_center_back_button.h"
#include "features/downloads/download_details_page.h"
#include "features/downloads/download_entries.h"
#include "features/downloads/download_folder_table.h"
#include "features/downloads/download_queue_board_page.h"
#include "features/works/art_work.h"
#include "features/works/artwork_nav_tab.h"
#include "commons/ui/screen_targets.h"
#include "support/damaged_data_file.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "sync/download_refresh_all.h"
#include "sync/home_catalogue_requests.h"
#include "sync/refresh_all_remote_chain.h"
#include "sync/sync_engine.h"
#include "commons/net/media_download_service.h"
#include "demo_catalogue.h"
#include "support/standin_fixture.h"

#include <functional>
#include <map>
#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

// Starts the download center's loads and counts at once instead of on their timers.
class DownLoadTestPeer
{
public:
    // Returns the private coroutine's task unawaited; the tests drop it and then wait on the
    // screen's own state, so the work finishes on the event loop while the test polls.
    static QCoro::Task<> requestInit(DownLoad &screen) { return screen._requestInit(); }
    static QCoro::Task<> requestCountDownload(DownLoad &screen) { return screen._requestCountDownload(); }
    static QCoro::Task<> requestCountTotals(DownLoad &screen) { return screen._requestCountTotals(); }
    // The id is moved into the coroutine, so it stays valid after the caller's temporary is gone.
    static QCoro::Task<> selectCategory(DownLoad &screen, QString id) { return screen._selectCategory(std::move(id)); }
};

namespace {

// Receives the file URLs the screen asks the system to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // URLs in the order the handler received them; the tests read only the first.
    QList<QUrl> opened;
public Q_SLOTS:
    // The name must match the "open" passed to QDesktopServices::setUrlHandler, which calls the
    // slot by name; Q_OBJECT and the moc include at the end of the file make it callable that way.
    void open(const QUrl &url) { opened.append(url); }
};

// Each test gets its own shop folder, a sync engine fed by the event bus, the demo catalogue
// scripted on standin, and a navigator whose bottom route is "home".
class DownLoadTest : public StandinFixture
{
protected:
    // Order matters: the server URL and account keys are set before the shop folder is resolved,
    // and the bus listeners exist before any refresh emits catalogue events.
    void SetUp() override
    {
        StandinFixture::SetUp();
        // Every DioClient request from here on, including those the screens make, goes to the
        // fixture's baseUrl.
        DioClient::setServerUrlForTests(baseUrl());
        // The demo employee account; the shop folder follows its shop id.
        SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("10086"));
        // The account request later sends this username; EmployeeFlagFromTheAccountRequest checks
        // that its "username" field is "staff".
        SharedHelper::setString(QStringLiteral("username"), QStringLiteral("staff"));
        // Runs the resolution through to its result, so shop holds the folder path before any file
        // is written into it.
        shop = TestEnv::run(resolveShopDataDirectory());
        startSync();
        // Drops any stored employee flag, so the flag a test reads comes only from the account
        // requests it triggers.
        SharedHelper::removeValue(QStringLiteral("isemployee"));
        catalogue.install(standin);
        catalogue.installCatalogueParts(standin);
        catalogue.installWorks(standin);
        // The test hooks are reset here and again in TearDown, so a value one test sets never
        // carries over to the next.
        HomeRefreshCoordinator::resetForTests();
        HomeCatalogueRequests::setHomeStartupWorksLimitsForTests(std::nullopt);
        RefreshAllRemoteChain::setDelaysForTests(50, 20);
        DownloadRefreshAll::setDurationsForTests(0, 20000);
        // nullopt keeps the screen's own count interval; SelectionCountTimerAndQuickInits sets 300
        // ms before opening.
        DownLoad::setCountIntervalForTests(std::nullopt);
        // All five menus shown by default; tests that need fewer call setMenus before they open
        // the screen.
        setMenus(1, 1, 1, 1, 1);
        // With nothing below the download center, its back button replaces it by the screen of
        // this route name (see OnlyHomeWithMenusHiddenAndNoTreeAndBackReplacesByRouteName).
        commonDatas::instance().changeRouteName(QStringLiteral("home"));
        // Clears captured log lines, so mirrorLinesWith counts only what this test logs.
        LogCapture::clearMirror();

        // The navigator is a child of window, which owns and deletes it with the fixture.
        window.resize(1440, 900);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        // A plain label named "home" sits at the bottom of the stack, so popping the download
        // center lands on route "home".
        navigator->push(QStringLiteral("home"), new QLabel(QStringLiteral("home")));
        window.show();
    }
    void TearDown() override
    {
        // Replacing the whole stack destroys every screen the test pushed while the hooks and
        // listeners are still in place; processEvents then lets deferred deletions run.
        navigator->pushAndRemoveAll(QStringLiteral("end"), new QLabel);
        QCoreApplication::processEvents();
        RefreshAllRemoteChain::setDelaysForTests(std::nullopt, std::nullopt);
        DownloadRefreshAll::setDurationsForTests(std::nullopt, std::nullopt);
        DownLoad::setCountIntervalForTests(std::nullopt);
        // Listeners are detached before the engine goes, so no catalogue event can reach a
        // destroyed engine through these lambdas.
        for (const auto &[name, id] : listeners)
            bus().off(name, id);
        engine.reset();
    }

    // The content sync as the root state runs it: the catalogue events go to a real engine on the
    // real download service.
    void startSync()
    {
        SyncEngine::Downloaders downloaders;
        downloaders.image = [](QString u, QString target, SyncEngine::ProgressFn progress) {
            return MediaDownloadService::instance().downloadImageWithProgress(u, target, progress);
        };
        downloaders.video = [](QString u, QString target, SyncEngine::ProgressFn progress) {
            return MediaDownloadService::instance().downloadVideoWithProgress(u, target, progress);
        };
        // The second argument is a callable that always returns true.
        engine = std::make_unique<SyncEngine>(downloaders, [] { return true; });
        for (const char *event : {"uploadImage", "uploadIndexVideo", "startCatelogo", "uploadTaocan", "uploadFilm",
                                  "uploadAboutMe", "uploadXinpin", "uploadWorks", "startAboutUsList", "startAboutUsDetail",
                                  "startAboutUsListOther", "startAboutUsDetailOther", "startXinpinList", "startXinpinDetail",
                                  "startXinpinListOther", "startXinpinDetailOther", "startWorksList", "startWorksDetail",
                                  "startWorksListOther", "startWorksDetailOther"}) {
            // A QString is built per event and captured by value, since the lambda outlives this
            // loop iteration.
            const QString name = QString::fromLatin1(event);
            // Each listener id is kept with its event name so TearDown can detach exactly these
            // listeners.
            listeners.emplace_back(name, bus().on(name, [this, name](const Json &payload) { engine->receive(name, payload); }));
        }
        // Counts every progress event; mirrorDemo waits until this counter stops moving.
        listeners.emplace_back(QStringLiteral("downloadProgress"),
                               bus().on(QStringLiteral("downloadProgress"), [this](const Json &) { ++progressEvents; }));
        // worksSave is counted across the whole test, not per refresh.
        listeners.emplace_back(QStringLiteral("worksSave"),
                               bus().on(QStringLiteral("worksSave"), [this](const Json &) { ++worksSaved; }));
    }
    // Waits until at least count worksSave events have arrived since SetUp; the first argument is
    // not read, so once one has arrived, count 1 passes at once.
    bool waitForEvent(const QString &, int count, int timeoutMs) const
    {
        return TestEnv::waitUntil([&] { return worksSaved >= count; }, timeoutMs);
    }
    // A file that does not parse yields a null Json, which callers reject with is_array.
    Json readJsonFile(const QString &path) const { return parseJson(TestEnv::readFile(path)).value_or(Json()); }

    // s1 to s5 are the show flags of the five menus, read back through name_show(1..5); the labels
    // passed are always the same.
    static void setMenus(qint64 s1, qint64 s2, qint64 s3, qint64 s4, qint64 s5)
    {
        commonDatas::instance().changeHomeMenu("品牌介绍", "ABOUT US", "新品", "NEW", "作品", "WORKS", "价目表", "PRICE",
                                              "微电影", "FILMS", s1, s2, s3, s4, s5);
    }

    // One run of the refresh chain of all data, until it ends.
    static bool refreshAll()
    {
        // A fresh chain on its own DioClient; it lives on this stack frame until the wait below
        // returns.
        RefreshAllRemoteChain chain{DioClient()};
        bool ended = false;
        // Connected before the run starts, so an end reached during the call itself is still seen.
        QObject::connect(&chain, &RefreshAllRemoteChain::ended, [&] { ended = true; });
        chain._runRefreshAllRemoteChain();
        // Up to 60 s; false means the chain never emitted ended.
        return TestEnv::waitUntil([&] { return ended; }, 60000);
    }

    // The whole demo through the refresh chain and the real sync, until its downloads go quiet.
    void mirrorDemo()
    {
        // First the refresh chain, then at least one worksSave, then quiet downloads; each step
        // asserts, so a failure ends the test.
        ASSERT_TRUE(refreshAll());
        ASSERT_TRUE(waitForEvent(QStringLiteral("worksSave"), 1, 60000));
        // seen starts at -1, which the counter can never equal, so the first poll is never quiet;
        // e.g. counts 0, 14, 14 give quiet on the third poll, after 1.5 s without a new progress
        // event.
        int seen = -1;
        ASSERT_TRUE(TestEnv::waitUntil([&] {
            const int now = progressEvents;
            const bool quiet = now == seen;
            seen = now;
            if (!quiet)
                QTest::qWait(1500);
            return quiet;
        }, 120000));
        // Later request checks then see only what the test itself causes, not the mirroring
        // traffic.
        standin.clearRequests();
    }

    DownLoad *open()
    {
        // Builds a fresh download center on each call, so every open reads the data files again.
        navigator->push(QStringLiteral("downLoad"), ScreenTargets::downLoad().build());
        // Null if the pushed route is not a DownLoad; callers assert or wait on the result.
        return qobject_cast<DownLoad *>(navigator->currentRoute()->widget());
    }

    static QStringList items(DownloadCategorySidebar *sidebar, bool withSuffix)
    {
        QStringList out;
        for (DownloadSidebarItem *item : sidebar->items())
            out << (withSuffix ? item->name() + ":" + item->suffix().value_or(QString()) : item->name());
        return out;
    }
    static DownloadCategorySidebar *nav(DownLoad *screen)
    {
        // Found by object name; null if the screen has no such sidebar.
        return screen->findChild<DownloadCategorySidebar *>(QStringLiteral("DownloadNavSidebar"));
    }
    static DownloadCategorySidebar *sub(DownLoad *screen)
    {
        return screen->findChild<DownloadCategorySidebar *>(QStringLiteral("DownloadSubCategorySidebar"));
    }
    static DownloadFolderTable *table(DownLoad *screen)
    {
        return screen->findChild<DownloadFolderTable *>(QStringLiteral("DownloadFolderTable"));
    }
    // True only after at least one load has finished and no folder groups are still loading; a
    // freshly opened screen with zero finished loads is never loaded.
    static bool loaded(DownLoad *screen) { return screen->loadsFinished() > 0 && !screen->groupsLoading(); }
    QString route() const { return navigator->currentRouteName(); }

    // Fresh demo data per fixture; SetUp installs its replies on standin and tests read its
    // category tree.
    DemoCatalogue catalogue = DemoCatalogue::demo();
    std::unique_ptr<SyncEngine> engine;
    // Pairs of event name and listener id, detached in TearDown.
    std::vector<std::pair<QString, EventBus::ListenerId>> listeners;
    int progressEvents = 0;
    int worksSaved = 0;
    QString shop;
    QWidget window;
    // Owned by window; set in SetUp before any test runs.
    Navigator *navigator = nullptr;
};

} // namespace

TEST_F(DownLoadTest, MirroredDemoRowsCountsGroupsPagesAndBack)
{
    // The expected rows come from what the mirror wrote: "首页", then each shop type of -5images.dat
    // in file order, then the shown fixed menus.
    mirrorDemo();
    // The shop-type tree as the sync wrote it into the shop folder.
    const Json tree = readJsonFile(shop + "/-5images.dat");
    ASSERT_TRUE(tree.is_array() && !tree.empty());
    QStringList expected = {QStringLiteral("首页")};
    for (const Json &type : tree)
        expected << jsonString(type, "name");
    // The fixed rows of the menus the server's home data shows.
    const QStringList fixed = {QStringLiteral("关于我们"), QStringLiteral("当季新品"), QString(), QStringLiteral("价目表"),
                               QStringLiteral("微电影")};
    // Menu 3 has no fixed row (its slot in fixed is empty); e.g. with every menu shown, the list
    // ends 关于我们, 当季新品, 价目表, 微电影.
    for (int menu = 1; menu <= 5; ++menu) {
        if (menu != 3 && commonDatas::instance().name_show(menu) == 1)
            expected << fixed[menu - 1];
    }

    DownLoad *screen = open();
    ASSERT_TRUE(screen);
    // Rows say they are counting until their counts arrive; a fast pass may already be done.
    const QRegularExpression counting(QStringLiteral(":(计算中|\\d+ / \\d+)$"));
    for (const QString &suffix : items(nav(screen), true))
        EXPECT_TRUE(counting.match(suffix).hasMatch()) << suffix.toStdString();
    // After the first load, every row must show its real count.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return loaded(screen); }, 30000));
    EXPECT_EQ(items(nav(screen), false), expected);
    // Everything was mirrored: each row shows all of its files on disk.
    for (DownloadSidebarItem *item : nav(screen)->items()) {
        // A finished suffix has exactly two parts, e.g. "12 / 12"; the test requires downloaded
        // and total to match.
        const QStringList counts = item->suffix().value_or(QString()).split(QStringLiteral(" / "));
        ASSERT_EQ(counts.size(), 2) << item->name().toStdString();
        EXPECT_EQ(counts[0], counts[1]) << item->name().toStdString();
    }
    // A new screen starts on the home row.
    EXPECT_EQ(screen->selectedCategoryId(), QStringLiteral("home"));

    // A shop type: "全部" and its sub-categories, folder groups with their sizes.
    const QString typeId = jsonString(tree[0], "id");
    // Clicking the first type's row loads its sub-categories and folder groups.
    QTest::mouseClick(nav(screen)->item(typeId), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !screen->groupsLoading(); }, 20000));
    // "全部" first, then the type's sub-categories in the order fromShopType gives them; all
    // suffixes are empty because nothing is missing yet.
    QStringList subNames = {QStringLiteral("全部:")};
    for (const DownloadSubCategory &s : DownloadSubCategory::fromShopType(typeId, tree))
        subNames << s.name() + ":";
    EXPECT_EQ(items(sub(screen), true), subNames);
    ASSERT_FALSE(table(screen)->rows().isEmpty());
    for (_TableRow *row : table(screen)->rows()) {
        // Sizes show megabytes with two decimals, e.g. "1.25M".
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d\\dM$")).match(row->sizeText()).hasMatch())
            << row->sizeText().toStdString();
        EXPECT_EQ(row->statusText(), QStringLiteral("已下载"));
    }

    // A missing file: its sub-category and "全部" are incomplete after the next count.
    const DownloadFolderGroup first = table(screen)->rows().first()->group();
    const QDir folder(shop + "/imagedatas/" + first.key());
    const QStringList files = folder.entryList(QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    ASSERT_TRUE(QFile::remove(folder.filePath(files.first())));
    // Starts a count now instead of waiting for the count timer.
    DownLoadTestPeer::requestCountDownload(*screen);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return items(sub(screen), true).first() == QStringLiteral("全部:未下载完成"); }, 20000));
    QStringList marked = {QStringLiteral("全部:未下载完成")};
    // Only sub-categories whose work ids include the group's key are marked; the others keep an
    // empty suffix.
    for (const DownloadSubCategory &s : screen->subCategories())
        marked << s.name() + ":" + (s.workIds().contains(first.key()) ? QStringLiteral("未下载完成") : QString());
    EXPECT_EQ(items(sub(screen), true), marked) << "only the sub-category holding the missing file is incomplete";
    const QStringList counts = nav(screen)->item(typeId)->suffix()->split(QStringLiteral(" / "));
    // One file removed, so the type's downloaded count is exactly one below its total.
    EXPECT_EQ(counts[0].toInt() + 1, counts[1].toInt());
    // Unequal counts keep the count timer running; SelectionCountTimerAndQuickInits shows it
    // stopping once all counts match.
    EXPECT_TRUE(screen->countTimerActive());

    // A folder row opens the whole category's details; back pops it.
    const QString typeName = jsonString(tree[0], "name");
    // The details title carries the type's name, not the row's, so any row opens the whole
    // category.
    QTest::mouseClick(table(screen)->rows().last(), Qt::LeftButton);
    auto *details = qobject_cast<DownloadDetailsPage *>(navigator->currentRoute()->widget());
    ASSERT_TRUE(details);
    EXPECT_EQ(details->findChild<DownloadCenterPageHeader *>()->title(), typeName + QStringLiteral(" 下载明细"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !details->loading(); }, 20000));
    // The details page shows the same two counts as the type's sidebar row.
    EXPECT_EQ(details->countLine(), typeName + QStringLiteral("进度: ") + counts[0] + QStringLiteral(" / ") + counts[1]);
    QTest::mouseClick(details->findChild<DownloadCenterBackButton *>(), Qt::LeftButton);
    // Back from the details pops to the download center, which is still in the stack.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return route() == QStringLiteral("downLoad"); }));

    // The board over every category.
    QTest::mouseClick(screen->findChild<DownloadCenterActionButton *>(QStringLiteral("DownloadQueueBoardButton")), Qt::LeftButton);
    auto *board = qobject_cast<DownloadQueueBoardPage *>(navigator->currentRoute()->widget());
    ASSERT_TRUE(board);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !board->loading(); }, 20000));
    // The board covers every category, so its line starts with the whole-set label.
    EXPECT_TRUE(board->countLine().startsWith(QStringLiteral("全量进度: ")));
    QTest::mouseClick(board->findChild<DownloadCenterBackButton *>(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return route() == QStringLiteral("downLoad"); }));

    // Back pops to the screen below.
    QTest::mouseClick(screen->findChild<DownloadCenterHeader *>()->backButton(), Qt::LeftButton);
    // The download center was pushed over "home", so back pops to it.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return route() == QStringLiteral("home"); }));
}

TEST_F(DownLoadTest, OnlyHomeWithMenusHiddenAndNoTreeAndBackReplacesByRouteName)
{
    // With every menu hidden and no tree file, only the home row remains.
    setMenus(0, 0, 0, 0, 0);
    // One carousel entry with no file on disk, so home counts 0 of 1.
    TestEnv::writeFile(shop + "/-5_1images.dat", R"([{"name":"-5_1_a.jpg","url":"-5_1_a.jpg"}])");
    commonDatas::instance().changeRouteName(QStringLiteral("aboutUs"));
    // pushAndRemoveAll leaves the download center alone in the stack.
    navigator->pushAndRemoveAll(QStringLiteral("downLoad"), ScreenTargets::downLoad().build());
    auto *screen = qobject_cast<DownLoad *>(navigator->currentRoute()->widget());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return loaded(screen); }, 20000));
    EXPECT_EQ(items(nav(screen), true), QStringList({QStringLiteral("首页:0 / 1")}));
    EXPECT_EQ(items(sub(screen), true), QStringList({QStringLiteral("全部:未下载完成")}));
    ASSERT_EQ(table(screen)->rows().size(), 1);
    // Title is the row's position and entry name; with the file absent, the size is "--" and the
    // status 未下载.
    EXPECT_EQ(table(screen)->rows()[0]->titleText(), QStringLiteral("1 - -5_1_a.jpg"));
    EXPECT_EQ(table(screen)->rows()[0]->sizeText(), QStringLiteral("--"));
    EXPECT_EQ(table(screen)->rows()[0]->statusText(), QStringLiteral("未下载"));

    // Nothing below: back replaces the download center by the route name's screen.
    QTest::mouseClick(screen->findChild<DownloadCenterHeader *>()->backButton(), Qt::LeftButton);
    // With nothing below, back replaces the screen by the route set above, "aboutUs".
    ASSERT_TRUE(TestEnv::waitUntil([&] { return route() == QStringLiteral("aboutUs"); }));
    EXPECT_EQ(navigator->currentRoute()->widget()->objectName(), QStringLiteral("AboutUs"));
}

TEST_F(DownLoadTest, SelectionCountTimerAndQuickInits)
{
    // Only menu 1 shown, so the rows are home, the one type and 关于我们.
    setMenus(1, 0, 0, 0, 0);
    // One type with the numeric id 7 and one sub-category "71"; the sidebar addresses them by the
    // texts "7" and "71".
    TestEnv::writeFile(shop + "/-5images.dat", R"([{"id":7,"name":"婚纱","child":[{"id":"71","name":"外景","workids":"1"}]}])");
    // A data file large enough that no load can end within the call that starts it.
    QByteArray filler = "[";
    // 20000 entries, so a load takes long enough for the later requestInit calls to land while it
    // runs.
    for (int i = 0; i < 20000; ++i)
        filler += QByteArray(i ? "," : "") + R"({"id":")" + QByteArray::number(i) + R"(","details":[{"name":"a.jpg"}]})";
    TestEnv::writeFile(shop + "/-2imagesDetails.dat", filler + "]");
    // A 300 ms count interval, so the timer gets to tick within the waits below.
    DownLoad::setCountIntervalForTests(300);
    DownLoad *screen = open();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return loaded(screen); }, 20000));
    EXPECT_EQ(items(nav(screen), true),
              QStringList({QStringLiteral("首页:0 / 0"), QStringLiteral("婚纱:0 / 0"), QStringLiteral("关于我们:0 / 0")}));
    // Equal counts everywhere: the timer stops at its next tick.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !screen->countTimerActive(); }, 10000));

    // A kept selection returns to "全部"; a vanished one gives way to the first row.
    DownLoadTestPeer::selectCategory(*screen, QStringLiteral("7"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !screen->groupsLoading(); }));
    QTest::mouseClick(sub(screen)->item(QStringLiteral("71")), Qt::LeftButton);
    EXPECT_EQ(screen->selectedSubCategoryId(), QStringLiteral("71"));
    // The number of finished loads before the three requests, to wait for one that ends after
    // them.
    const int finished = screen->loadsFinished();
    DownLoadTestPeer::requestInit(*screen);
    // The token of the load the first call started; the next two arrive while it runs.
    const int running = screen->loadToken();
    DownLoadTestPeer::requestInit(*screen);
    DownLoadTestPeer::requestInit(*screen);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->loadsFinished() > finished && !screen->groupsLoading(); }, 20000));
    // Gives any extra load time to start before the token is checked.
    QTest::qWait(300);
    // E.g. token 5 running: the two queued calls make one more load, so the token ends at 6, not
    // 7.
    EXPECT_EQ(screen->loadToken(), running + 1) << "the two calls during a load make one further load";
    EXPECT_EQ(screen->selectedCategoryId(), QStringLiteral("7"));
    // The kept category stays selected, but its sub-category selection goes back to all.
    EXPECT_EQ(screen->selectedSubCategoryId(), DownLoad::kAllSubCategories);

    // An empty tree removes type 7, so the selection moves to the first row, home.
    TestEnv::writeFile(shop + "/-5images.dat", "[]");
    DownLoadTestPeer::requestInit(*screen);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->selectedCategoryId() == QStringLiteral("home"); }, 20000));

    // A data file that is not JSON and has no backup counts as empty: logged, the pass still ends.
    const Json before = screen->rows();
    TestEnv::writeFile(shop + "/-6images.dat", "{broken");
    DownLoadTestPeer::requestCountDownload(*screen);
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        // The count logs the missing backup with the file's path.
        return !LogCapture::mirrorLinesWith("read failed and backup missing path=" + shop + "/-6images.dat").isEmpty();
    }, 20000));
    // Time for the pass to finish after logging, so a failure line would already be there.
    QTest::qWait(100);
    EXPECT_TRUE(LogCapture::mirrorLinesWith("count_download failed").isEmpty());
    // The broken file counts as empty, and the rows stay as they were.
    EXPECT_EQ(screen->rows(), before);
}

// Each damaged form of a data file the counts read: the rows count from its good backup, or as
// empty when the backup is damaged too; no row stays on "计算中".
TEST_F(DownLoadTest, ADamagedDataFileCountsFromItsBackupOrAsEmpty)
{
    setMenus(1, 0, 0, 0, 0);
    // One sub-category listing the work w1, whose entry names a.jpg.
    const QByteArray tree = R"([{"id":7,"name":"婚纱","child":[{"id":"71","name":"外景","workids":"w1"}]}])";
    const QByteArray works = R"([{"id":"w1","title":"A","name":"a.jpg"}])";
    const QByteArray brand = R"([{"id":"1","title":"品牌","url1000":"1000_x.jpg","url2250":"2250_x.jpg"}])";
    // None of these files exist on disk, so every downloaded count is 0; without a usable tree the
    // 婚纱 row drops out and 关于我们 counts 0 / 0.
    const QStringList full = {QStringLiteral("首页:0 / 0"), QStringLiteral("婚纱:0 / 2"), QStringLiteral("关于我们:0 / 2")};
    const QStringList empty = {QStringLiteral("首页:0 / 0"), QStringLiteral("关于我们:0 / 0")};
    const QList<std::pair<QString, QByteArray>> files = {{"-5images.dat", tree}, {"-6images.dat", works}, {"-1images.dat", brand}};
    // Each call opens a new screen that reads the files afresh, takes its row texts, then pops it.
    const auto countsAfterOpening = [&](const std::string &what) {
        DownLoad *screen = open();
        EXPECT_TRUE(TestEnv::waitUntil([&] { return loaded(screen); }, 20000)) << what;
        const QStringList shown = items(nav(screen), true);
        navigator->pop();
        return shown;
    };
    for (const auto &[name, good] : files)
        TestEnv::writeFile(shop + '/' + name, good);
    // The intact files set the expected rows before any damage.
    ASSERT_EQ(countsAfterOpening("intact"), full);

    for (const DamagedDataFile::Case &c : DamagedDataFile::catalogueCases()) {
        for (const auto &[name, good] : files) {
            const QString path = shop + '/' + name;
            // The old backup is removed first, so the good content is written to a new file.
            QFile::remove(path + ".bak");
            TestEnv::writeFile(path + ".bak", good);
            // The main file is damaged while its backup stays good, so the counts must come from
            // the backup.
            DamagedDataFile::apply(c, path, good);
        }
        EXPECT_EQ(countsAfterOpening(c.what), full) << c.what;

        for (const auto &[name, good] : files) {
            // Now both the main file and its backup are damaged, so the counts must treat the
            // files as empty.
            DamagedDataFile::apply(c, shop + '/' + name, good);
            DamagedDataFile::apply(c, shop + '/' + name + ".bak", good);
        }
        EXPECT_EQ(countsAfterOpening(std::string(c.what) + " with its backup"), empty) << c.what << " with its backup";
    }
}

// A carousel file whose texts are objects is a damaged file: the home row counts the images of
// its good backup, never an entry named by an object.
TEST_F(DownLoadTest, ACarouselFileWhoseTextsAreObjectsGivesWayToItsBackup)
{
    setMenus(0, 0, 0, 0, 0);
    // Two entries, so the home total is 2 whichever of them are on disk.
    const QByteArray good = R"([{"name":"a.jpg","url":"a.jpg"},{"name":"b.jpg","url":"failed"}])";
    TestEnv::writeFile(shop + "/-5_1images.dat.bak", good);
    // Only the main file is damaged; the backup holds good.
    DamagedDataFile::apply({"texts that are objects", DamagedDataFile::Kind::textsAreObjects}, shop + "/-5_1images.dat", good);
    // Only a.jpg is on disk, so home counts 1 of 2.
    TestEnv::writeFile(shop + "/imagedatas/-5_1/a.jpg", DemoCatalogue::makeImage(8, 8, 0x336699, false, "jpg"));
    DownLoad *screen = open();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return loaded(screen); }, 20000));
    EXPECT_EQ(items(nav(screen), true), QStringList{QStringLiteral("首页:1 / 2")});
}

// Refreshes whose shop-type reply is no category tree, or whose every type is refused, leave the
// screen its shop types: the rows are those of the last good tree, however often such a reply comes.
TEST_F(DownLoadTest, AMalformedShopTypeReplyKeepsTheTypeRows)
{
    mirrorDemo();
    DownLoad *screen = open();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return loaded(screen); }, 30000));
    // The rows of the good mirrored tree, which every broken reply must leave unchanged.
    const QStringList rows = items(nav(screen), false);
    ASSERT_TRUE(rows.contains(QStringLiteral("婚纱")));
    // Pops, so the next open reads the files the refreshes wrote.
    navigator->pop();

    const std::pair<const char *, std::function<Json(Json)>> replies[] = {
        {"a number", [](Json) { return Json(3); }},
        {"texts that are objects", &DamagedDataFile::textsAsObjects},
        {"ids that are paths", &DamagedDataFile::idsAsPaths},
    };
    for (const auto &[what, breakTree] : replies) {
        Json reply = catalogue.shopTypesReply(baseUrl());
        // Only the data field is broken; the rest of the reply stays well formed.
        reply["data"] = breakTree(reply["data"]);
        // Scripted for two calls, matching the two refreshes, so a second broken reply meets the
        // state the first one left.
        standin.script(QStringLiteral("index"), QStringLiteral("get_all_shop_types")).reply(reply).times(2);
        for (int run = 0; run < 2; ++run)
            ASSERT_TRUE(refreshAll()) << what;
        // A new screen per broken reply, reading the files after both refreshes.
        screen = open();
        ASSERT_TRUE(TestEnv::waitUntil([&] { return loaded(screen); }, 30000)) << what;
        EXPECT_EQ(items(nav(screen), false), rows) << what;
        navigator->pop();
    }
}

// A server may mark a category without children by any of the empty forms of a list: the tree is
// written as it comes, every category kept with its work ids, and the works browser's tabs and the
// download center's counts are those of the tree that marks none.
TEST_F(DownLoadTest, LeavesMarkedByAnyEmptyFormKeepTheirCategories)
{
    mirrorDemo();
    // Opens a download center, reads its rows with suffixes, and pops it.
    const auto counts = [&] {
        DownLoad *screen = open();
        EXPECT_TRUE(TestEnv::waitUntil([&] { return loaded(screen); }, 30000));
        const QStringList shown = items(nav(screen), true);
        navigator->pop();
        return shown;
    };
    const auto worksTabs = [&](qint64 typeId) {
        // QPointer so the wait below reads a null pointer instead of a dead object if the page is
        // destroyed early.
        QPointer<ArtWork> works = new ArtWork(typeId);
        navigator->push(QStringLiteral("artWork"), works);
        EXPECT_TRUE(TestEnv::waitUntil([&] { return works->loadsInFlight() == 0; }, 20000));
        // A short pause after the loads end, so the tabs they build exist before they are read.
        QTest::qWait(50);
        QStringList tabs;
        for (ArtworkNavTab *tab : works->findChildren<ArtworkNavTab *>())
            tabs << tab->objectName() + ':' + tab->name();
        navigator->pop();
        return tabs;
    };
    const Json demoTree = catalogue.categoryTree;
    const QStringList demoCounts = counts();
    // Exactly one 婚纱 row with a non-zero total, so the demo counts have something to compare.
    ASSERT_EQ(demoCounts.filter(QRegularExpression(QStringLiteral("^婚纱:\\d+ / [1-9]"))).size(), 1) << demoCounts.join(' ').toStdString();
    std::map<qint64, QStringList> demoTabs;
    for (const Json &type : demoTree)
        demoTabs[type["id"].get<qint64>()] = worksTabs(type["id"].get<qint64>());
    // Type 4 must have tabs, so the tab comparison is not between empty lists.
    ASSERT_FALSE(demoTabs[4].isEmpty());

    const std::pair<const char *, Json> forms[] = {
        {"an empty text", Json("")}, {"null", Json()}, {"false", Json(false)}, {"an empty object", Json::object()}, {"an empty list", Json::array()}};
    for (const auto &[what, form] : forms) {
        SCOPED_TRACE(what);
        // Every category below the types that has no children of its own says so by the form.
        Json marked = demoTree;
        // Recurses into any non-empty child list; every other category, a leaf, gets the form as
        // its child, e.g. a leaf with child [] becomes child "" for the first form.
        std::function<void(Json &)> mark = [&](Json &categories) {
            for (Json &category : categories) {
                if (category.contains("child") && category["child"].is_array() && !category["child"].empty())
                    mark(category["child"]);
                else
                    category["child"] = form;
            }
        };
        for (Json &type : marked)
            mark(type["child"]);
        Json reply = catalogue.shopTypesReply(baseUrl());
        reply["data"] = marked;
        // Two scripted replies for the two refreshes below.
        standin.script(QStringLiteral("index"), QStringLiteral("get_all_shop_types")).reply(reply).times(2);
        ASSERT_TRUE(refreshAll());
        ASSERT_TRUE(refreshAll());

        // The file and its backup hold the marked tree byte for byte, as dumpJson writes it.
        EXPECT_EQ(TestEnv::readFile(shop + "/-5images.dat"), dumpJson(marked).toUtf8());
        EXPECT_EQ(TestEnv::readFile(shop + "/-5images.dat.bak"), dumpJson(marked).toUtf8());
        // The counts and tabs match those of the unmarked demo tree.
        EXPECT_EQ(counts(), demoCounts);
        for (const auto &[typeId, tabs] : demoTabs)
            EXPECT_EQ(worksTabs(typeId), tabs) << typeId;
    }
}

// A category that lists works of its own keeps its tab and shows them when every sub-category
// the server sends under it is refused, however often that tree comes.
TEST_F(DownLoadTest, ACategoryWithWorksOfItsOwnKeepsItsTabWhenEverySubCategoryIsRefused)
{
    mirrorDemo();
    Json tree = catalogue.categoryTree;
    // The first type's first child, whose sub-categories are all refused below.
    Json &indoor = tree[0]["child"][0];
    QStringList own;
    for (Json &sub : indoor["child"]) {
        // Collects each sub-category's work ids, skipping empty parts of the comma list.
        own << QString::fromStdString(sub["workids"].get<std::string>()).split(u',', Qt::SkipEmptyParts);
        // An id such as "../3" makes each sub-category refused; the demo ids must be integers for
        // get<int>.
        sub["id"] = "../" + std::to_string(sub["id"].get<int>());
    }
    ASSERT_FALSE(own.isEmpty());
    // The category now lists all of its sub-categories' works as its own.
    indoor["workids"] = own.join(u',').toStdString();
    // Trimmed and without duplicates, the list matches what the works browser reports.
    for (QString &id : own)
        id = id.trimmed();
    own.removeDuplicates();
    Json reply = catalogue.shopTypesReply(baseUrl());
    reply["data"] = tree;
    standin.script(QStringLiteral("index"), QStringLiteral("get_all_shop_types")).reply(reply).times(2);
    // The same tree twice, so the result holds however often it comes.
    for (int run = 0; run < 2; ++run)
        ASSERT_TRUE(refreshAll());
    Json kept = tree;
    // The written tree drops the refused sub-categories and keeps the category with an empty child
    // list.
    kept[0]["child"][0]["child"] = Json::array();
    EXPECT_EQ(TestEnv::readFile(shop + "/-5images.dat"), dumpJson(kept).toUtf8());
    EXPECT_EQ(TestEnv::readFile(shop + "/-5images.dat.bak"), dumpJson(kept).toUtf8());

    QPointer<ArtWork> works = new ArtWork(4);
    navigator->push(QStringLiteral("artWork"), works);
    // Waits until the grid has items too, so the own works have been shown.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return works->loadsInFlight() == 0 && !works->gridItems().empty(); }, 20000));
    QStringList tabs;
    for (ArtworkNavTab *tab : works->findChildren<ArtworkNavTab *>())
        tabs << tab->name();
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("室内"), QStringLiteral("外景")}));
    // The browser's work ids are exactly the category's own, in the same order.
    EXPECT_EQ(works->workids().split(u','), own);
    navigator->pop();
}

TEST_F(DownLoadTest, TheSidebarHighlightEasesToATappedItem)
{
    setMenus(1, 0, 0, 0, 0);
    TestEnv::writeFile(shop + "/-5images.dat", R"([{"id":7,"name":"婚纱","child":[{"id":"71","name":"外景","workids":"1"}]}])");
    // Highlight animations are created only while this setting is on.
    AnimationEffectSettings::listenable().setValue(true);
    DownLoad *screen = open();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return loaded(screen); }, 20000));
    ASSERT_TRUE(nav(screen)->item(QStringLiteral("home"))->highlighted());
    QTest::mouseClick(nav(screen)->item(QStringLiteral("7")), Qt::LeftButton);
    // Both the newly tapped row and the previously highlighted home row get an animation.
    EXPECT_NE(nav(screen)->item(QStringLiteral("7"))->highlightAnimation(), nullptr);
    EXPECT_NE(nav(screen)->item(QStringLiteral("home"))->highlightAnimation(), nullptr);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !screen->groupsLoading(); }));
    QTest::mouseClick(sub(screen)->item(QStringLiteral("71")), Qt::LeftButton);
    // The sub-category sidebar animates its highlight the same way.
    EXPECT_NE(sub(screen)->item(QStringLiteral("71"))->highlightAnimation(), nullptr);
}

TEST_F(DownLoadTest, EmployeeFlagFromTheAccountRequest)
{
    const auto openFolderShown = [](DownLoad *screen) {
        // isVisibleTo(screen) checks the button against its screen, whatever the window shows.
        return screen->findChild<DownloadCenterActionButton *>(QStringLiteral("DownloadOpenFolderButton"))->isVisibleTo(screen);
    };
    // The demo employee account answers "0".
    DownLoad *screen = open();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->employeeFlag() == QStringLiteral("0"); }, 20000));
    EXPECT_TRUE(openFolderShown(screen));
    // The answer is stored under isemployee, which SetUp cleared.
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("isemployee")), QStringLiteral("0"));
    const auto sent = standin.requestsFor(QStringLiteral("login"), QStringLiteral("getmessage"));
    // One account request per opening, with the stored username and the API token.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].field(QStringLiteral("username")), QStringLiteral("staff"));
    EXPECT_EQ(sent[0].field(QStringLiteral("token")), DioClient::apiToken());

    // "查看图片" opens "<shop>/imagedatas" as a file URL.
    UrlCatcher catcher;
    // Routes file URLs to the catcher's open slot instead of the system; unset right after the
    // click.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QTest::mouseClick(screen->findChild<DownloadCenterActionButton *>(QStringLiteral("DownloadOpenFolderButton")), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !catcher.opened.isEmpty(); }));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // The folder opened is the shop folder's imagedatas, as a local file URL.
    EXPECT_EQ(catcher.opened[0], QUrl::fromLocalFile(shop + QStringLiteral("/imagedatas")));
    navigator->pop();

    // The server down: the stored flag decides.
    standin.script(QStringLiteral("login"), QStringLiteral("getmessage")).status(500).once();
    screen = open();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !standin.requestsFor("login", "getmessage").isEmpty() && openFolderShown(screen); }, 20000));
    navigator->pop();

    // Replies that carry no text flag change nothing; "1" hides the action.
    struct Case
    {
        const char *reply;
        const char *flagAfter;
    };
    // Only a code "1" reply whose user object carries the text "1" changes the stored flag; code
    // 0, no user, a text user, or a numeric flag leave "0".
    const Case cases[] = {
        {R"({"code":0,"msg":"x","user":{"isemployee":"1"}})", "0"},
        {R"({"code":"1","msg":"x"})", "0"},
        {R"({"code":"1","msg":"x","user":"u"})", "0"},
        {R"({"code":"1","msg":"x","user":{"isemployee":1}})", "0"},
        {R"({"code":"1","msg":"x","user":{"isemployee":"1"}})", "1"},
    };
    for (const Case &c : cases) {
        standin.clearRequests();
        // Each case replies once with the raw body as JSON.
        standin.script(QStringLiteral("login"), QStringLiteral("getmessage")).replyRaw(c.reply, "application/json").once();
        screen = open();
        ASSERT_TRUE(TestEnv::waitUntil([&] { return !standin.requestsFor("login", "getmessage").isEmpty(); }, 20000));
        // Time for the reply to be handled after the request arrives, before the flag is read.
        QTest::qWait(300);
        EXPECT_EQ(SharedHelper::getString(QStringLiteral("isemployee")), QString::fromLatin1(c.flagAfter)) << c.reply;
        // Every case expects the open-folder action hidden after its reply.
        EXPECT_EQ(openFolderShown(screen), false) << c.reply;
        navigator->pop();
        // Lets the popped screen's deferred deletion run before the next case opens another.
        QCoreApplication::processEvents();
    }
}

TEST_F(DownLoadTest, RefreshAllFromTheScreenAndClosingWhileEverythingRuns)
{
    setMenus(1, 1, 1, 1, 1);
    QStringList refreshEvents;
    // Counts refreshAll events; detached at the end, since the lambda captures locals by
    // reference.
    const auto refreshId = bus().on(QStringLiteral("refreshAll"), [&](const Json &) { refreshEvents << "refreshAll"; });
    int gridReloads = 0;
    const auto gridId = bus().on(QStringLiteral("worksSave"), [&](const Json &) { ++gridReloads; });

    DownLoad *screen = open();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return loaded(screen); }, 20000));
    auto *refreshButton = screen->findChild<DownloadCenterActionButton *>(QStringLiteral("DownloadRefreshAllButton"));

    // "取消" changes nothing.
    QTest::mouseClick(refreshButton, Qt::LeftButton);
    // The refresh button first pushes a confirm route; cancelling emits nothing.
    ASSERT_EQ(route(), QStringLiteral("refreshAllConfirm"));
    QTest::mouseClick(navigator->currentRoute()->widget()->findChild<QPushButton *>(QStringLiteral("refreshAllCancel")), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return route() == QStringLiteral("downLoad"); }));
    EXPECT_TRUE(refreshEvents.isEmpty());

    // "确定": every row computing, "refreshAll", the stages, then "worksSave" reloads once.
    const int loadsBefore = screen->loadsFinished();
    QTest::mouseClick(refreshButton, Qt::LeftButton);
    QTest::mouseClick(navigator->currentRoute()->widget()->findChild<QPushButton *>(QStringLiteral("refreshAllConfirm")), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !refreshEvents.isEmpty(); }));
    // Exactly one refreshAll for one confirm.
    EXPECT_EQ(refreshEvents, QStringList({"refreshAll"}));
    // Rows say they are counting until their counts arrive; a fast pass may already be done.
    const QRegularExpression counting(QStringLiteral(":(计算中|\\d+ / \\d+)$"));
    for (const QString &suffix : items(nav(screen), true))
        EXPECT_TRUE(counting.match(suffix).hasMatch()) << suffix.toStdString();
    // The count timer is off while the refresh runs.
    EXPECT_FALSE(screen->countTimerActive());
    ASSERT_TRUE(waitForEvent(QStringLiteral("worksSave"), 1, 60000));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->loadsFinished() > loadsBefore; }, 30000));
    // The refresh reached each of these index actions on standin.
    for (const char *action : {"index", "cate", "get_all_shop_types", "allworks"})
        EXPECT_FALSE(standin.requestsFor(QStringLiteral("index"), QString::fromLatin1(action)).isEmpty()) << action;
    // The refresh ends once, through worksSave.
    EXPECT_EQ(LogCapture::mirrorLinesWith("refresh_all done_via worksSave").size(), 1);
    // Nothing is left pending on the screen's refresh after it ends.
    EXPECT_FALSE(screen->refresh().isPending());
    navigator->pop();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return route() == QStringLiteral("home"); }));

    // Closing while a load, a count, the account request and a chain run.
    standin.script(QStringLiteral("login"), QStringLiteral("getmessage")).delay(1500).once();
    standin.script(QStringLiteral("index"), QStringLiteral("index")).delay(1500).once();
    screen = open();
    // Becomes null once the screen is destroyed.
    QPointer<DownLoad> guard(screen);
    DownLoadTestPeer::requestCountDownload(*screen);
    DownLoadTestPeer::requestCountTotals(*screen);
    screen->refresh()._refreshAll();
    // Waits past the chain's start delay, so its first request has gone out before the close.
    QTest::qWait(RefreshAllRemoteChain::startDelayMs() + 100);
    navigator->pop();
    // The pop deletes the screen while the load, the counts, the account request and the chain are
    // still running.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return guard.isNull(); }));
    // Longer than the 1.5 s delays, so the late replies arrive after the screen is gone.
    QTest::qWait(2500);
    const int before = gridReloads;
    bus().emit(QStringLiteral("worksSave"), Json());
    // A worksSave after the close still reaches other listeners, and nothing navigates away from
    // home.
    EXPECT_EQ(gridReloads, before + 1) << "the works grid keeps its listener";
    EXPECT_EQ(route(), QStringLiteral("home"));

    bus().off(QStringLiteral("refreshAll"), refreshId);
    bus().off(QStringLiteral("worksSave"), gridId);
}

TEST_F(DownLoadTest, DeletePhotosCleansRealFilesAndRecountsAfter)
{
    setMenus(0, 0, 0, 0, 0);
    // One carousel entry, present on disk below.
    TestEnv::writeFile(shop + "/-5_1images.dat", R"([{"name":"-5_1_a.jpg","url":"-5_1_a.jpg"}])");
    QDir().mkpath(shop + "/imagedatas/-5_1");
    // Folder 999 belongs to no data file, so its photo is an orphan.
    QDir().mkpath(shop + "/imagedatas/999");
    TestEnv::writeFile(shop + "/imagedatas/-5_1/-5_1_a.jpg", "x");
    TestEnv::writeFile(shop + "/imagedatas/999/1000_999_gone.jpg", "x");
    DownLoad *screen = open();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return loaded(screen); }, 20000));
    // The carousel file is on disk, so home counts 1 of 1.
    EXPECT_EQ(items(nav(screen), true), QStringList({QStringLiteral("首页:1 / 1")}));
    // Gone from the disk, but no pass has counted it yet.
    QFile::remove(shop + "/imagedatas/-5_1/-5_1_a.jpg");

    QTest::mouseClick(screen->findChild<DownloadCenterActionButton *>(QStringLiteral("DownloadDeletePhotosButton")), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return route() == QStringLiteral("deleteOrphanPhotos"); }));
    // Confirming on the delete route removes the orphan folder.
    QTest::mouseClick(navigator->currentRoute()->widget()->findChild<QPushButton *>(QStringLiteral("orphanPhotosAction")), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !QFileInfo::exists(shop + "/imagedatas/999"); }, 30000));
    // The recount after the delete also sees the carousel file removed earlier, so home drops to 0
    // of 1.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return items(nav(screen), true) == QStringList({QStringLiteral("首页:0 / 1")}); }, 20000));
}

#include "down_load_test.moc"
