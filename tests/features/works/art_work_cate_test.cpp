// The level-3 category screen on small shop folders: which tab the ways in select, the works
// of a tab (ids matched as text), taps, the way to the viewer and back, the level-3 flag, the
// layout popup and files that are missing or malformed.
#include "artwork_screen_fixture.h"
#include "commons/event_bus.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "provider/common_datas.h"
#include "features/works/art_dialog.h"
#include "features/works/art_work.h"
#include "features/works/art_work_cate.h"
#include "features/works/art_work_layout_settings.h"
#include "features/works/artwork_nav_row.h"
#include "features/works/artwork_nav_tab.h"
#include "features/works/artwork_work_card.h"
#include "features/works/artwork_works_grid.h"
#include "features/compare/artwork_compare_list_mixin.h"
#include "commons/ui/screen_targets.h"
#include "support/test_env.h"
#include "features/talk/talk_event_target.h"
#include "features/talk/talk_events.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

// The level-3 list's own steps, run directly.
class ArtWorkCateTestPeer
{
public:
    static QCoro::Task<> changeTabs(ArtWorkCate &screen, Json id) { return screen._changeTabs(std::move(id)); }
    static void changeZuopin(ArtWorkCate &screen) { screen._changeZuopin(); }
    static void applyLayoutSettings(ArtWorkCate &screen, const ArtWorkLayoutSettings &layout) { screen._applyLayoutSettings(layout); }
    static void scheduleScrollSelectedTertiaryTabToViewportCenter(ArtWorkCate &screen)
    {
        screen._scheduleScrollSelectedTertiaryTabToViewportCenter();
    }
};

namespace {

Json cate(const Json &id, const char *name, const char *workids)
{
    return Json{{"id", id}, {"name", name}, {"workids", workids}};
}

Json workRecord(const Json &id, const std::string &title)
{
    const std::string text = id.is_string() ? id.get<std::string>() : id.dump();
    return Json{{"id", id}, {"title", title}, {"name", text + "_cover.jpg"}, {"nameF", ""}, {"nameH", ""}, {"nameS", ""}};
}

class ArtWorkCateTest : public ArtworkScreenFixture
{
protected:
    void SetUp() override
    {
        ArtworkScreenFixture::SetUp();
        commonDatas &d = commonDatas::instance();
        d.changeMenuChooseId(-1);
        d.changeScrollTop(0);
        d.changeartWorkcate(false);
    }

    // Type 4 "婚纱": level-2 41 holds 21, 22 and 23; a second record of 41 (its id as text) adds
    // 24; level-2 42 is another parent.
    Json tree() const
    {
        return Json::array(
            {Json{{"id", 9}, {"name", "其他"}},
             Json{{"id", "4"},
                  {"name", "婚纱"},
                  {"englishname", "WEDDING"},
                  {"child",
                   Json::array({Json{{"id", 41},
                                     {"name", "室内"},
                                     {"child", Json::array({cate(21, "经典", "1,2,3,4,5,6,7"), cate(22, "人像", "2, 3 ,2"),
                                                            cate(23, "夜景", "99")})}},
                                Json{{"id", 42}, {"name", "外景"}, {"child", Json::array({cate(31, "海边", "5")})}},
                                Json{{"id", "41"}, {"name", "室内二"}, {"child", Json::array({cate("24", "复古", "6,7")})}}})}}});
    }
    Json works(int count) const
    {
        Json list = Json::array();
        for (int i = 1; i <= count; ++i)
            list.push_back(workRecord(std::to_string(i), "作品" + std::to_string(i)));
        return list;
    }
    void writeCatalogue(int workCount = 7)
    {
        writeTree(tree());
        writeWorks(works(workCount));
        for (int i = 1; i <= workCount; ++i)
            writeCover(i);
    }
    // The tree with a large record the screen does not show: it takes a while to read.
    void writeSlowTree()
    {
        Json padded = tree();
        padded.push_back(Json{{"id", 999}, {"name", "pad"}, {"pad", std::string(4 << 20, 'x')}});
        writeTree(padded);
    }

