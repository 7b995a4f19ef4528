// The four media pages on a shop folder that the real content sync mirrored from the stand-in's
// demo shop (and variants of it), driven by object name: what they show at which sizes, what a
// tap reports and opens, how they come back, and what they leave behind when they close.
#include "commons/event_bus.h"
#include "commons/net/dio_client.h"
#include "commons/net/media_download_service.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/image_cache.h"
#include "commons/ui/image_loader.h"
#include "commons/ui/navigator.h"
#include "demo_catalogue.h"
#include "provider/common_datas.h"
#include "features/media/about_us.h"
#include "features/media/film_video.h"
#include "features/media/media_cover_tile.h"
#include "features/media/media_grid.h"
#include "features/media/media_store_tab_bar.h"
#include "features/media/new_products.h"
#include "features/media/price.h"
#include "commons/ui/screen_targets.h"
#include "support/damaged_data_file.h"
#include "support/log_capture.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "sync/entry_section_sync.h"
#include "sync/film_sync.h"
#include "sync/home_catalogue_requests.h"
#include "sync/price_list_sync.h"
#include "sync/sync_engine.h"
#include "features/talk/talk_event_target.h"
#include "features/talk/talk_events.h"
#include "widgets/header.h"
#include "widgets/header_title_block.h"
#include "widgets/loading_spinner.h"
#include "features/viewer/pic_look.h"
#include "features/media/win_video.h"
#include "features/home/right_bar.h"
#include "widgets/sidebar_hover_text.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// One reported click, with its fields in the order the cases compare them.
struct Click
{
    QString action, targetId, targetType, pageName, targetName;
};

// Stands in for the talk events target and keeps every trackClick call. The Json payload is
// dropped.
class ClickRecorder : public TalkEventTarget
{
public:
    void trackClick(const QString &action, const Json &, const std::optional<QString> &pageName,
                    const QString &targetId, const QString &targetName, const QString &targetType) override
    {
        // Arguments are stored in Click's field order, which is not the parameter order. A missing
        // page name becomes an empty string.
        clicks.push_back({action, targetId, targetType, pageName.value_or(QString()), targetName});
    }
    // Clicks in arrival order; cases read back() for the latest one.
    std::vector<Click> clicks;
};

class MediaPagesTest : public StandinFixture
{
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        // The same shop key is passed to HomeCatalogueRequests in the price reply case.
        SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("mediashop"));
        // Each case starts from an empty shop and no saved store or offset: covers mirrored by an
        // earlier case would hide a 404, and its saved store would select nothing here.
        QDir(TestEnv::run(resolveShopDataDirectory())).removeRecursively();
        // Resolved again after the removal, so shopDir names the emptied folder that each case
        // fills.
        shopDir = TestEnv::run(resolveShopDataDirectory());
        // No store selected and no saved offset, the state a page opened from the menus should
        // meet.
        commonDatas::instance().changeStoreid(-1);
        commonDatas::instance().changeScrollTop(0);
        // Both downloaders pass the engine's progress callback through to the download service.
        SyncEngine::Downloaders downloaders;
        downloaders.image = [](QString u, QString target, SyncEngine::ProgressFn progress) {
            return MediaDownloadService::instance().downloadImageWithProgress(u, target, progress);
        };
        downloaders.video = [](QString u, QString target, SyncEngine::ProgressFn progress) {
            return MediaDownloadService::instance().downloadVideoWithProgress(u, target, progress);
        };
        engine = std::make_unique<SyncEngine>(downloaders, [] { return true; });
        // The twelve sync events are forwarded to the engine. Each listener id is kept so TearDown
        // can remove it.
        for (const char *event : {"uploadAboutMe", "uploadXinpin", "uploadTaocan", "uploadFilm", "startAboutUsList",
                                  "startAboutUsDetail", "startAboutUsListOther", "startAboutUsDetailOther",
                                  "startXinpinList", "startXinpinDetail", "startXinpinListOther",
                                  "startXinpinDetailOther"}) {
            const QString name = QString::fromLatin1(event);
            // The lambda captures this and calls engine, so TearDown has to remove the listeners
            // before the engine is reset.
            listeners.emplace_back(name, bus().on(name, [this, name](const Json &payload) { engine->receive(name, payload); }));
        }
        // The titles set here are the ones the first case expects as page titles.
        commonDatas::instance().changeHomeMenu("品牌介绍", "BRAND", "新品", "NEW", "作品", "WORKS", "价目表", "PRICE",
                                               "微电影", "FILMS", 1, 1, 1, 1, 1);
        // From here on every trackClick lands in recorder, until TearDown unbinds it.
        TalkEvents::bind(&recorder);
        window.resize(1440, 900);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        Navigator::setGlobal(navigator);
        window.show();
    }
    void TearDown() override
    {
        // The navigator goes first, so its pages close while the recorder is still bound and the
        // engine still listens.
        delete navigator.data();
        TalkEvents::unbind(&recorder);
        for (const auto &[name, id] : listeners)
            bus().off(name, id);
        // Reset only after every listener that calls it has been removed.
        engine.reset();
    }

    // Serves the catalogue and lets the real sync mirror its four media parts.
    void mirror()
    {
        // The media and the works are served before the parts are emitted, so the downloads the
        // sync starts find their files.
        catalogue.serveMedia(standin);
        catalogue.installWorks(standin);
        bus().emit(QStringLiteral("uploadAboutMe"), catalogue.aboutUsPart(baseUrl()));
        bus().emit(QStringLiteral("uploadXinpin"), catalogue.newProductsPart(baseUrl()));
        bus().emit(QStringLiteral("uploadTaocan"), catalogue.taocanPart(baseUrl()));
        bus().emit(QStringLiteral("uploadFilm"), catalogue.mvPart(baseUrl()));
        // Waits up to 60 s until none of the four syncs is busy, so the mirrored files and covers
        // are complete.
        ASSERT_TRUE(TestEnv::waitUntil([&] {
            return !engine->aboutUs().busy() && !engine->xinpin().busy() && !engine->priceList().busy()
                && !engine->films().busy();
        }, 60000));
    }

    template<typename Page>
    Page *open(const RouteTarget &target, const QVariantMap &arguments = {})
    {
        // pushAndRemoveAll clears the stack, so each open starts on a lone page and the page
        // opened before it closes.
        navigator->pushAndRemoveAll(target.routeName, target.build(), arguments);
        auto *page = qobject_cast<Page *>(navigator->currentRoute()->widget());
        EXPECT_TRUE(page);
        // The page loads in steps; a case waits for it before reading its items or tiles.
        EXPECT_TRUE(TestEnv::waitUntil([&] { return page->isLoaded(); }));
        // Lets events already queued, such as layout, run before the case looks at tile sizes.
        QTest::qWait(0);
        return page;
    }
    QWidget *current() const { return navigator->currentRoute() ? navigator->currentRoute()->widget() : nullptr; }

    // An empty cell shows as "-", so padding is visible: two items in four columns read
    // "1","2","-","-".
    static QStringList ids(const MediaPageFrame *page)
    {
        QStringList out;
        for (const auto &cell : page->items())
            out << (cell ? jsonText(cell->id) : QStringLiteral("-"));
        return out;
    }
    // The checked tab gets a trailing "*", so one list shows both the order and the selection.
    static QStringList tabNames(const MediaPageFrame *page)
    {
        QStringList names;
        for (QPushButton *b : page->tabBar()->buttons())
            names << b->accessibleName() + (b->isChecked() ? QStringLiteral("*") : QString());
        return names;
    }
    // Looks only at tiles already built; returns null when no built tile has the id.
    static MediaCoverTile *tile(const MediaPageFrame *page, const QString &id)
    {
        for (MediaCoverTile *t : page->grid()->builtTiles())
            if (jsonText(t->item().id) == id)
                return t;
        return nullptr;
    }
    // Clicks every tab whose accessible name matches; with no match it does nothing.
    static void tapTab(const MediaPageFrame *page, const QString &name)
    {
        for (QPushButton *b : page->tabBar()->buttons())
            if (b->accessibleName() == name)
                QTest::mouseClick(b, Qt::LeftButton);
    }
    static void hover(QWidget *w)
    {
        // An enter event sent straight to the tile, so highlighting needs no real cursor or window
        // focus.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(w, &enter);
    }
    static void leave(QWidget *w)
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(w, &event);
    }
    void writeData(const QString &name, const QByteArray &text) { TestEnv::writeFile(shopDir + '/' + name, text); }

    // A fresh demo copy for each case; cases change it before mirror() to shape what the sync
    // mirrors.
    DemoCatalogue catalogue = DemoCatalogue::demo();
    std::unique_ptr<SyncEngine> engine;
    std::vector<std::pair<QString, EventBus::ListenerId>> listeners;
    ClickRecorder recorder;
    QString shopDir;
    QWidget window;
    QPointer<Navigator> navigator;
};

