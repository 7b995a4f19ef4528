// The main road as a salesperson walks it: the program's window with its channel handlers, the
// library's real entry point against the stand-in shop, a sign-in through the Login form, and the
// Home screen's start-up mirroring the demo catalogue into the shop folder.
#include "channel_handler_registration.h"
#include "commons/storage/data_files.h"
#include "commons/net/dio_client.h"
#include "commons/net/home_refresh_coordinator.h"
#include "commons/platform/method_channel.h"
#include "commons/ui/navigator.h"
#include "commons/ui/route.h"
#include "commons/ui/screen_targets.h"
#include "main/app_main.h"
#include "features/downloads/down_load.h"
#include "features/downloads/download_category_sidebar.h"
#include "features/media/media_page_frame.h"
#include "features/media/unified_video_player.h"
#include "sync/catalogue_expectations.h"
#include "sync/catelogo_sync.h"
#include "sync/entry_section_sync.h"
#include "sync/film_sync.h"
#include "sync/home_image_sync.h"
#include "sync/index_video_sync.h"
#include "main/my_app.h"
#include "main/my_app_state.h"
#include "sync/price_list_sync.h"
#include "sync/sync_engine.h"
#include "sync/works_sync.h"
#include "main_window.h"
#include "features/home/home_startup_guards.h"
#include "features/home/video_player_widget.h"
#include "features/signin/login.h"
#include "support/damaged_data_file.h"
#include "support/file_modes.h"
#include "support/leftover_work.h"
#include "support/log_capture.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QColorSpace>
#include <QDir>
#include <QMap>
#include <functional>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

using namespace CatalogueExpectations;

constexpr int kSyncTimeoutMs = 50000;

// "missing: … extra: …" between the expected and the found file lists.
QString differences(const QStringList &expected, const QStringList &found)
{
    QStringList missing;
    QStringList extra;
    for (const QString &file : expected)
        if (!found.contains(file))
            missing << file;
    for (const QString &file : found)
        if (!expected.contains(file))
            extra << file;
    return QStringLiteral("missing: %1 extra: %2").arg(missing.join(' '), extra.join(' '));
}