    ArtWorkCate *open(const Json &id, const Json &parentId = 41)
    {
        navigator->pushReplacement(QStringLiteral("artWorkCate"), ScreenTargets::artWorkCate(4, id, parentId).build());
        screen = qobject_cast<ArtWorkCate *>(navigator->currentWidget());
        return screen;
    }
    bool settled(int timeoutMs = 10000)
    {
        return TestEnv::waitUntil([&] { return screen && screen->loadsInFlight() == 0; }, timeoutMs);
    }
    bool waitForIds(const QStringList &ids, int timeoutMs = 10000)
    {
        return TestEnv::waitUntil([&] { return screen && shownIds() == ids; }, timeoutMs);
    }
    QStringList shownIds() const { return idsOf(screen->gridItems()); }
    QStringList tabs() const
    {
        QStringList names;
        for (ArtworkNavTab *t : screen->findChildren<ArtworkNavTab *>("artWorkCateTab"))
            names << t->name() + (t->isSelected() ? "*" : "");
        return names;
    }
    ArtworkNavTab *tab(const QString &name) const
    {
        ArtworkNavTab *found = nullptr;
        TestEnv::waitUntil([&] {
            for (ArtworkNavTab *t : screen->findChildren<ArtworkNavTab *>("artWorkCateTab"))
                if (t->name() == name && t->isVisible() && t->width() > 0)
                    found = t;
            return found != nullptr;
        });
        return found;
    }
    ArtworkWorkCard *card(const QString &id) const
    {
        return shownWorkCard(screen->grid(), id);
    }
    QPointer<ArtWorkCate> screen;
};

} // namespace

TEST_F(ArtWorkCateTest, FromACardTheTabComesThroughTheRecommendationAndItsWorksShowFromTheTop)
{
    writeCatalogue(7);
    // The first frame comes first, as it does in the shop.
    writeSlowTree();
    commonDatas &d = commonDatas::instance();
    QStringList recommendations;
    QObject::connect(&d, &commonDatas::changed, &window, [&] { recommendations << d.menuRecommendId(); });
    open(Json("22"));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitForIds({"2", "3", "_", "_", "_"})) << shownIds().join(',').toStdString();
    ASSERT_TRUE(settled());
    EXPECT_EQ(screen->titleText(), "婚纱");
    EXPECT_EQ(screen->titleEnglish(), "WEDDING");
    // Both records of the parent give tabs, in tree order; the card's text id selects the number.
    EXPECT_EQ(tabs(), (QStringList{"经典", "人像*", "夜景", "复古"}));
    EXPECT_TRUE(screen->selectedMenuId().is_number());
    EXPECT_EQ(screen->workids(), "2,3");
    EXPECT_TRUE(recommendations.contains("22")) << recommendations.join(',').toStdString();
    EXPECT_TRUE(d.menuRecommendId().isEmpty()) << "the recommendation is spent";
    EXPECT_EQ(screen->grid()->offset(), 0);
    ASSERT_NE(card("2"), nullptr);
    EXPECT_TRUE(card("2")->coverSource().has_value()) << "covers are found once the shop folder is known";
    EXPECT_EQ(screen->property("cateId").toString(), "22");
    EXPECT_EQ(screen->property("parentId").toLongLong(), 41);
}