TEST_F(MediaPagesTest, EachPageShowsItsMirroredCoversInItsColumns)
{
    mirror();
    const struct
    {
        RouteTarget target;
        QString title;
        int columns;
        QStringList ids;
        QStringList tabs;
    } cases[] = {
        {ScreenTargets::aboutUs(), "品牌介绍", 4, {"1", "2", "-", "-"}, {}},
        {ScreenTargets::newProducts(), "新品", 2, {"11", "12"}, {}},
        {ScreenTargets::price(), "价目表", 3, {"101", "102", "201"}, {"全部*", "旗舰店", "城东店"}},
        {ScreenTargets::filmVideo(), "微电影", 4, {"11", "21", "-", "-"}, {"推荐*", "旗舰店", "城东店"}},
    };
    for (const auto &c : cases) {
        auto *page = open<MediaPageFrame>(c.target);
        ASSERT_TRUE(page) << c.title.toStdString();
        EXPECT_EQ(page->objectName(), c.target.typeName);
        EXPECT_EQ(page->header()->titleBlock()->title(), c.title);
        EXPECT_EQ(page->grid()->columns(), c.columns) << c.title.toStdString();
        EXPECT_EQ(ids(page), c.ids) << c.title.toStdString();
        // The pages with no store tabs have no tab bar at all, not an empty one.
        if (c.tabs.isEmpty())
            EXPECT_FALSE(page->tabBar());
        else
            EXPECT_EQ(tabNames(page), c.tabs) << c.title.toStdString();
        // Each built tile must show its mirrored cover, so no cover of the demo shop fails to
        // download or decode.
        EXPECT_TRUE(TestEnv::waitUntil([&] {
            for (MediaCoverTile *t : page->grid()->builtTiles())
                if (!t->hasCover())
                    return false;
            return true;
        })) << c.title.toStdString() << " every mirrored cover shows";
    }
}

