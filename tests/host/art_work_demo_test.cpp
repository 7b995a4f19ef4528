// The works browser on a shop folder that the real sync mirrored from the stand-in's demo shop,
// with the sRGB handler registered as the program registers it.
#include "channel_handler_registration.h"
#include "commons/event_bus.h"
#include "commons/net/dio_client.h"
#include "commons/net/media_download_service.h"
#include "commons/platform/image_srgb_normalizer.h"
#include "commons/platform/method_channel.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "demo_catalogue.h"
#include "image_srgb_plugin.h"
#include "provider/common_datas.h"
#include "features/works/art_work.h"
#include "features/works/art_work_cate.h"
#include "features/works/art_work_layout_settings.h"
#include "commons/ui/screen_targets.h"
#include "features/talk/talk_event_target.h"
#include "features/talk/talk_events.h"
#include "features/works/artwork_nav_tab.h"
#include "features/works/artwork_work_card.h"
#include "features/works/artwork_works_grid.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "sync/home_catalogue_requests.h"
#include "sync/catelogo_sync.h"
#include "sync/sync_engine.h"
#include "sync/works_sync.h"
#include "features/works/artwork_grid_cover.h"
#include "widgets/image_view.h"
#include "features/viewer/pic_look.h"
#include "features/media/win_video_local.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// True only when the file decodes and the plugin already counts its colour space as sRGB. A file
// that fails to decode gives false.
bool isSrgb(const QString &path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    return !image.isNull() && ImageSrgbPlugin::isAlreadySrgb(image.colorSpace());
}