// A cover the first sync brings in while the screen is open shows on its card without reopening.
TEST_F(ArtWorkCateTest, ACoverDownloadedWhileTheScreenIsOpenShowsOnItsCard)
{
    writeTree(tree());
    writeWorks(works(7));
    writeCover(2); // 3's is still on its way
    open(Json("22"));
    ASSERT_TRUE(waitForIds({"2", "3", "_", "_", "_"})) << shownIds().join(',').toStdString();
    ASSERT_TRUE(settled());
    ASSERT_NE(card("3"), nullptr);
    ASSERT_FALSE(card("3")->coverSource().has_value());

    writeCover(3);
    const QString path = shop + QStringLiteral("/imagedatas/3/1000_3_cover.jpg");
    bus().emit(QStringLiteral("downloadProgress"),
               Json{{"path", toStd(path)}, {"dir", "3"}, {"name", "1000_3_cover.jpg"}, {"url", "http://127.0.0.1:9/3.jpg"},
                    {"received", 1}, {"total", 1}, {"progress", 100}, {"status", "success"}});
    EXPECT_TRUE(TestEnv::waitUntil([&] {
        ArtworkWorkCard *c = card("3");
        return c && c->coverSource().has_value();
    }, 3000));
}

TEST_F(ArtWorkCateTest, EachWayInSelectsItsTab)
{
    writeCatalogue(7);
    const struct
    {
        qint64 choose;
        QString recommend;
        Json id;
        QString selected;
        QStringList ids;
    } cases[] = {
        {-1, {}, Json(), "21", {"1", "2", "3", "4", "5", "6", "7", "_", "_", "_"}},
        {22, {}, Json(), "22", {"2", "3", "_", "_", "_"}}, // back from the viewer
        {42, {}, Json(), "21", {"1", "2", "3", "4", "5", "6", "7", "_", "_", "_"}}, // a level-2 choice names no tab
        {-1, "24", Json("24"), "24", {"6", "7", "_", "_", "_"}},
        {21, {}, Json("23"), "23", {}}, // work 99 is not in the works list
        {-1, {}, Json("77"), "77", {}}, // a card id that names no tab marks none
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selected.toStdString());
        commonDatas::instance().changeMenuChooseId(c.choose);
        commonDatas::instance().changeMenuRecommentId(c.recommend);
        open(c.id);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->listsBuilt() > 0 && screen->loadsInFlight() == 0; }));
        EXPECT_EQ(jsonText(screen->selectedMenuId()), c.selected);
        EXPECT_EQ(shownIds(), c.ids);
        EXPECT_TRUE(commonDatas::instance().menuRecommendId().isEmpty());
    }
    for (const QString &name : tabs())
        EXPECT_FALSE(name.endsWith('*')) << name.toStdString();
}

TEST_F(ArtWorkCateTest, WorkIdsMatchAsTextTrimmedAndOnceAndTheFirstRecordWins)
{
    Json t = tree();
    t[1]["child"][0]["child"][0]["workids"] = "108, 107,, 108 ,5";
    writeTree(t);
    Json list = Json::array({workRecord(107, "数字编号"), workRecord("108", "先来的"), workRecord("108", "后来的"),
                             workRecord("5", "五")});
    writeWorks(list);
    open(Json());
    ASSERT_TRUE(waitForIds({"108", "107", "5", "_", "_"})) << shownIds().join(',').toStdString();
    EXPECT_EQ(screen->gridItems()[0]["title"], "先来的");
    EXPECT_EQ(screen->gridItems()[1]["title"], "数字编号");
    EXPECT_EQ(screen->workids(), "108,107,5");
}