TEST_F(MediaPagesTest, TabsFollowTheStores)
{
    // No recommended film, a package under two stores, a store without films, a 404 cover.
    for (DemoCatalogue::FilmStore &store : catalogue.filmStores)
        for (DemoCatalogue::Film &film : store.films)
            film.recommend = false;
    // Package 101 is listed under both price stores, so 全部 shows it twice.
    catalogue.priceStores[1].packages.append(catalogue.priceStores[0].packages[0]);
    // Store 0's second film and store 0's second package get a 404 cover.
    standin.scriptPath(QStringLiteral("/") + catalogue.filmStores[0].films[1].cover.path).status(404);
    standin.scriptPath(QStringLiteral("/") + catalogue.priceStores[0].packages[1].cover.path).status(404);
    mirror();

    auto *films = open<FilmVideo>(ScreenTargets::filmVideo());
    // With no 推荐 tab, the first store's tab is selected.
    EXPECT_EQ(tabNames(films), (QStringList{"旗舰店*", "城东店"})) << "no 推荐 and no 新店";
    // Film 12's cover failed, so only 11 is left, padded to four columns.
    EXPECT_EQ(ids(films), (QStringList{"11", "-", "-", "-"})) << "the failed cover is left out";
    tapTab(films, "城东店");
    EXPECT_EQ(tabNames(films), (QStringList{"旗舰店", "城东店*"}));
    EXPECT_EQ(ids(films), (QStringList{"21", "22", "-", "-"}));

    auto *price = open<Price>(ScreenTargets::price());
    // 全部 reads 101, 201, 101: package 102 is gone with its cover, and 101 appears once for each
    // store.
    EXPECT_EQ(ids(price), (QStringList{"101", "201", "101"})) << "twice under 全部, the 404 cover hidden";
    // The sync keeps no store without packages; one that arrives with an empty list has its tab.
    Json stores = price->stores();
    // A store that comes with an empty package list in a bus payload, which the sync would not
    // have kept.
    stores.push_back(Json{{"storeid", "3"}, {"storename", "新店"}, {"taocans", Json::array()}});
    bus().emit(QStringLiteral("taocan"), stores);
    tapTab(price, "新店");
    EXPECT_EQ(tabNames(price), (QStringList{"全部", "旗舰店", "城东店", "新店*"}));
    EXPECT_TRUE(price->items().empty());
    EXPECT_TRUE(price->grid()->builtTiles().empty());
    tapTab(price, "城东店");
    // 城东店 holds 201 and the copied 101; one "-" pads it to three columns.
    EXPECT_EQ(ids(price), (QStringList{"201", "101", "-"}));
    bus().emit(QStringLiteral("taocan"), price->stores());
    // Any new payload resets the selection to the first tab.
    EXPECT_EQ(tabNames(price)[0], "全部*") << "a payload returns to 全部";
}

TEST_F(MediaPagesTest, SizesByWidthBand)
{
    mirror();
    const struct
    {
        int width;
        int filmTitle;
        int tabHeight;
        int priceTitle;
        int aboutBar;
    } cases[] = {{699, 18, 36, 18, 68}, {700, 20, 36, 20, 68}, {1119, 20, 36, 20, 68}, {1120, 26, 42, 26, 72}};
    for (const auto &c : cases) {
        // Window and navigator are resized before each open, so the page is built at that width.
        window.resize(c.width, 900);
        navigator->setGeometry(window.rect());
        auto *films = open<FilmVideo>(ScreenTargets::filmVideo());
        QTest::qWait(0);
        MediaCoverTile *t = tile(films, "11");
        ASSERT_TRUE(t) << c.width;
        EXPECT_EQ(films->tabBar()->height(), c.tabHeight) << c.width;
        // The first built tile has the same width as tile 11, so every tile shares one width.
        EXPECT_EQ(films->findChild<MediaGrid *>()->builtTiles().front()->width(), t->width());
        // Cover height follows a 230:154 shape: a 230-pixel-wide tile has a 154-pixel cover.
        const int cover = qRound(t->width() * 154.0 / 230.0);
        // The look the films page should use in this band; the tile's height must match what it
        // computes for the tile's own title.
        MediaTileLook look;
        look.coverAspect = 230.0 / 154.0;
        look.titleSize = c.filmTitle;
        look.spaceBelowTitle = c.width >= 1120 ? 34 : c.width >= 700 ? 30 : 28;
        look.wrapTitle = true;
        // fontType "1" means the default font family, shown as an empty name.
        look.fontFamily = films->fontType() == "1" ? QString() : QStringLiteral("AlimamaFangYuanTiVF");
        EXPECT_EQ(t->height(), look.tileHeight(t->width(), t->titleText())) << c.width;
        // Height must exceed cover plus title size, so the spacing below the title counts.
        EXPECT_GT(t->height(), cover + c.filmTitle) << c.width;

        auto *about = open<AboutUs>(ScreenTargets::aboutUs());
        QTest::qWait(0);
        MediaCoverTile *a = tile(about, "1");
        ASSERT_TRUE(a);
        // An about tile is 340:227 plus its bar: width 227 gives 340 + 68 = 408 below 1120.
        EXPECT_EQ(a->height(), qRound(a->width() * 340.0 / 227.0) + c.aboutBar) << c.width;
    }
}

TEST_F(MediaPagesTest, TheHoverHighlightMovesAndClears)
{
    mirror();
    auto *page = open<AboutUs>(ScreenTargets::aboutUs());
    MediaCoverTile *first = tile(page, "1");
    MediaCoverTile *second = tile(page, "2");
    hover(first);
    EXPECT_TRUE(first->isHighlighted());
    // The first tile is left before the second is entered, as a moving pointer would do.
    leave(first);
    hover(second);
    EXPECT_FALSE(first->isHighlighted());
    EXPECT_TRUE(second->isHighlighted());
    EXPECT_EQ(page->hoveredId(), "2");
    leave(second);
    EXPECT_FALSE(second->isHighlighted());
    // Once no tile is hovered, the page's hovered id is Json null.
    EXPECT_TRUE(page->hoveredId().is_null());
}