class EndToEndTest : public StandinFixture
{
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        registerChannelHandlers(ChannelRegistry::instance());
    }
    void TearDown() override
    {
        window.reset();
        ChannelRegistry::instance().clear();
    }

    // The program's start: its window, then the library's entry point on it.
    void startApp()
    {
        window = std::make_unique<MainWindow>();
        appMain(window.get());
    }
    // The program's end: the window and the application frame in it go.
    void quitApp() { window.reset(); }
    // A new run of the program in the same home folder with the stored sign-in, past the start-up
    // throttles, until its sync has gone quiet; what the run before left going ends first, so that
    // it cannot set them again inside this one.
    void startAgain(const QString &shopDir)
    {
        ASSERT_TRUE(LeftoverWork::settle());
        HomeStartupGuards::resetForTests();
        HomeRefreshCoordinator::resetForTests();
        standin.clearRequests();
        LogCapture::clearMirror();
        startApp();
        ASSERT_NO_FATAL_FAILURE(waitForHome());
        ASSERT_TRUE(TestEnv::waitUntil([&] { return roadRequests().contains("index/allworks page=2"); }, kSyncTimeoutMs));
        ASSERT_NO_FATAL_FAILURE(waitForMirror(shopDir));
    }

    void waitForHome()
    {
        ASSERT_TRUE(TestEnv::waitUntil([] { return currentScreen() && currentScreen()->objectName() == "Home"; }, 20000))
            << "Home never became the current screen";
    }
    // Waits until every file the catalogue names is on disk and every kind has finished its
    // stages (so their data files are written).
    void waitForMirror(const QString &shopDir)
    {
        const QString imagedatas = shopDir + "/imagedatas";
        const QStringList expected = expectedMedia();
        const bool mirrored = TestEnv::waitUntil([&] { return syncIdle() && filesUnder(imagedatas) == expected; }, kSyncTimeoutMs);
        ASSERT_TRUE(mirrored) << "media not as named: " << differences(expected, filesUnder(imagedatas)).toStdString();
    }
    // Lines logged at ERROR, or at WARN for anything but a missing credential store or the health
    // snapshot (which looks at the folder of the shop signed in when the program started).
    // Lines that report a slow step are about the machine's load, not about a fault.
    static bool isSlownessNotice(const QString &line)
    {
        return line.contains("sync_io_slow") || line.contains("startup_budget_exceeded");
    }
    static QStringList problemLines()
    {
        QStringList lines;
        for (const QString &line : LogCapture::mirrorText().split('\n'))
            if (line.contains("[ERROR]")
                || (line.contains("[WARN]") && !line.contains("credential_store_failed") && !line.contains("[WARN][health]")
                    && !isSlownessNotice(line)))
                lines << line;
        return lines;
    }

    // The screen on top of the application's navigator, once there is one.
    static QWidget *currentScreen()
    {
        Navigator *navigator = Navigator::global();
        Route *route = navigator ? navigator->currentRoute() : nullptr;
        return route ? route->widget() : nullptr;
    }
    SyncEngine *syncEngine() const
    {
        auto *app = window ? window->findChild<MyApp *>() : nullptr;
        return app && app->state() ? app->state()->syncEngine() : nullptr;
    }
    bool syncIdle() const
    {
        SyncEngine *engine = syncEngine();
        return engine && !engine->homeImages().busy() && !engine->indexVideo().busy() && !engine->catelogo().busy()
               && !engine->aboutUs().busy() && !engine->xinpin().busy() && !engine->works().busy()
               && !engine->priceList().busy() && !engine->films().busy();
    }

    void signIn(const QString &keynumber, const QString &username, const QString &password)
    {
        Login *login = nullptr;
        ASSERT_TRUE(TestEnv::waitUntil([&] {
            login = qobject_cast<Login *>(currentScreen());
            return login && login->formShown();
        }, 20000)) << "the Login form never showed";
        QTest::keyClicks(login->findChild<QLineEdit *>("keynumberInput"), keynumber);
        QTest::keyClicks(login->findChild<QLineEdit *>("usernameInput"), username);
        QTest::keyClicks(login->findChild<QLineEdit *>("passwordInput"), password);
        QTest::mouseClick(login->findChild<QPushButton *>("loginButton"), Qt::LeftButton);
    }

    // Every file the demo catalogue names below "imagedatas", as "<folder>/<file>", sorted.
    QStringList expectedMedia() const
    {
        Tree tree(baseUrl());
        for (const DemoCatalogue::MediaFile &file : catalogue.carousel)
            tree.add("-5_1", nameOf(file.path), toStd(baseUrl() + file.path), {});
        for (const DemoCatalogue::Logo &logo : catalogue.logos)
            tree.add("-7_1", logo.name, toStd(baseUrl() + logo.file.path), {});
        tree.add("-6_1", QFileInfo(catalogue.indexVideo.path).fileName(), toStd(baseUrl() + catalogue.indexVideo.path), {});
        addEntrySectionMedia(tree, catalogue.aboutUsPart(baseUrl()), "-1_");
        addEntrySectionMedia(tree, catalogue.newProductsPart(baseUrl()), "-2_");
        addWorksMedia(tree, works(), kCoverWidth);
        QStringList files = tree.files() + priceListMedia(catalogue) + filmMedia(catalogue);
        files.sort();
        return files;
    }
    Json works() const { return catalogue.worksPage(baseUrl(), 1, int(catalogue.works.size())); }

    // The (module, action) pairs of the catalogue's road that reached the stand-in, in order.
    QStringList roadRequests() const
    {
        static const QStringList road = {"login/dologin", "index/index", "index/cate", "index/get_all_shop_types",
                                         "index/allworks"};
        QStringList seen;
        for (const StandinRequest &request : standin.requests()) {
            const QString pair = request.module + '/' + request.action;
            if (!road.contains(pair, Qt::CaseInsensitive))
                continue;
            seen << (request.action == "allworks" ? pair + " page=" + request.field("page") : pair);
        }
        return seen;
    }

    // The cover width of the demo accounts (imagesize_fm_desk).
    const QString kCoverWidth = QStringLiteral("1000");
    DemoCatalogue catalogue = DemoCatalogue::demo();
    std::unique_ptr<MainWindow> window;
};