TEST_F(ArtWorkCateTest, TabTapsReloadFromTheTopAndOnlyTheLatestTapLands)
{
    writeCatalogue(40);
    Json t = tree();
    QStringList many;
    for (int i = 1; i <= 40; ++i)
        many << QString::number(i);
    t[1]["child"][0]["child"][0]["workids"] = toStd(many.join(','));
    writeTree(t);
    open(Json());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->gridItems().size() == 40; }));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->grid()->maxOffset() > 500; }));
    QTest::qWait(50); // the list's second jump to the top runs a frame later
    screen->grid()->jumpTo(400);
    ASSERT_EQ(screen->grid()->offset(), 400);

    // The selected tab again: both files are read again and the grid starts at the top.
    const int lists = screen->listsBuilt();
    click(tab("经典"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->listsBuilt() > lists && screen->grid()->offset() == 0; }));

    click(tab("人像"));
    ASSERT_TRUE(waitForIds({"2", "3", "_", "_", "_"}));
    EXPECT_EQ(screen->grid()->offset(), 0);

    // A second tap while the first one still reads (a large tree): only the second lands.
    Json padded = t;
    padded.push_back(Json{{"id", 999}, {"name", "pad"}, {"pad", std::string(4 << 20, 'x')}});
    writeTree(padded);
    const int before = screen->listsBuilt();
    auto toFirst = ArtWorkCateTestPeer::changeTabs(*screen, 21);
    auto toLast = ArtWorkCateTestPeer::changeTabs(*screen, Json("24"));
    ASSERT_EQ(screen->loadsInFlight(), 2);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->loadsInFlight() == 0; }));
    EXPECT_EQ(screen->listsBuilt(), before + 1);
    EXPECT_EQ(shownIds(), (QStringList{"6", "7", "_", "_", "_"}));
    EXPECT_EQ(tabs(), (QStringList{"经典", "人像", "夜景", "复古*"}));

    // The tree lost tab 23 since the tabs were made: it is marked, the grid keeps its works.
    Json without = t;
    without[1]["child"][0]["child"].erase(2);
    writeTree(without);
    click(tab("夜景"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(jsonText(screen->selectedMenuId()), "23");
    EXPECT_EQ(shownIds(), (QStringList{"6", "7", "_", "_", "_"}));
}

TEST_F(ArtWorkCateTest, AWorkTapReportsAndOpensTheViewerAndTheWayBackRestoresTabAndPlace)
{
    writeCatalogue(40);
    Json t = tree();
    QStringList many;
    for (int i = 1; i <= 40; ++i)
        many << QString::number(i);
    t[1]["child"][0]["child"][1]["workids"] = toStd(many.join(','));
    writeTree(t);
    open(Json(22));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->gridItems().size() == 40; }));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->grid()->maxOffset() > 500; }));
    QTest::qWait(50); // the list's second jump to the top runs a frame later
    screen->grid()->jumpTo(300);
    recorder.clicks.clear();

    click(card("3"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == "picLook"; }));
    EXPECT_EQ(navigator->currentWidget()->property("id").toString(), "3");
    EXPECT_EQ(navigator->currentWidget()->property("dataFile").toString(), "-6imagesDetails.dat");
    EXPECT_EQ(recorder.clicks, QStringList{"查看作品|3|work|作品分类|作品3"});
    commonDatas &d = commonDatas::instance();
    EXPECT_EQ(d.menuChooseId(), 22);
    EXPECT_EQ(d.scrollTop(), 300);

    // The viewer's back button: no id, the parent from commonDatas.
    navigator->pushReplacement(QStringLiteral("artWorkCate"), ScreenTargets::artWorkCate(4, qint64(-1), qint64(41)).build(),
                               {{ScreenTargets::kReturnFromViewer, true}});
    screen = qobject_cast<ArtWorkCate *>(navigator->currentWidget());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->gridItems().size() == 40; }));
    EXPECT_EQ(jsonText(screen->selectedMenuId()), "22");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->grid()->offset() == 300; })) << screen->grid()->offset();
    EXPECT_TRUE(d.menuRecommendId().isEmpty());
}