TEST_F(MediaPagesTest, ATapReportsStoresAndOpensTheDetailAndBackReopensThePage)
{
    mirror();
    // No saved offset and the films route, as set by the menu that opens the page.
    commonDatas::instance().changeScrollTop(0);
    commonDatas::instance().changeRouteName(QStringLiteral("filmVideo"));
    QPointer<FilmVideo> films = open<FilmVideo>(ScreenTargets::filmVideo());
    tapTab(films, "城东店");
    const QList<ImageSource> covers = films->trackedImages();
    ASSERT_FALSE(covers.isEmpty());
    // The tapped page's covers must be cached before the tap, so their removal afterwards shows.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return ImageCache::instance().contains(covers.front().key()); }));
    // The listener count before the tap; the page must drop its own listener when it closes.
    const std::size_t filmListeners = bus().listenerCount(QStringLiteral("films"));
    QTest::mouseClick(tile(films, "22"), Qt::LeftButton);

    // Exactly one click is reported for the tap, and it carries store 城东店's id.
    ASSERT_EQ(recorder.clicks.size(), 1u);
    const Click &click = recorder.clicks.back();
    EXPECT_EQ(QStringList({click.action, click.targetId, click.targetType, click.pageName, click.targetName}),
              (QStringList{"查看微电影", "22", "work", "微电影", "花絮"}));
    EXPECT_EQ(commonDatas::instance().storeid(), "2");
    auto *player = qobject_cast<WinVideo *>(current());
    ASSERT_TRUE(player);
    EXPECT_EQ(player->filmId(), "22");
    EXPECT_EQ(bus().listenerCount(QStringLiteral("films")), filmListeners - 1) << "a closed page gets no payload";
    // The films page is destroyed once the player takes its place, and its covers leave the cache.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !films; }));
    for (const ImageSource &cover : covers)
        EXPECT_FALSE(ImageCache::instance().contains(cover.key()));

    QTest::mouseClick(player->findChild<QPushButton *>(QStringLiteral("winVideoBackButton")), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return qobject_cast<FilmVideo *>(current()) != nullptr; }));
    films = qobject_cast<FilmVideo *>(current());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return films->isLoaded(); }));
    // Coming back reselects the tab that was tapped, and lists it only once.
    EXPECT_EQ(tabNames(films), (QStringList{"推荐", "旗舰店", "城东店*"})) << "the tapped tab, once";
    // The saved store is used up by the return, so the store id is back to -1.
    EXPECT_EQ(commonDatas::instance().storeid(), -1);
    bus().emit(QStringLiteral("films"), films->stores());
    EXPECT_EQ(tabNames(films), (QStringList{"推荐*", "旗舰店", "城东店"})) << "a later payload selects the first";

    // The photo viewer pages: each opens PicLook on its data file, keeping the route the menus set,
    // so the viewer's back button returns to the page (a package to the price list).
    const struct
    {
        RouteTarget target;
        QString id;
        Click click;
        QString dataFile;
        QString route;
        const char *pageClass;
    } viewers[] = {
        {ScreenTargets::aboutUs(), "2", {"查看品牌介绍", "2", "work", "品牌介绍", "团队介绍"}, "-1imagesDetails.dat", "aboutUs", "AboutUs"},
        {ScreenTargets::newProducts(), "12", {"查看新品", "12", "work", "新品", "夏日限定"}, "-2imagesDetails.dat", "newProducts",
         "NewProducts"},
        {ScreenTargets::price(), "201", {"查看套系", "201", "package", "套系报价", "儿童成长套系"}, "-3images.dat", "price", "Price"},
    };
    for (const auto &v : viewers) {
        // Set as the menus would set it; the viewer must not change it, so its back button finds
        // the page.
        commonDatas::instance().changeRouteName(v.route);
        auto *page = open<MediaPageFrame>(v.target);
        QTest::mouseClick(tile(page, v.id), Qt::LeftButton);
        const Click &c = recorder.clicks.back();
        EXPECT_EQ(QStringList({c.action, c.targetId, c.targetType, c.pageName, c.targetName}),
                  QStringList({v.click.action, v.click.targetId, v.click.targetType, v.click.pageName, v.click.targetName}));
        ASSERT_TRUE(current());
        EXPECT_EQ(current()->objectName(), "PicLook");
        EXPECT_EQ(current()->property("id").toString(), v.id);
        EXPECT_EQ(current()->property("dataFile").toString(), v.dataFile);
        EXPECT_EQ(commonDatas::instance().routeName(), v.route);
        auto *viewer = qobject_cast<PicLook *>(current());
        ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->started(); }));
        QTest::mouseClick(viewer->findChild<QWidget *>(QStringLiteral("picLookBack")), Qt::LeftButton);
        // Back returns to the page class the tile was tapped on; the price package returns to
        // Price.
        ASSERT_TRUE(TestEnv::waitUntil([&] { return QString::fromLatin1(current()->metaObject()->className()) == v.pageClass; }));
        EXPECT_EQ(commonDatas::instance().routeName(), v.route);
    }
}

TEST_F(MediaPagesTest, APageOpenedFromTheFunctionPanelOfAWorksScreenOffersNoListActions)
{
    mirror();
    // The function panel over a works screen.
    commonDatas::instance().changeIsZuopin(true);
    commonDatas::instance().changeRouteName(QStringLiteral("artWork"));
    auto *works = new QWidget;
    // The panel is parented to the works widget, so it goes with that route.
    auto *bar = new RightBar([](bool) {}, {}, works);
    bar->setGeometry(window.rect());
    navigator->pushAndRemoveAll(QStringLiteral("artWork"), works);
    QTest::qWait(0);
    SidebarHoverText *entry = nullptr;
    // The panel's 新品 entry; with more than one match the last is used.
    for (auto *row : bar->findChildren<SidebarHoverText *>())
        if (row->text() == QStringLiteral("新品"))
            entry = row;
    ASSERT_TRUE(entry);
    QTest::mouseClick(entry, Qt::LeftButton);

    NewProducts *page = nullptr;
    // The page is loaded and tile 12 built, within one wait, since the panel opens it
    // asynchronously.
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        page = qobject_cast<NewProducts *>(current());
        return page && page->isLoaded() && tile(page, "12");
    }));
    EXPECT_FALSE(page->header()->findChild<QWidget *>(QStringLiteral("headerLayoutButton"))->isVisibleTo(page->header()))
        << "the page has no layout to set";
    QTest::mouseClick(tile(page, "12"), Qt::LeftButton);
    auto *viewer = qobject_cast<PicLook *>(current());
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->started() && viewer->findChild<QWidget *>(QStringLiteral("picLookBigMode")); }));
    // Even from a works screen, the viewer on a new product offers neither list button.
    EXPECT_EQ(viewer->findChild<QWidget *>(QStringLiteral("picLookAddToList")), nullptr) << "a new product is no work";
    EXPECT_EQ(viewer->findChild<QWidget *>(QStringLiteral("picLookGoToList")), nullptr);
}