// Fixture that wires a SyncEngine to the event bus and sets up a navigator window. mirror() can
// then fetch the demo shop into the shop folder, and open() shows the works browser on it.
class ArtWorkDemoTest : public StandinFixture
{
protected:
    // Stored settings are written first. The shop folder is then resolved, and the channel
    // handlers, with the program's own plugins, are registered before any screen or sync runs.
    void SetUp() override
    {
        StandinFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("demo1"));
        SharedHelper::setString(QStringLiteral("username"), QStringLiteral("sales"));
        SharedHelper::setString(QStringLiteral("session_token"), QStringLiteral("sess-1"));
        SharedHelper::setString(QStringLiteral("imagesize_desk"), QStringLiteral("2250"));
        SharedHelper::setString(QStringLiteral("fonttype"), QStringLiteral("1"));
        shop = TestEnv::run(resolveShopDataDirectory());
        // ownChannelPlugins adds the program's own handlers. Among them is the sRGB handler that
        // TearDown removes by its channel name.
        registerChannelHandlers(ChannelRegistry::instance(), ownChannelPlugins());
        // Images and videos go through MediaDownloadService with progress, as in the program. The
        // engine's second argument is a function that always returns true.
        SyncEngine::Downloaders downloaders;
        downloaders.image = [](QString u, QString target, SyncEngine::ProgressFn progress) {
            return MediaDownloadService::instance().downloadImageWithProgress(u, target, progress);
        };
        downloaders.video = [](QString u, QString target, SyncEngine::ProgressFn progress) {
            return MediaDownloadService::instance().downloadVideoWithProgress(u, target, progress);
        };
        engine = std::make_unique<SyncEngine>(downloaders, [] { return true; });
        // The engine hears only these six bus events. The listener ids are kept so TearDown can
        // remove every one.
        for (const char *event : {"startCatelogo", "uploadWorks", "startWorksList", "startWorksDetail", "startWorksListOther",
                                  "startWorksDetailOther"}) {
            const QString name = QString::fromLatin1(event);
            // name is captured by value, so each listener forwards its own event name along with
            // the payload.
            listeners.emplace_back(name, bus().on(name, [this, name](const Json &payload) { engine->receive(name, payload); }));
        }
        // The navigator fills the window and gets a plain home widget, so a route exists before
        // open() replaces it.
        window.resize(1440, 900);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        Navigator::setGlobal(navigator);
        navigator->push(QStringLiteral("home"), new QWidget);
        window.show();
        commonDatas::instance().changeIsZuopin(true);
    }
    void TearDown() override
    {
        // The listeners are removed before the engine is destroyed, so no bus event reaches a
        // deleted engine. The sRGB handler is removed last.
        Navigator::setGlobal(nullptr);
        for (const auto &[name, id] : listeners)
            bus().off(name, id);
        engine.reset();
        ChannelRegistry::instance().removeHandler(ImageSrgbPlugin::channelName);
    }

    // The category tree and every works file, as the home start-up fetches them.
    void mirror()
    {
        // getZuopinType fetches the category tree and getZuopin the works, and the outcome must be
        // complete. The files are written by the engine's syncs, so the wait of up to 60 s also
        // covers those syncs going idle.
        HomeCatalogueRequests requests(DioClient(), QStringLiteral("demo1"));
        TestEnv::run(requests.getZuopinType());
        const HomeCatalogueRequests::WorksOutcome outcome = TestEnv::run(requests.getZuopin({}));
        ASSERT_TRUE(outcome.complete);
        ASSERT_TRUE(TestEnv::waitUntil([&] {
            return QFileInfo::exists(shop + "/-6images.dat") && !engine->works().busy() && !engine->catelogo().busy();
        }, 60000));
    }
    ArtWork *open()
    {
        // The screen is for type 4 and replaces the top route. It is held in a QPointer, so screen
        // becomes null once a later route change deletes it.
        screen = new ArtWork(4);
        navigator->pushReplacement(QStringLiteral("artWork"), screen);
        return screen;
    }
    ArtworkNavTab *chip(const QString &name) const
    {
        // Polls until a visible chip of that name has a non-zero width, meaning it has been laid
        // out so a click lands on it. Returns null if the wait times out.
        ArtworkNavTab *found = nullptr;
        TestEnv::waitUntil([&] {
            for (ArtworkNavTab *t : screen->findChildren<ArtworkNavTab *>("artWorkChip"))
                if (t->name() == name && t->isVisible() && t->width() > 0)
                    found = t;
            return found != nullptr;
        });
        return found;
    }
    QStringList ids() const
    {
        QStringList list;
        for (const Json &item : screen->gridItems())
            list << (item.is_null() ? QStringLiteral("_") : jsonText(item["id"]));
        return list;
    }

    QString shop;
    std::unique_ptr<SyncEngine> engine;
    std::vector<std::pair<QString, EventBus::ListenerId>> listeners;
    QWidget window;
    QPointer<Navigator> navigator;
    QPointer<ArtWork> screen;
};

} // namespace