TEST_F(EndToEndTest, SignInOnTheRealEntryMirrorsTheDemoCatalogueIntoTheShopFolder)
{
    startApp();
    ASSERT_NO_FATAL_FAILURE(signIn("10086", "counter", "demo-pass-88"));
    ASSERT_NO_FATAL_FAILURE(waitForHome());
    const QString shopDir = TestEnv::run(resolveShopDataDirectory());
    ASSERT_TRUE(shopDir.endsWith("/velmora/10086")) << shopDir.toStdString();
    ASSERT_NO_FATAL_FAILURE(waitForMirror(shopDir));
    const QString imagedatas = shopDir + "/imagedatas";
    const QStringList expected = expectedMedia();

    // The data files a user's catalogue screens read, each valid JSON.
    for (const char *name : {"shopInfo.dat", "-1images.dat", "-1imagesDetails.dat", "-2images.dat", "-2imagesDetails.dat",
                             "-3images.dat", "-4images.dat", "-5images.dat", "-5_1images.dat", "-6images.dat",
                             "-6imagesDetails.dat"}) {
        const QString path = shopDir + '/' + name;
        ASSERT_TRUE(QFileInfo(path).size() > 0) << name;
        EXPECT_TRUE(parseJson(TestEnv::readFile(path)).has_value()) << name;
    }
    // Everything the sync wrote is the account owner's alone, and a copy kept of a data file
    // that had content is never empty.
    EXPECT_EQ(FileModes::openToOthers(shopDir), QStringList());
    for (const QFileInfo &copy : QDir(shopDir).entryInfoList({"*.bak"}, QDir::Files))
        EXPECT_GT(copy.size(), 0) << copy.fileName().toStdString();
    EXPECT_EQ(parseJson(TestEnv::readFile(shopDir + "/-6imagesDetails.dat")).value_or(Json()), worksDetails(works()));
    EXPECT_EQ(parseJson(TestEnv::readFile(shopDir + "/-5images.dat")).value_or(Json()), catalogue.categoryTree);

    // Nothing failed.
    const QString errorFile = shopDir + "/errorimgs.txt";
    EXPECT_TRUE(!QFileInfo::exists(errorFile) || TestEnv::readFile(errorFile).trimmed().isEmpty()
                || TestEnv::readFile(errorFile).trimmed() == "[]")
        << TestEnv::readFile(errorFile).toStdString();

    // Every stored image reads as sRGB, among them the copies of wide-gamut originals.
    int convertedFromWide = 0;
    for (const QString &file : expected) {
        const QImage stored = QImageReader(imagedatas + '/' + file).read();
        if (stored.isNull())
            continue; // a video
        const QColorSpace space = stored.colorSpace();
        EXPECT_TRUE(!space.isValid() || space.primaries() == QColorSpace::Primaries::SRgb) << file.toStdString();
        for (const DemoCatalogue::MediaFile &source : catalogue.carousel)
            if (file == "-5_1/" + nameOf(source.path)
                && QImage::fromData(source.bytes).colorSpace().primaries() == QColorSpace::Primaries::DciP3D65)
                ++convertedFromWide;
    }
    EXPECT_EQ(convertedFromWide, 2); // the two Display P3 carousel images

    // The server saw the sign-in, then the start-up stages in their order, the works page by page
    // until an empty page.
    EXPECT_EQ(roadRequests().join(", "), "login/dologin, index/index, index/cate, index/get_all_shop_types, "
                                         "index/allworks page=1, index/allworks page=2");
    // Home now plays the downloaded index video behind its menu.
    ASSERT_EQ(currentScreen()->objectName(), "Home");
    auto *backdrop = currentScreen()->findChild<VideoPlayerWidget *>("VideoPlayerWidget");
    ASSERT_TRUE(backdrop) << "the home backdrop is not the index video";
    EXPECT_EQ(backdrop->path(), imagedatas + "/-6_1/index.mp4");
    EXPECT_TRUE(TestEnv::waitUntil([&] { return backdrop->player()->isPlaying(); }, 30000))
        << "the demo's index video does not play: " << backdrop->player()->errorText().toStdString();
    EXPECT_TRUE(currentScreen()->findChild<QWidget *>("HomeMenu"));
    EXPECT_EQ(problemLines().join('\n'), "");
}