TEST_F(MediaPagesTest, ARecordOpensItsPhotosWhateverItsIdSpells)
{
    // Ids with a leading zero and with a letter must reach the viewer exactly as spelled, not as
    // numbers.
    catalogue.aboutUs[0]["id"] = "007";
    catalogue.aboutUs[1]["id"] = "a12";
    // a12 borrows record 0's photos, so every case expects the same two photos.
    catalogue.aboutUs[1]["images_webps"] = catalogue.aboutUs[0]["images_webps"];
    catalogue.newProducts[0]["id"] = "011";
    mirror();
    const struct
    {
        RouteTarget target;
        QString id;
    } cases[] = {{ScreenTargets::aboutUs(), "007"}, {ScreenTargets::aboutUs(), "a12"}, {ScreenTargets::newProducts(), "011"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        auto *page = open<MediaPageFrame>(c.target);
        ASSERT_TRUE(tile(page, c.id));
        QTest::mouseClick(tile(page, c.id), Qt::LeftButton);
        auto *viewer = qobject_cast<PicLook *>(current());
        ASSERT_TRUE(viewer);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->started(); }));
        EXPECT_EQ(viewer->id(), c.id);
        EXPECT_EQ(viewer->photos().size(), 2);
    }
}

TEST_F(MediaPagesTest, AStoreRowWiderThanThePageTurnsWithTheWheelAndTheArrows)
{
    window.resize(1366, 768);
    navigator->setGeometry(window.rect());
    Json stores = Json::array();
    // Fourteen long store names, each with one film, make the tab row wider than a 1366 window, so
    // it scrolls.
    for (int i = 1; i <= 14; ++i)
        stores.push_back(Json{{"storeid", i},
                              {"storename", "星屿旗舰店第" + std::to_string(i) + "店"},
                              {"mvs", Json::array({Json{{"id", std::to_string(i)}, {"title", "片"}, {"url1000", "c.jpg"}}})}});
    writeData("-4images.dat", dumpJson(stores).toUtf8());
    auto *page = open<FilmVideo>(ScreenTargets::filmVideo());
    MediaStoreTabBar *row = page->tabBar();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return row->buttons().size() >= 14 && row->horizontalScrollBar()->maximum() > 0; }));
    QScrollBar *bar = row->horizontalScrollBar();
    EXPECT_EQ(bar->value(), 0);

    // One notch of an ordinary wheel, turned towards the user, moves the row on.
    const QPointF at(row->width() / 2.0, row->height() / 2.0);
    // angleDelta (0, -120) is one standard notch towards the user.
    QWheelEvent turn(at, row->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(row->viewport(), &turn);
    EXPECT_GT(bar->value(), 0);

    // The arrows walk the tabs and bring the last one into view; Return taps it.
    bar->setValue(0);
    // Keyboard focus needs the window active before the tabs can take arrow keys.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QPushButton *first = row->buttons().front();
    first->setFocus();
    ASSERT_TRUE(first->hasFocus());
    // Right is pressed buttons - 1 times: 13 presses walk from tab 1 to tab 14.
    for (std::size_t i = 1; i < row->buttons().size(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QPushButton *last = row->buttons().back();
    EXPECT_TRUE(last->hasFocus());
    EXPECT_GT(bar->value(), 0);
    // The last tab's whole rectangle must lie inside the viewport, not just part of it.
    EXPECT_TRUE(row->viewport()->rect().contains(QRect(last->mapTo(row->viewport(), QPoint(0, 0)), last->size())));
    QTest::keyClick(last, Qt::Key_Return);
    EXPECT_EQ(tabNames(page).back(), QStringLiteral("星屿旗舰店第14店*"));
}

TEST_F(MediaPagesTest, OnlyThePageTheWayBackBuildsTakesUpTheSavedOffset)
{
    // Enough films to scroll.
    Json films = Json::array();
    // Sixty films in one store, enough for the grid to scroll past 520.
    for (int i = 1; i <= 60; ++i)
        films.push_back(Json{{"id", std::to_string(i)}, {"title", "片" + std::to_string(i)}, {"url1000", "c.jpg"}});
    const Json stores = Json::array({Json{{"storeid", 1}, {"storename", "店"}, {"mvs", films}}});
    const QVariantMap returning{{ScreenTargets::kReturnFromViewer, true}};

    // On the way back, items that come after the restore timer still get the offset, once.
    commonDatas::instance().changeScrollTop(400);
    // The restore flag is set but the shop has no films file, so nothing is there to scroll when
    // the timer fires.
    auto *page = open<FilmVideo>(ScreenTargets::filmVideo(), returning);
    QTest::qWait(300);
    EXPECT_EQ(page->grid()->offset(), 0);
    // Items that arrive later still take the saved 400.
    bus().emit(QStringLiteral("films"), stores);
    EXPECT_EQ(page->grid()->offset(), 400);
    bus().emit(QStringLiteral("films"), stores);
    EXPECT_EQ(page->grid()->offset(), 400) << "once: a later payload does not jump again";

    // A tap stores the offset it was made at, and the film player's back button comes back to it.
    writeData("-4images.dat", dumpJson(stores).toUtf8());
    commonDatas::instance().changeRouteName(QStringLiteral("filmVideo"));
    page->grid()->jumpTo(520);
    // Clicked inside the last built tile, at 520, so the tap records that offset.
    QTest::mouseClick(page->grid()->builtTiles().back(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(commonDatas::instance().scrollTop(), 520);
    auto *player = qobject_cast<WinVideo *>(current());
    ASSERT_TRUE(player);
    QTest::mouseClick(player->findChild<QPushButton *>(QStringLiteral("winVideoBackButton")), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return qobject_cast<FilmVideo *>(current()) != nullptr; }));
    auto *back = qobject_cast<FilmVideo *>(current());
    EXPECT_TRUE(TestEnv::waitUntil([&] { return back->grid()->offset() == 520; })) << back->grid()->offset();

    // A page opened anew, from the menus, starts at its top whatever was saved before.
    auto *fresh = open<FilmVideo>(ScreenTargets::filmVideo());
    ASSERT_FALSE(fresh->items().empty());
    // Three restore delays pass, long enough for a restore to have happened had the page taken
    // one.
    QTest::qWait(MediaPageFrame::kRestoreDelayMs * 3);
    EXPECT_EQ(fresh->grid()->offset(), 0);
    EXPECT_GT(fresh->grid()->verticalScrollBar()->maximum(), 520) << "the page could have scrolled";
}

TEST_F(MediaPagesTest, CoversAreDecodedOnceEachCutToTheirTilesFinalBox)
{
    // Enough films for the scroll bar, which narrows every cell as the page opens.
    Json films = Json::array();
    // Forty real 300x200 covers, each in its own imagedatas folder, so decodes can be counted.
    for (int i = 1; i <= 40; ++i) {
        films.push_back(Json{{"id", std::to_string(i)}, {"title", "片" + std::to_string(i)}, {"url1000", "c.jpg"}});
        QImage photo(300, 200, QImage::Format_RGB32);
        photo.fill(QColor::fromHsv(i * 9, 200, 200));
        QDir().mkpath(shopDir + QStringLiteral("/imagedatas/-4_%1").arg(i));
        ASSERT_TRUE(photo.save(shopDir + QStringLiteral("/imagedatas/-4_%1/c.jpg").arg(i), "JPG"));
    }
    writeData("-4images.dat", dumpJson(Json::array({Json{{"storeid", 1}, {"storename", "店"}, {"mvs", films}}})).toUtf8());
    const auto allCovered = [](const MediaPageFrame *page) {
        const std::vector<MediaCoverTile *> tiles = page->grid()->builtTiles();
        return !tiles.empty() && std::all_of(tiles.begin(), tiles.end(), [](MediaCoverTile *t) { return t->hasCover(); });
    };
    // Every remembered cover is cut to the box the tiles have.
    const auto expectCutToTiles = [](const MediaPageFrame *page) {
        // Each key ends in the tile's cover box in pixels and "crop", e.g. "|230x154|crop".
        const QSize box = page->grid()->builtTiles().front()->coverPixels();
        const QString suffix = QStringLiteral("|%1x%2|crop").arg(box.width()).arg(box.height());
        for (const ImageSource &cover : page->trackedImages())
            EXPECT_TRUE(cover.key().endsWith(suffix)) << cover.key().toStdString();
    };

    const int decodesBefore = ImageLoader::instance().decodeCount();
    auto *page = open<FilmVideo>(ScreenTargets::filmVideo());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return allCovered(page); }));
    EXPECT_TRUE(page->grid()->verticalScrollBar()->isVisible());
    const std::size_t built = page->grid()->builtTiles().size();
    EXPECT_EQ(page->trackedImages().size(), qsizetype(built));
    // One decode for each built tile: no cover was decoded at the width the cells had before the
    // scroll bar narrowed them.
    EXPECT_EQ(ImageLoader::instance().decodeCount() - decodesBefore, int(built)) << "no cover decoded at a passing width";
    expectCutToTiles(page);

    // A narrower window cuts the covers again; the first cuts leave the cache at once.
    const QList<ImageSource> wider = page->trackedImages();
    window.resize(1100, 900);
    navigator->setGeometry(window.rect());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return allCovered(page) && page->trackedImages() != wider; }));
    for (const ImageSource &cover : wider)
        EXPECT_FALSE(ImageCache::instance().contains(cover.key())) << cover.key().toStdString();
    expectCutToTiles(page);
}