TEST_F(ArtWorkDemoTest, ACoverCardOpensTheLevelThreeScreenWhoseWorkTapReportsAndWhoseWayBackKeepsTheTab)
{
    // Recorder local to this test. The scope guard unbinds it even when an ASSERT returns early.
    class ClickRecorder final : public TalkEventTarget
    {
    public:
        void trackClick(const QString &action, const Json &, const std::optional<QString> &pageName,
                        const QString &targetId, const QString &targetName, const QString &targetType) override
        {
            clicks << QStringList{action, targetId, targetType, pageName.value_or(QString()), targetName}.join('|');
        }
        QStringList clicks;
    } recorder;
    TalkEvents::bind(&recorder);
    const auto unbind = qScopeGuard([&] { TalkEvents::unbind(&recorder); });

    mirror();
    // A tree that takes a while to read, so the first frame comes first, as it does in the shop.
    QFile treeFile(shop + "/-5images.dat");
    ASSERT_TRUE(treeFile.open(QIODevice::ReadOnly));
    Json tree = parseJson(treeFile.readAll()).value_or(Json());
    treeFile.close();
    ASSERT_TRUE(tree.is_array());
    // The pad entry adds 4 << 20 = 4,194,304 characters to the tree file, which makes reading it
    // slow.
    tree.push_back(Json{{"id", 999}, {"name", "pad"}, {"pad", std::string(4 << 20, 'x')}});
    TestEnv::writeFile(shop + "/-5images.dat", dumpJson(tree).toUtf8());
    // Cover mode is saved for type 4 before the screen opens, so the browser shows the cover cards
    // that lead to the level-3 screen.
    ArtWorkLayoutSettings cover = ArtWorkLayoutSettings::defaults();
    cover.tertiaryListMode = ArtWorkLayoutSettings::kCover;
    TestEnv::run(ArtWorkLayoutSettings::save(4, cover));
    commonDatas &d = commonDatas::instance();
    // No chosen menu and a zero scroll, so nothing left over picks the tab or the offset.
    d.changeMenuChooseId(-1);
    d.changeScrollTop(0);
    QStringList recommendations;
    // Every change is logged with the recommendation at that moment. This shows that 411 was set
    // even though it is empty again once the screen settles.
    QObject::connect(&d, &commonDatas::changed, &window, [&] { recommendations << d.menuRecommendId(); });

    open();
    ArtworkWorkCard *classic = nullptr;
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        for (ArtworkWorkCard *card : screen->findChildren<ArtworkWorkCard *>("artworkCateCard"))
            if (jsonText(card->id()) == "411" && card->isVisible())
                classic = card;
        return classic != nullptr;
    }, 20000));
    QTest::mouseClick(classic, Qt::LeftButton);
    QPointer<ArtWorkCate> cate;
    // Waits until the level-3 screen is on top with no loads pending and at least one list built.
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        cate = qobject_cast<ArtWorkCate *>(navigator->currentWidget());
        return cate && cate->loadsInFlight() == 0 && cate->listsBuilt() > 0;
    }, 20000));
    const auto shown = [&] {
        QStringList list;
        for (const Json &item : cate->gridItems())
            list << (item.is_null() ? QStringLiteral("_") : jsonText(item["id"]));
        return list;
    };
    // "108, 107": both works, the tab chosen through the recommendation, which is then spent.
    EXPECT_EQ(shown(), (QStringList{"108", "107", "_", "_", "_"}));
    EXPECT_EQ(jsonText(cate->selectedMenuId()), "411");
    EXPECT_TRUE(recommendations.contains("411")) << recommendations.join(',').toStdString();
    EXPECT_TRUE(d.menuRecommendId().isEmpty());
    QStringList tabs;
    for (ArtworkNavTab *t : cate->findChildren<ArtworkNavTab *>("artWorkCateTab"))
        tabs << t->name() + (t->isSelected() ? "*" : "");
    EXPECT_EQ(tabs, (QStringList{"经典*", "人像", "精选"}));
    EXPECT_EQ(cate->titleText(), "婚纱");
    EXPECT_EQ(cate->grid()->offset(), 0);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return d.isartWorkcate(); }));

    // A work tap reports from this page and opens the viewer; the flag falls a frame later.
    ArtworkWorkCard *forest = nullptr;
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        for (QWidget *widget : cate->grid()->builtCards())
            if (auto *card = qobject_cast<ArtworkWorkCard *>(widget); card && jsonText(card->id()) == "108" && card->isVisible())
                forest = card;
        return forest != nullptr;
    }));
    // Cleared so only this tap's report is compared.
    recorder.clicks.clear();
    QTest::mouseClick(forest, Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == "picLook"; }));
    // The fields come in the recorder's order: action, id, type, page name, target name.
    EXPECT_EQ(recorder.clicks, QStringList{"查看作品|108|work|作品分类|森系婚纱"});
    EXPECT_EQ(d.menuChooseId(), 411);
    EXPECT_EQ(d.routeName(), "artWorkcate");
    // The viewer replaces the level-3 screen, so the QPointer goes null and the flag drops after
    // that.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return cate.isNull() && !d.isartWorkcate(); }));

    // Back as the viewer goes back: no id, the parent kept in commonDatas; the tab comes through
    // the shared choice.
    navigator->pushReplacement(QStringLiteral("artWorkCate"),
                               ScreenTargets::artWorkCate(4, qint64(-1), d.artWorkCateId()).build());
    // The same readiness check as on the first open, now on the rebuilt screen.
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        cate = qobject_cast<ArtWorkCate *>(navigator->currentWidget());
        return cate && cate->loadsInFlight() == 0 && cate->listsBuilt() > 0;
    }, 20000));
    EXPECT_EQ(jsonText(cate->selectedMenuId()), "411");
    EXPECT_EQ(shown(), (QStringList{"108", "107", "_", "_", "_"}));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return d.isartWorkcate(); }));

    // Conversions answered after the end would outlive the channel.
    for (const char *work : {"107", "108"}) {
        // Each file of works 107 and 108 is waited on, up to 20 s each, until no sRGB conversion
        // is running for it.
        const QDir folder(shop + "/imagedatas/" + work);
        for (const QString &name : folder.entryList(QDir::Files))
            ASSERT_TRUE(TestEnv::waitUntil([&] { return !ImageSrgbNormalizer::isConverting(folder.filePath(name)); }, 20000));
    }
}