TEST_F(EndToEndTest, NextStartWithTheStoredSignInGoesStraightHomeAndFetchesOnlyTheLogos)
{
    startApp();
    ASSERT_NO_FATAL_FAILURE(signIn("10086", "sales", "demo-pass-88"));
    ASSERT_NO_FATAL_FAILURE(waitForHome());
    const QString shopDir = TestEnv::run(resolveShopDataDirectory());
    ASSERT_NO_FATAL_FAILURE(waitForMirror(shopDir));
    quitApp();

    ASSERT_NO_FATAL_FAILURE(startAgain(shopDir));

    EXPECT_FALSE(window->findChild<Login *>()) << "the sign-in form stayed";
    EXPECT_EQ(roadRequests().join(", "), "index/index, index/cate, index/get_all_shop_types, index/allworks page=1, "
                                         "index/allworks page=2");
    EXPECT_GE(standin.requestsFor("login", "checksession").size(), 1);
    // Everything is on disk already; only the category logos are fetched on every run.
    QStringList logos;
    for (const DemoCatalogue::Logo &logo : catalogue.logos)
        logos << '/' + logo.file.path + '?' + kResize + "1000";
    logos.sort();
    EXPECT_EQ(mediaRequests(standin).join(' '), logos.join(' '));
    EXPECT_EQ(problemLines().join('\n'), "");
}

// Two starts in a row whose server sends one reply with records that are no records (ids that
// are paths): every data file keeps its last good records, in the file or in its backup, and the
// screens that read them show them.
struct MalformedStart
{
    const char *name;
    const char *action;
    std::function<Json(const DemoCatalogue &, const QString &baseUrl)> reply;
};

void PrintTo(const MalformedStart &c, std::ostream *os) { *os << c.name; }