TEST_F(MediaPagesTest, BadDataLeavesAnEmptyGridAndTextStaysText)
{
    const struct
    {
        const char *name;
        std::optional<QByteArray> text;
    } cases[] = {{"missing", std::nullopt}, {"empty", QByteArray()}, {"not json", "[{"},
                 {"not a list", "{\"storeid\":1}"}, {"misshapen", "[1,\"x\",{\"mvs\":3,\"taocans\":{}},{\"id\":[]}]"}};
    for (const auto &c : cases) {
        for (const char *file : {"-1images.dat", "-2images.dat", "-3images.dat", "-4images.dat"}) {
            // Removed first, so the missing case really has no file.
            QFile::remove(shopDir + '/' + file);
            if (c.text)
                writeData(QString::fromLatin1(file), *c.text);
        }
        for (const RouteTarget &target : {ScreenTargets::aboutUs(), ScreenTargets::newProducts(), ScreenTargets::price(),
                                          ScreenTargets::filmVideo()}) {
            auto *page = open<MediaPageFrame>(target);
            ASSERT_TRUE(page) << c.name;
            // Only the price page on misshapen data may keep a store, and that store has no tiles.
            const bool priceWithStores = target.typeName == "Price" && QByteArray(c.name) == "misshapen";
            EXPECT_TRUE(page->items().empty() || priceWithStores) << c.name << ' ' << target.typeName.toStdString();
            EXPECT_TRUE(page->grid()->builtTiles().empty()) << c.name << ' ' << target.typeName.toStdString();
            if (page->tabBar() && !priceWithStores)
                EXPECT_TRUE(page->tabBar()->buttons().empty()) << c.name;
        }
    }
    // A payload that is not a list changes nothing; titles and store names are plain text.
    auto *films = open<FilmVideo>(ScreenTargets::filmVideo());
    const Json stores = Json::array({Json{{"storeid", "a"}, {"storename", "<b>A&B</b>"},
                                          {"mvs", Json::array({Json{{"id", "1"}, {"title", "<i>x</i>"}, {"url1000", "c.jpg"}}})}}});
    bus().emit(QStringLiteral("films"), stores);
    // A payload that is not a list leaves the previous payload's tab and tile as they are.
    bus().emit(QStringLiteral("films"), Json{{"mvs", 1}});
    EXPECT_EQ(tabNames(films), QStringList{"<b>A&B</b>*"});
    // QPushButton reads & as a shortcut mark, so the text doubles it; the accessible name keeps
    // the name as given.
    EXPECT_EQ(films->tabBar()->buttons().front()->text(), "<b>A&&B</b>");
    ASSERT_TRUE(tile(films, "1"));
    EXPECT_EQ(tile(films, "1")->titleText(), "<i>x</i>");
    EXPECT_EQ(tile(films, "1")->accessibleName(), "<i>x</i>");
}