TEST_F(ArtWorkDemoTest, TheMirroredDemoShowsItsWorksAndAWideGamutCoverIsRewrittenOnceAndRedrawn)
{
    mirror();
    // A cover left in Display P3 by an older run (work 105 has no tall cut, so its card shows it).
    const QString wide = shop + "/imagedatas/105/1000_105_cover.jpg";
    ASSERT_TRUE(QFileInfo::exists(wide));
    // A 64×96 image that isSrgb must reject, as the assert below confirms, replaces the cover.
    TestEnv::writeFile(wide, DemoCatalogue::makeImage(64, 96, 0x403020, true, "jpg"));
    ASSERT_FALSE(isSrgb(wide));

    open();
    // Five cells before any chip is chosen: two works and three empty cells.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->gridItems().size() == 5; }, 20000)) << ids().join(',').toStdString();
    EXPECT_EQ(screen->titleText(), "婚纱");
    EXPECT_EQ(screen->titleEnglish(), "WEDDING");
    QStringList tabs;
    for (ArtworkNavTab *t : screen->findChildren<ArtworkNavTab *>("artWorkTab"))
        tabs << t->name();
    EXPECT_EQ(tabs, (QStringList{"室内", "外景"}));
    EXPECT_EQ(ids(), (QStringList{"108", "107", "_", "_", "_"}));

    // After 精选 the grid grows to 15 cells, with 108 first and 97 at index 11.
    QTest::mouseClick(chip("精选"), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return ids().first() == "108" && ids().size() == 15 && ids()[11] == "97"; }, 20000))
        << ids().join(',').toStdString();
    // Tall cuts where a work has one, its uploaded cover otherwise.
    EXPECT_EQ(screen->gridItems()[0]["_thumb"], toStd(shop + "/imagedatas/108/1000_108_cover.jpg"));
    // _thumb holds the full path of the picture the card draws.
    EXPECT_EQ(screen->gridItems()[1]["_thumb"], toStd(shop + "/imagedatas/107/1000_107_tall.jpg"));
    EXPECT_EQ(screen->gridItems()[3]["_thumb"], toStd(wide));

    // The colour check rewrites the wide-gamut cover, and its card draws the new file.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return isSrgb(wide); }, 20000));
    // The rewrite time is kept so the test can show that a later refresh leaves the file alone.
    const QDateTime rewritten = QFileInfo(wide).lastModified();
    // Card 105 counts as redrawn only when its image view reports ready.
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        for (QWidget *widget : screen->grid()->builtCards()) {
            auto *card = qobject_cast<ArtworkWorkCard *>(widget);
            if (card && jsonText(card->id()) == "105")
                return card->cover()->imageView()->state() == ImageView::State::ready;
        }
        return false;
    }, 20000));

    // Once per run: a later refresh leaves the file alone.
    bus().emit(QStringLiteral("worksSave"), "test");
    // worksSave makes the screen reload. Waiting for no loads in flight, and then 300 ms more,
    // gives any second conversion time to show up.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->loadsInFlight() == 0; }, 20000));
    QTest::qWait(300);
    EXPECT_EQ(QFileInfo(wide).lastModified(), rewritten);
    // The tertiary choice 413 survives the reload.
    EXPECT_EQ(jsonText(screen->selectedTertiaryId()), "413");
}