TEST_F(ArtWorkCateTest, TheLevelThreeFlagRisesAfterTheFirstFrameAndFallsAFrameAfterTheLastScreenGoes)
{
    writeCatalogue(7);
    commonDatas &d = commonDatas::instance();
    open(Json(21));
    EXPECT_FALSE(d.isartWorkcate()) << "not before the first frame";
    ASSERT_TRUE(TestEnv::waitUntil([&] { return d.isartWorkcate(); }));

    // Replaced by another level-3 screen: the flag stays.
    QPointer<ArtWorkCate> first = screen;
    open(Json(22));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return first.isNull(); }));
    QTest::qWait(50);
    EXPECT_TRUE(d.isartWorkcate());

    bool atDisposal = false;
    QObject::connect(screen, &QObject::destroyed, &window, [&] { atDisposal = d.isartWorkcate(); });
    navigator->pushReplacement(QStringLiteral("home"), new QWidget);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen.isNull(); }));
    EXPECT_TRUE(atDisposal) << "the flag falls a frame after the screen goes";
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !d.isartWorkcate(); }));
    EXPECT_EQ(ArtWorkCate::aliveCount(), 0);

    // The top bar's back button, with the context the works browser left: the browser of the
    // type with the level-2 parent chosen, and the flag down.
    d.changeTypeId(4);
    d.changeArtWorkCateId(41);
    open(Json(22));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return d.isartWorkcate() && screen->loadsInFlight() == 0; }));
    click(screen->findChild<QWidget *>("headerBackButton"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen.isNull() && !d.isartWorkcate(); }));
    auto *browser = qobject_cast<ArtWork *>(navigator->currentWidget());
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return browser->loadsInFlight() == 0 && browser->dataLoadToken() > 0; }));
    EXPECT_EQ(jsonText(browser->selectedMenuId()), "41");
}

// A salesperson who goes back while the screen still reads its lists: the read ends on its own and
// reaches nothing of the screen that is gone (the sanitized test run ends the process with a
// report on any such access), and the works browser loads as usual.
TEST_F(ArtWorkCateTest, GoingBackWhileTheListsAreReadLeavesTheReadNothingOfTheScreenToTouch)
{
    writeCatalogue(7);
    writeSlowTree();
    commonDatas &d = commonDatas::instance();
    d.changeTypeId(4);
    d.changeArtWorkCateId(41);
    // Back leads to the works browser once a level-3 screen has shown its first frame; here the
    // tap comes before any turn of the event loop, so nothing of the read has come back yet.
    d.changeartWorkcate(true);
    open(Json(22));
    ASSERT_NE(screen, nullptr);
    ASSERT_GT(screen->loadsInFlight(), 0) << "the category tree is being read";
    click(screen->findChild<QWidget *>("headerBackButton"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(screen.isNull());
    EXPECT_EQ(ArtWorkCate::aliveCount(), 0);

    // Every read left running ends and hands back its answer.
    int quietTurns = 0;
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        quietTurns = QThreadPool::globalInstance()->activeThreadCount() == 0 ? quietTurns + 1 : 0;
        return quietTurns >= 3;
    }));
    auto *browser = qobject_cast<ArtWork *>(navigator->currentWidget());
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return browser->loadsInFlight() == 0 && browser->dataLoadToken() > 0; }));
    EXPECT_EQ(jsonText(browser->selectedMenuId()), "41");
}

TEST_F(ArtWorkCateTest, LayoutPopupHidesTheModeControlAndALayoutChangeRebuildsFromTheTop)
{
    writeCatalogue(7);
    open(Json());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->gridItems().size() == 10; }));
    QWidget *compareButton = screen->findChild<QWidget *>("headerCompareButton");
    ASSERT_TRUE(compareButton && compareButton->isVisibleTo(screen)) << "compare is always offered";
    click(compareButton);
    ASSERT_TRUE(screen->compare()->compareMode());

    ArtWorkCateTestPeer::changeZuopin(*screen);
    ASSERT_NE(screen->layoutPopup(), nullptr);
    EXPECT_EQ(screen->layoutPopup()->findChild<QWidget *>("artDialogModeNav"), nullptr);
    EXPECT_NE(screen->layoutPopup()->findChild<QWidget *>("artDialogShowTitleOn"), nullptr);

    ArtWorkLayoutSettings three = screen->layout();
    three.columns = 3;
    const int before = screen->listsBuilt();
    ArtWorkCateTestPeer::applyLayoutSettings(*screen, three);
    EXPECT_EQ(screen->layoutPopup(), nullptr);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->listsBuilt() > before; }));
    EXPECT_EQ(screen->grid()->columns(), 3);
    EXPECT_EQ(shownIds(), (QStringList{"1", "2", "3", "4", "5", "6", "7", "_", "_"}));
    EXPECT_EQ(screen->grid()->offset(), 0);
    EXPECT_TRUE(screen->compare()->compareMode()) << "a layout change leaves compare as it was";
}