// A store name or title of any length read from the file is shown cut, as every text from a file
// is: the first 500 characters and "…".
TEST_F(MediaPagesTest, ALongStoreNameAndTitleAreShownCut)
{
    const QString longName = QString(600, QChar(0x5E97)); // "店", three bytes a character
    const QString longTitle = QStringLiteral("标") + QString(999, QLatin1Char('t'));
    // 500 characters plus "…", 501 in all, for the name and the title alike.
    const QString cutName = longName.left(500) + QStringLiteral("…");
    const struct
    {
        RouteTarget target;
        const char *file;
        const char *itemsKey;
    } pages[] = {{ScreenTargets::price(), "-3images.dat", "taocans"}, {ScreenTargets::filmVideo(), "-4images.dat", "mvs"}};
    for (const auto &p : pages) {
        const Json item{{"id", "1"}, {"title", toStd(longTitle)}, {"url1000", "c.jpg"}};
        const Json stores = Json::array({Json{{"storeid", "a"}, {"storename", toStd(longName)}, {p.itemsKey, Json::array({item})}}});
        writeData(QString::fromLatin1(p.file), dumpJson(stores).toUtf8());
        auto *page = open<MediaPageFrame>(p.target);
        ASSERT_TRUE(page) << p.file;
        ASSERT_FALSE(page->tabBar()->buttons().empty()) << p.file;
        const QPushButton *tab = page->tabBar()->buttons().back();
        EXPECT_EQ(tab->accessibleName(), cutName) << p.file;
        EXPECT_EQ(tab->text(), cutName) << p.file;
        // Only the films page is checked for the cut title.
        if (p.target.typeName == QLatin1String("FilmVideo")) {
            ASSERT_TRUE(tile(page, "1"));
            EXPECT_EQ(tile(page, "1")->titleText(), longTitle.left(500) + QStringLiteral("…"));
        }
    }
}

// A data file left damaged gives way to its good backup; with the backup damaged too the page
// shows its empty grid, and in no case does it stay loading.
TEST_F(MediaPagesTest, ADamagedDataFileShowsItsBackupOrTheEmptyGrid)
{
    mirror();
    const struct
    {
        RouteTarget target;
        QString file;
    } pages[] = {{ScreenTargets::aboutUs(), "-1images.dat"}, {ScreenTargets::newProducts(), "-2images.dat"},
                 {ScreenTargets::price(), "-3images.dat"}, {ScreenTargets::filmVideo(), "-4images.dat"}};
    for (const auto &p : pages) {
        const QString path = shopDir + '/' + p.file;
        // The mirrored file before damage, used both as the backup and as the base for each damage
        // case.
        const QByteArray good = TestEnv::readFile(path);
        const QStringList shown = ids(open<MediaPageFrame>(p.target));
        ASSERT_FALSE(shown.isEmpty()) << p.file.toStdString();
        for (const DamagedDataFile::Case &c : DamagedDataFile::catalogueCases()) {
            const std::string what = p.file.toStdString() + ", " + c.what;
            // Each damage case starts with a fresh good backup.
            QFile::remove(path + ".bak");
            TestEnv::writeFile(path + ".bak", good);
            DamagedDataFile::apply(c, path, good);
            auto *page = open<MediaPageFrame>(p.target);
            ASSERT_TRUE(page) << what;
            EXPECT_EQ(ids(page), shown) << what;

            // The open above may have mended the file from its backup, so the damage is applied
            // again before the backup is damaged too.
            DamagedDataFile::apply(c, path, good);
            DamagedDataFile::apply(c, path + ".bak", good);
            page = open<MediaPageFrame>(p.target);
            ASSERT_TRUE(page) << what << " and its backup";
            EXPECT_TRUE(page->items().empty()) << what << " and its backup";
            if (page->tabBar())
                EXPECT_TRUE(page->tabBar()->buttons().empty()) << what << " and its backup";
        }
        // Restored, with no backup left over, so the next page starts undamaged.
        QFile::remove(path);
        QFile::remove(path + ".bak");
        TestEnv::writeFile(path, good);
    }
}

// A price reply whose every package lists only detail photos that the price file's readers pass
// over (a name with a backslash, a width that is an object) is refused whole, however often it is
// served before 套系报价 opens: the file and its backup keep the last good price list, shown.
TEST_F(MediaPagesTest, APriceReplyOfUnreadableDetailPhotosKeepsTheLastGoodPriceList)
{
    mirror();
    const QString file = shopDir + "/-3images.dat";
    const QByteArray good = TestEnv::readFile(file);
    const QByteArray goodBackup = TestEnv::readFile(file + ".bak");
    ASSERT_FALSE(goodBackup.isEmpty());
    const QStringList shown = ids(open<Price>(ScreenTargets::price()));
    ASSERT_EQ(shown.size(), 3);
    // Price is closed while the replies come, so only the files and the logs can show what the
    // sync did.
    open<AboutUs>(ScreenTargets::aboutUs());

    // Every package's detail photos are replaced with two unreadable entries, a backslash name and
    // an object width, so no record is left.
    Json stores = catalogue.taocanPart(baseUrl());
    for (Json &store : stores) {
        for (Json &package : store["taocans"])
            package["images3_webps"] = toStd(dumpJson(Json::array(
                {Json{{"url", toStd(baseUrl() + "media/price/a\\b.jpg")}, {"width", "10"}, {"height", "20"}},
                 Json{{"url", toStd(baseUrl() + "media/price/c.jpg")}, {"width", Json{{"x", 1}}}, {"height", "20"}}})));
    }
    DioClient::setServerUrlForTests(baseUrl());
    // Scripted for two replies, one for each run below.
    standin.script(QStringLiteral("index"), QStringLiteral("cate")).reply(Json{{"code", "1"}, {"taocan", stores}}).times(2);
    // The log mirror is cleared, so the count below covers only these two runs.
    LogCapture::clearMirror();
    for (int start = 0; start < 2; ++start) {
        ASSERT_TRUE(TestEnv::run(HomeCatalogueRequests(DioClient(), QStringLiteral("mediashop")).getDatas()));
        // A run is over once no paced emission is under way and the price sync is idle.
        ASSERT_TRUE(TestEnv::waitUntil(
            [&] { return HomeCatalogueRequests::pacedEmissionsUnderWay() == 0 && !engine->priceList().busy(); }, 30000));
    }

    EXPECT_EQ(TestEnv::readFile(file), good);
    EXPECT_EQ(TestEnv::readFile(file + ".bak"), goodBackup);
    EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][sync] payload_refused event=uploadTaocan reason=every_record_refused").size(), 2);
    EXPECT_EQ(ids(open<Price>(ScreenTargets::price())), shown);
}