TEST_F(ArtWorkDemoTest, AWorkOpensInTheViewerAndBackspaceRestoresTabChipAndOffsets)
{
    mirror();
    // As the home menu opens the works.
    commonDatas &datas = commonDatas::instance();
    // The values the home menu sets before opening the works: route artWork, type 4, no list form
    // open and no list id.
    datas.changeRouteName(QStringLiteral("artWork"));
    datas.changeTypeId(4);
    datas.changeqingdanformstatus(false);
    datas.changeQindanid(QString());
    // At 640×360 the 15-cell grid is taller than its viewport, which leaves room to scroll.
    window.resize(640, 360);
    navigator->setGeometry(window.rect());
    open();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->gridItems().size() == 5; }, 20000));
    QTest::mouseClick(chip("精选"), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return ids().size() == 15 && ids()[4] == "104" && ids()[11] == "97"; }, 20000));
    const Json tab = screen->selectedMenuId();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->grid()->maxOffset() > 0; }, 20000))
        << screen->grid()->contentHeight() << " in " << screen->grid()->viewport()->height();
    // The scroll bar maximum is the bottom offset. Jumping there brings card 107 into view.
    const int offset = screen->grid()->verticalScrollBar()->maximum();
    screen->grid()->jumpTo(offset);
    ArtworkWorkCard *card = nullptr;
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        for (QWidget *widget : screen->grid()->builtCards()) {
            auto *c = qobject_cast<ArtworkWorkCard *>(widget);
            if (c && jsonText(c->id()) == "107" && c->isVisible())
                card = c;
        }
        return card != nullptr;
    }, 20000));
    QTest::mouseClick(card, Qt::LeftButton);

    // Read right after the click with no wait, so the viewer must already be on top by then.
    QPointer<PicLook> viewer = qobject_cast<PicLook *>(navigator->currentRoute()->widget());
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 0; }, 20000));
    auto counter = [&] { return viewer->findChild<QLabel *>(QStringLiteral("picLookZoomCounter"))->text(); };
    EXPECT_EQ(counter(), "1 / 4");
    QList<int> shown;
    // Logs each distinct index the viewer rebuilt at, so quick presses can be shown to rebuild
    // once.
    QObject::connect(viewer, &PicLook::rebuilt, viewer, [&] {
        if (shown.isEmpty() || shown.last() != viewer->currentIndex())
            shown << viewer->currentIndex();
    });
    // Key events are sent to the window's QWindow with sendEvent, so all the presses arrive before
    // any rebuild runs.
    auto press = [&](Qt::Key key, int times) {
        for (int i = 0; i < times; ++i) {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(window.windowHandle(), &event);
        }
    };
    // Three quick presses show only the fourth entry: the work's film.
    press(Qt::Key_Right, 3);
    // Three presses from index 0 land on index 3, which holds the film and is shown in a
    // WinVideoLocal.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 3; }, 20000));
    EXPECT_EQ(counter(), "4 / 4");
    EXPECT_EQ(shown, QList<int>{3});
    EXPECT_TRUE(qobject_cast<WinVideoLocal *>(viewer->videoView()));
    // Left at 0 wraps to the last.
    press(Qt::Key_Right, 1);
    // Right at the last entry wraps to 0, Left at 0 wraps back to 3, and one more Left gives 2.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 0; }, 20000));
    press(Qt::Key_Left, 1);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 3; }, 20000));
    press(Qt::Key_Left, 1);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 2; }, 20000));
    // A tap left of 600 px steps back; one in the middle toggles both bands.
    QWidget *prevZone = viewer->findChild<QWidget *>(QStringLiteral("picLookPrevZone"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return prevZone->isVisible(); }));
    // A click at x = 100 inside the previous zone steps from 2 to 1.
    QTest::mouseClick(prevZone, Qt::LeftButton, {}, QPoint(100, prevZone->height() / 2));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 1; }, 20000));
    QWidget *zoom = viewer->findChild<QWidget *>(QStringLiteral("picLookZoomableView"));
    // The zones meet on a narrow window; the middle band exists from 1200 px on.
    window.resize(1440, 900);
    navigator->setGeometry(window.rect());
    // The zoomable view has to reach the full 1440 px before its middle can be tapped.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return zoom->width() == 1440; }));
    // The pointer rests in the middle first, so no band sees it come or go during the tap.
    QTest::mouseMove(zoom, QPoint(720, 450));
    QTest::qWait(50);
    const bool topBefore = viewer->topBarShown();
    const bool stripBefore = viewer->stripShown();
    // (720, 450) is the centre of the 1440×900 window. The tap there flips both the top bar and
    // the strip.
    QTest::mouseClick(zoom, Qt::LeftButton, {}, QPoint(720, 450));
    EXPECT_EQ(viewer->topBarShown(), !topBefore);
    EXPECT_EQ(viewer->stripShown(), !stripBefore);
    // The wall, then its third cell.
    QTest::mouseClick(viewer->findChild<QWidget *>(QStringLiteral("picLookWallMode")), Qt::LeftButton);
    // The wall cells carry an ordern property. "2" is the third cell, matching index 2.
    QWidget *third = nullptr;
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        for (QWidget *cell : viewer->findChildren<QWidget *>(QStringLiteral("picLookWallCell")))
            if (cell->property("ordern").toString() == "2" && cell->isVisible())
                third = cell;
        return third != nullptr;
    }, 20000));
    QTest::mouseClick(third, Qt::LeftButton);
    // Tapping the cell returns to view mode 0 at index 2, so the counter reads 3 / 4.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == 2 && viewer->viewMode() == 0; }, 20000));
    EXPECT_EQ(counter(), "3 / 4");

    // Backspace waits while a list form is open, then goes back to the works.
    datas.changeqingdanformstatus(true);
    // While the list form flag is set, Backspace leaves the viewer on top.
    QTest::keyClick(window.windowHandle(), Qt::Key_Backspace);
    EXPECT_EQ(navigator->currentRoute()->widget(), viewer.data());
    datas.changeqingdanformstatus(false);
    // The narrow window is restored so the works grid comes back with the same height as when the
    // offset was taken.
    window.resize(640, 360);
    navigator->setGeometry(window.rect());
    QTest::keyClick(window.windowHandle(), Qt::Key_Backspace);
    screen = qobject_cast<ArtWork *>(navigator->currentRoute()->widget());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return ids().size() == 15 && ids()[4] == "104" && ids()[11] == "97"; }, 20000)) << ids().join(',').toStdString();
    EXPECT_EQ(jsonText(screen->selectedMenuId()), jsonText(tab));
    EXPECT_EQ(jsonText(screen->selectedTertiaryId()), "413");
    // Restored as far as the list allows: the first frames of a screen can still move its viewport
    // by a few pixels, so the bottom taken before may lie a little past the bottom now.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->grid()->offset() == std::min(offset, screen->grid()->maxOffset()); }, 20000))
        << screen->grid()->offset() << " of " << screen->grid()->maxOffset();
    // The offset must reach min(saved, maxOffset). For example, a saved 500 with a maximum now of
    // 492 gives 492, which is within the 16 px allowed here.
    EXPECT_GE(screen->grid()->offset(), offset - 16);
    EXPECT_TRUE(datas.isZuopin());
    EXPECT_EQ(datas.routeName(), "artWork");
    // Conversions still queued would answer into a torn-down application.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !viewer; }, 20000));
    // Once the viewer has been deleted, each file of work 107 is waited on, up to 30 s, until no
    // conversion runs for it. A further 200 ms passes before the test ends.
    const QFileInfoList files = QDir(shop + "/imagedatas/107").entryInfoList(QDir::Files);
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        return std::none_of(files.begin(), files.end(),
                            [](const QFileInfo &file) { return ImageSrgbNormalizer::isConverting(file.filePath()); });
    }, 30000));
    QTest::qWait(200);
}