class MalformedReplyStarts : public EndToEndTest, public ::testing::WithParamInterface<MalformedStart>
{
protected:
    static QMap<QString, QByteArray> dataFiles(const QString &shopDir)
    {
        QMap<QString, QByteArray> files;
        for (const char *name : {"shopInfo.dat", "-1images.dat", "-1imagesDetails.dat", "-2images.dat", "-2imagesDetails.dat",
                                 "-3images.dat", "-4images.dat", "-5images.dat", "-6images.dat", "-6imagesDetails.dat"}) {
            for (const QString &file : {QString::fromLatin1(name), QString::fromLatin1(name) + ".bak"}) {
                const QString path = shopDir + '/' + file;
                files[file] = QFileInfo::exists(path) ? TestEnv::readFile(path) : QByteArray("<absent>");
            }
        }
        return files;
    }
    template <typename Screen>
    static Screen *openScreen(const RouteTarget &target, const std::function<bool(Screen *)> &loaded)
    {
        Navigator::global()->push(target.routeName, target.build());
        auto *screen = qobject_cast<Screen *>(currentScreen());
        EXPECT_TRUE(screen) << target.routeName.toStdString();
        EXPECT_TRUE(screen && TestEnv::waitUntil([&] { return loaded(screen); }, 30000)) << target.routeName.toStdString();
        return screen;
    }
    static QStringList shownIds(const RouteTarget &target)
    {
        QStringList ids;
        auto *page = openScreen<MediaPageFrame>(target, [](MediaPageFrame *p) { return p->isLoaded(); });
        for (const auto &cell : page ? page->items() : MediaCells())
            if (cell)
                ids << jsonText(cell->id);
        Navigator::global()->pop();
        return ids;
    }
    static QStringList downloadRows()
    {
        QStringList rows;
        auto *screen = openScreen<DownLoad>(ScreenTargets::downLoad(), [](DownLoad *d) {
            return d->loadsFinished() > 0 && !d->groupsLoading();
        });
        if (screen)
            for (DownloadSidebarItem *item : screen->findChild<DownloadCategorySidebar *>("DownloadNavSidebar")->items())
                rows << item->name();
        Navigator::global()->pop();
        return rows;
    }
};

TEST_P(MalformedReplyStarts, KeepTheLastGoodRecordsAndTheScreensShowThem)
{
    startApp();
    ASSERT_NO_FATAL_FAILURE(signIn("10086", "counter", "demo-pass-88"));
    ASSERT_NO_FATAL_FAILURE(waitForHome());
    const QString shopDir = TestEnv::run(resolveShopDataDirectory());
    ASSERT_NO_FATAL_FAILURE(waitForMirror(shopDir));
    const QMap<QString, QByteArray> good = dataFiles(shopDir);
    const auto pages = {ScreenTargets::aboutUs(), ScreenTargets::newProducts(), ScreenTargets::price(), ScreenTargets::filmVideo()};
    QList<QStringList> goodIds;
    for (const RouteTarget &page : pages)
        goodIds << shownIds(page);
    const QStringList goodRows = downloadRows();
    ASSERT_TRUE(goodRows.contains(QStringLiteral("婚纱")));
    quitApp();

    standin.script(QStringLiteral("index"), QString::fromLatin1(GetParam().action)).reply(GetParam().reply(catalogue, baseUrl())).times(2);
    ASSERT_NO_FATAL_FAILURE(startAgain(shopDir));
    quitApp();
    ASSERT_NO_FATAL_FAILURE(startAgain(shopDir));

    const QMap<QString, QByteArray> now = dataFiles(shopDir);
    for (auto it = good.constBegin(); it != good.constEnd(); ++it) {
        if (it.key().endsWith(".bak"))
            continue;
        EXPECT_TRUE(now[it.key()] == it.value() || now[it.key() + ".bak"] == it.value())
            << it.key().toStdString() << " holds " << now[it.key()].left(300).toStdString();
    }
    int page = 0;
    for (const RouteTarget &target : pages)
        EXPECT_EQ(shownIds(target), goodIds[page++]) << target.routeName.toStdString();
    EXPECT_EQ(downloadRows(), goodRows);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, MalformedReplyStarts,
    ::testing::Values(MalformedStart{"ShopTypeIdsThatArePaths", "get_all_shop_types",
                                     [](const DemoCatalogue &c, const QString &url) {
                                         Json reply = c.shopTypesReply(url);
                                         reply["data"] = DamagedDataFile::idsAsPaths(reply["data"]);
                                         return reply;
                                     }},
                      MalformedStart{"CatalogueIdsThatArePaths", "cate",
                                     [](const DemoCatalogue &c, const QString &url) {
                                         Json reply = c.catalogueReply(url);
                                         for (const char *part : {"aboutme", "xinpin", "taocan", "mv"})
                                             reply[part] = DamagedDataFile::idsAsPaths(reply[part]);
                                         return reply;
                                     }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