// A price or films file whose stores hold a number, true, a text or an object where their list
// belongs is as damaged as a cut one: the page shows its good backup, not tabs without packages.
TEST_F(MediaPagesTest, AFileWhoseListsAreNoListsShowsItsBackup)
{
    mirror();
    const struct
    {
        RouteTarget target;
        QString file;
        const char *list;
    } pages[] = {{ScreenTargets::price(), "-3images.dat", "taocans"}, {ScreenTargets::filmVideo(), "-4images.dat", "mvs"}};
    for (const auto &p : pages) {
        const QString path = shopDir + '/' + p.file;
        const QByteArray good = TestEnv::readFile(path);
        const QStringList shown = ids(open<MediaPageFrame>(p.target));
        // The page is opened again for its tabs; the first open's page is already gone.
        const QStringList tabs = tabNames(open<MediaPageFrame>(p.target));
        ASSERT_FALSE(shown.isEmpty()) << p.file.toStdString();
        // A number, true, a string and an object, each put where the store's list belongs.
        for (const Json &notAList : {Json(7), Json(true), Json("x"), Json{{"id", "1"}}}) {
            const std::string what = p.file.toStdString() + ", " + notAList.dump();
            Json stores = parseJson(good).value();
            for (Json &store : stores)
                store[p.list] = notAList;
            QFile::remove(path + ".bak");
            TestEnv::writeFile(path + ".bak", good);
            TestEnv::writeFile(path, dumpJson(stores).toUtf8());
            auto *page = open<MediaPageFrame>(p.target);
            ASSERT_TRUE(page) << what;
            EXPECT_EQ(ids(page), shown) << what;
            EXPECT_EQ(tabNames(page), tabs) << what;
            // Showing the backup also rewrites the damaged file from it.
            EXPECT_EQ(TestEnv::readFile(path), good) << what << ": the file is mended from its backup";
        }
        // The main file was mended by the last open, so only the backup needs removing.
        QFile::remove(path + ".bak");
    }
}

// The film player reads the films file afresh, as the page it was opened from did: a file damaged
// since gives way to its good backup, and the film plays; with the backup damaged too the player
// keeps its spinner and logs why the file was refused.
TEST_F(MediaPagesTest, AFilmOpenedOverADamagedFilmsFilePlaysFromItsBackup)
{
    mirror();
    commonDatas::instance().changeRouteName(QStringLiteral("filmVideo"));
    const QString path = shopDir + QStringLiteral("/-4images.dat");
    const QByteArray good = TestEnv::readFile(path);
    // The first half of the file is not valid JSON.
    const QByteArray cut = good.left(good.size() / 2);
    for (const bool backupGood : {true, false}) {
        SCOPED_TRACE(backupGood ? "a good backup" : "a damaged backup");
        auto *films = open<FilmVideo>(ScreenTargets::filmVideo());
        // The page is opened before the damage, so only the player's own read of the file sees it.
        tapTab(films, "城东店");
        QFile::remove(path + ".bak");
        TestEnv::writeFile(path + ".bak", backupGood ? good : cut);
        TestEnv::writeFile(path, cut);
        LogCapture::clearMirror();
        QTest::mouseClick(tile(films, "21"), Qt::LeftButton);
        QPointer<WinVideo> player = qobject_cast<WinVideo *>(current());
        ASSERT_TRUE(player);
        ASSERT_EQ(player->filmId(), "21");
        const QString refused = QStringLiteral("[WARN][video] film_data_parse_failed error=not JSON text");
        if (backupGood) {
            ASSERT_TRUE(TestEnv::waitUntil([&] { return player->isResolved(); }));
            ASSERT_TRUE(player->player());
            EXPECT_TRUE(QFileInfo(player->player()->sourcePath()).isFile());
            // Playing may take up to 30 s once the film is resolved.
            EXPECT_TRUE(TestEnv::waitUntil([&] { return player->player()->isPlaying(); }, 30000));
            EXPECT_EQ(TestEnv::readFile(path), good) << "the file is rewritten from its backup";
        } else {
            // With both files damaged the refusal is logged and the player stays unresolved, with
            // no player and its spinner shown.
            ASSERT_TRUE(TestEnv::waitUntil([&] { return !LogCapture::mirrorLinesWith(refused).isEmpty(); }));
            EXPECT_FALSE(player->isResolved());
            EXPECT_FALSE(player->player());
            EXPECT_TRUE(player->findChild<LoadingSpinner *>()->isVisible());
        }
        EXPECT_EQ(LogCapture::mirrorLinesWith(refused).size(), backupGood ? 0 : 1);
        QFile::remove(path + ".bak");
        // The good file is restored for the next run, with no backup left over.
        TestEnv::writeFile(path, good);
    }
}

} // namespace