TEST_F(ArtWorkCateTest, TheSelectedTabIsBroughtIntoViewAndTheAlignmentGivesUpAfterThirteenPasses)
{
    writeCatalogue(7);
    Json t = tree();
    Json &siblings = t[1]["child"][0]["child"];
    for (int i = 0; i < 30; ++i)
        siblings.push_back(cate(100 + i, "很长的分类名称", "1"));
    writeTree(t);
    open(Json(129));
    ASSERT_TRUE(settled());
    ArtworkNavTab *last = nullptr;
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        last = nullptr;
        for (ArtworkNavTab *tab : screen->findChildren<ArtworkNavTab *>("artWorkCateTab"))
            if (tab->isSelected())
                last = tab;
        if (!last || screen->tabRow()->scrollBar()->value() == 0)
            return false;
        const QWidget *viewport = screen->tabRow()->scrollArea()->viewport();
        const QRect shown = QRect(last->mapTo(viewport, QPoint()), last->size());
        return viewport->rect().contains(shown);
    }));
    EXPECT_EQ(jsonText(last->id()), "129");

    // A row that never gets laid out: 13 passes, then nothing more.
    screen->tabRow()->hide();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->alignRuns() > 0; }));
    QTest::qWait(100);
    const int before = screen->alignRuns();
    ArtWorkCateTestPeer::scheduleScrollSelectedTertiaryTabToViewportCenter(*screen);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->alignRuns() == before + ArtWorkCate::kAlignAttempts; }));
    QTest::qWait(100);
    EXPECT_EQ(screen->alignRuns(), before + ArtWorkCate::kAlignAttempts);
}

TEST_F(ArtWorkCateTest, MissingOrMalformedFilesLeaveTheScreenEmptyAndStanding)
{
    const QByteArray goodWorks = dumpJson(works(7)).toUtf8();
    const QByteArray goodTree = dumpJson(tree()).toUtf8();
    const struct
    {
        const char *name;
        QByteArray tree;
        QByteArray works;
        int tabs;
    } cases[] = {
        {"no tree", {}, goodWorks, 0},
        {"empty tree text", " ", goodWorks, 0},
        {"tree not json", "[{\"id\":", goodWorks, 0},
        {"tree not a list", "{\"id\": 4}", goodWorks, 0},
        {"tree with a stray element", "[1, {\"id\": 4}]", goodWorks, 0},
        {"odd children", R"([{"id": 4, "child": {"id": 41}}, {"id": 4, "child": [3, {"id": 41, "child": "x"}]}])", goodWorks, 0},
        {"no works", goodTree, {}, 4},
        {"works not a list", goodTree, "{\"id\": \"1\"}", 4},
        {"works with a stray element", goodTree, "[{\"id\": \"1\"}, \"2\"]", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(shop + "/-5images.dat");
        QFile::remove(shop + "/-6images.dat");
        if (!c.tree.isNull())
            TestEnv::writeFile(shop + "/-5images.dat", c.tree);
        if (!c.works.isNull())
            TestEnv::writeFile(shop + "/-6images.dat", c.works);
        open(Json(21));
        ASSERT_TRUE(settled());
        QTest::qWait(20);
        EXPECT_EQ(int(screen->menuTabs().size()), c.tabs);
        EXPECT_TRUE(screen->gridItems().empty());
    }

    // A primary that holds an empty list is not replaced by its backup.
    writeTree(tree());
    writeWorks(Json::array());
    TestEnv::writeFile(shop + "/-6images.dat.bak", goodWorks);
    open(Json(21));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->listsBuilt() == 1; }));
    EXPECT_TRUE(screen->gridItems().empty());
}
