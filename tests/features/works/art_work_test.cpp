// The works browser as a salesperson meets it: the files of a shop folder turn into the title,
// tabs, chips and grid; taps reload, open the viewer or the level-3 screen, and select for
// compare; the sync's events refresh it in the background without losing the place.
#include "commons/event_bus.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/image_cache.h"
#include "commons/ui/image_loader.h"
#include "commons/ui/navigator.h"
#include "provider/common_datas.h"
#include "features/works/artwork_grid_place.h"
#include "features/works/art_dialog.h"
#include "features/works/art_work.h"
#include "features/works/art_work_layout_settings.h"
#include "features/works/artwork_grid_cover.h"
#include "features/works/artwork_nav_row.h"
#include "features/works/artwork_nav_tab.h"
#include "features/works/artwork_work_card.h"
#include "features/works/artwork_works_grid.h"
#include "features/compare/artwork_compare_list_mixin.h"
#include "features/compare/artwork_compare_page.h"
#include "features/compare/artwork_compare_select_bar.h"
#include "commons/ui/screen_targets.h"
#include "support/log_capture.h"
#include "artwork_screen_fixture.h"
#include "support/test_env.h"
#include "support/window_shot.h"
#include "features/talk/talk_event_target.h"
#include "features/talk/talk_events.h"
#include "widgets/header.h"
#include "widgets/image_view.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

// The works browser's own steps, run directly.
class ArtWorkTestPeer
{
public:
    // Each wrapper calls the screen's private step directly. changeTabs hands back the step's
    // task, which the caller keeps.
    static QCoro::Task<> changeTabs(ArtWork &screen, Json id) { return screen._changeTabs(std::move(id)); }
    static void onTertiaryTab(ArtWork &screen, const Json &id) { screen._onTertiaryTab(id); }
    static void applyLayoutSettings(ArtWork &screen, const ArtWorkLayoutSettings &layout) { screen._applyLayoutSettings(layout); }
    static void changeZuopin(ArtWork &screen) { screen._changeZuopin(); }
};

namespace {

// Builds a third-level category map whose workids text lists the works it shows.
Json chip(int id, const char *name, const char *workids)
{
    return Json{{"id", id}, {"name", name}, {"workids", workids}};
}

// Every work's cover is named "<id>_cover.jpg", with empty url, nameF, nameH and nameS. Ids are
// text, and each title ends with its id.
Json workRecord(int id)
{
    const std::string name = std::to_string(id) + "_cover.jpg";
    return Json{{"id", std::to_string(id)}, {"title", "作品" + std::to_string(id)}, {"url", ""},
                {"name", name},             {"nameF", ""},                         {"nameH", ""},
                {"nameS", ""}};
}

class ArtWorkTest : public ArtworkScreenFixture
{
protected:
    // Type 4 "婚纱": tab 41 with chips 21, 22, 23; tab 42 with works 5, 6; tab 43 with nothing.
    Json tree() const
    {
        // Type 9 comes first, and type 4 has a text id while screens open with the number 4, so
        // type 4 is found by value across types. Tab 42's child is a text rather than a list, and
        // tab 43 has no child key at all.
        return Json::array(
            {Json{{"id", 9}, {"name", "其他"}, {"child", Json::array()}},
             Json{{"id", "4"},
                  {"name", "婚纱"},
                  {"englishname", "WEDDING"},
                  {"child",
                   Json::array({Json{{"id", 41},
                                     {"name", "室内"},
                                     {"workids", ""},
                                     {"child", Json::array({chip(21, "经典", "1,2,3,4,5,6,7,8,9,10,11,12"),
                                                            chip(22, "人像", "2, 3"), chip(23, "夜景", "99")})}},
                                Json{{"id", 42}, {"name", "外景"}, {"workids", "5, 6"}, {"child", ""}},
                                Json{{"id", "43"}, {"name", "空"}, {"workids", ""}}})}}});
    }
    Json works(int count) const
    {
        Json list = Json::array();
        for (int i = 1; i <= count; ++i)
            list.push_back(workRecord(i));
        return list;
    }
    // Writes the tree, the first workCount works and a cover file for each of them.
    void writeCatalogue(int workCount = 12)
    {
        writeTree(tree());
        writeWorks(works(workCount));
        for (int i = 1; i <= workCount; ++i)
            writeCover(i);
    }

    // Opening replaces the current route. screen is a QPointer, so it turns null once the screen
    // is destroyed, and later waits rely on that.
    ArtWork *open(qint64 typeId = 4)
    {
        screen = new ArtWork(typeId);
        navigator->pushReplacement(QStringLiteral("artWork"), screen);
        return screen;
    }
    // Counts grid items, padding nulls included.
    bool waitForItems(int count, int timeoutMs = 10000)
    {
        return TestEnv::waitUntil([&] { return screen && int(screen->gridItems().size()) == count; }, timeoutMs);
    }
    // Waits until the grid shows exactly these ids, padding included.
    bool waitForIds(const QStringList &ids, int timeoutMs = 10000)
    {
        return TestEnv::waitUntil([&] { return screen && shownIds() == ids; }, timeoutMs);
    }
    // Padding slots appear as "_" in the expected id lists.
    QStringList shownIds() const { return idsOf(screen->gridItems()); }
    // Only widgets visible within the screen count, so rows hidden by the current tab or mode are
    // left out.
    template<typename T>
    QList<T *> named(const QString &name) const
    {
        QList<T *> found;
        for (T *widget : screen->findChildren<T *>(name)) {
            if (widget->isVisibleTo(screen))
                found << widget;
        }
        return found;
    }
    // The tab or chip once it is shown and laid out (new ones are shown by the event loop).
    ArtworkNavTab *tab(const QString &objectName, const QString &name) const
    {
        ArtworkNavTab *found = nullptr;
        TestEnv::waitUntil([&] {
            found = nullptr;
            for (ArtworkNavTab *t : named<ArtworkNavTab>(objectName)) {
                // Requiring a width means a click lands on a laid-out widget; on timeout the
                // result is null.
                if (t->name() == name && t->isVisible() && t->width() > 0)
                    found = t;
            }
            return found != nullptr;
        });
        return found;
    }
    QList<ArtworkWorkCard *> cards() const
    {
        QList<ArtworkWorkCard *> list;
        // Only cards the grid has built are listed, so card() returns null for a work whose card
        // is not built. A built widget that is not a work card becomes a null entry.
        for (QWidget *w : screen->grid()->builtCards())
            list << qobject_cast<ArtworkWorkCard *>(w);
        return list;
    }
    ArtworkWorkCard *card(const QString &id) const
    {
        for (ArtworkWorkCard *c : cards()) {
            if (c && jsonText(c->id()) == id)
                return c;
        }
        return nullptr;
    }
    QPointer<ArtWork> screen;
};

} // namespace

TEST_F(ArtWorkTest, TheFilesGiveTitleTabsChipsAndAPaddedGrid)
{
    writeCatalogue(12);
    open(4);
    // Chip 21 lists twelve works, padded to fifteen items: three rows at the default five columns.
    // The first tab and its first chip start selected.
    ASSERT_TRUE(waitForItems(15)) << shownIds().join(',').toStdString();
    // Waiting for the last chip also waits for the chip row to be laid out before its order is
    // read.
    ASSERT_NE(tab("artWorkChip", "夜景"), nullptr);
    EXPECT_EQ(screen->titleText(), "婚纱");
    EXPECT_EQ(screen->titleEnglish(), "WEDDING");
    QStringList tabs;
    for (ArtworkNavTab *t : named<ArtworkNavTab>("artWorkTab"))
        tabs << t->name() + (t->isSelected() ? "*" : "");
    EXPECT_EQ(tabs, (QStringList{"室内*", "外景", "空"}));
    QStringList chips;
    for (ArtworkNavTab *c : named<ArtworkNavTab>("artWorkChip"))
        chips << c->name() + (c->isSelected() ? "*" : "");
    EXPECT_EQ(chips, (QStringList{"经典*", "人像", "夜景"}));
    EXPECT_EQ(shownIds().mid(10), (QStringList{"11", "12", "_", "_", "_"}));
    EXPECT_EQ(screen->workids(), "1,2,3,4,5,6,7,8,9,10,11,12");
    ASSERT_FALSE(cards().isEmpty());
    // The first card shows the first work's title and has a cover source.
    EXPECT_EQ(cards().first()->title(), "作品1");
    EXPECT_TRUE(cards().first()->coverSource().has_value());
    // Entering tab 41 is logged to the click recorder with its id and name.
    EXPECT_TRUE(recorder.clicks.contains("当前作品列表|41|artwork|作品列表|室内")) << recorder.clicks.join('\n').toStdString();
}

TEST_F(ArtWorkTest, ABrokenOrEmptyWorksFileOpensWithTheBackupAndSaysWhy)
{
    const struct
    {
        const char *primary;
        QString logLine;
    } cases[] = {
        {"[{\"id\":", "json list read failed path=" + shop + "/-6images.dat error=invalid JSON"},
        {"[]", "json list empty on primary, using backup path=" + shop + "/-6images.dat"},
    };
    // A primary that fails to parse and one that parses to an empty list both fall back to the
    // .bak copy. Each logs exactly one line naming the primary file.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.primary);
        writeCatalogue(12);
        TestEnv::writeFile(shop + "/-6images.dat", c.primary);
        TestEnv::writeFile(shop + "/-6images.dat.bak", dumpJson(works(12)).toUtf8());
        LogCapture::clearMirror();
        open(4);
        ASSERT_TRUE(waitForItems(15)) << shownIds().join(',').toStdString();
        // The backup's works fill the grid in order.
        EXPECT_EQ(shownIds().mid(0, 2), (QStringList{"1", "2"}));
        EXPECT_EQ(LogCapture::mirrorLinesWith(c.logLine).size(), 1) << LogCapture::mirrorText().toStdString();
    }
}

TEST_F(ArtWorkTest, TheTabFollowsTheSharedChoiceAndTheRecommendation)
{
    writeCatalogue(6);
    const struct
    {
        qint64 choose;
        QString recommend;
        QString selected;
    } cases[] = {{-1, {}, "41"}, {42, {}, "42"}, {99, {}, "41"}, {-1, "43", "43"}, {41, "77", "77"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selected.toStdString());
        commonDatas::instance().changeMenuChooseId(c.choose);
        commonDatas::instance().changeMenuRecommentId(c.recommend);
        open(4);
        // Waits for the first load to finish before reading the selection.
        ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->dataLoadToken() >= 1 && screen->loadsInFlight() == 0; }));
        EXPECT_EQ(jsonText(screen->selectedMenuId()), c.selected);
        EXPECT_TRUE(commonDatas::instance().menuRecommendId().isEmpty());
    }
    // A recommendation naming no tab marks none and shows nothing.
    EXPECT_TRUE(screen->gridItems().empty());
    for (ArtworkNavTab *t : named<ArtworkNavTab>("artWorkTab"))
        EXPECT_FALSE(t->isSelected());
}

TEST_F(ArtWorkTest, ChipAndTabTapsReloadAndTheLatestTapWins)
{
    writeCatalogue(12);
    open(4);
    ASSERT_TRUE(waitForItems(15));
    // A chip tap reloads the grid with that chip's works and saves the chip id in the shared data.
    click(tab("artWorkChip", "人像"));
    ASSERT_TRUE(waitForIds({"2", "3", "_", "_", "_"}));
    EXPECT_EQ(commonDatas::instance().tertiaryChooseId(), "22");

    // Two quick taps: the first tab's items never land; the second comes back to the saved chip.
    auto toOutdoor = ArtWorkTestPeer::changeTabs(*screen, 42);
    EXPECT_NE(shownIds(), (QStringList{"2", "3", "_", "_", "_"})) << "a switch drops the old tab's grid at once";
    // The second switch goes back to tab 41, by its text id, while the first switch is still
    // loading.
    auto back = ArtWorkTestPeer::changeTabs(*screen, Json("41"));
    int outdoorSeen = 0;
    // Samples the grid for the full 1.5 s, since the condition never holds, counting every moment
    // tab 42's works are on show.
    TestEnv::waitUntil([&] {
        outdoorSeen += shownIds() == QStringList{"5", "6", "_", "_", "_"};
        return false;
    }, 1500);
    EXPECT_EQ(outdoorSeen, 0);
    // Tab 41 returns with the saved chip 22, not its first chip.
    EXPECT_EQ(shownIds(), (QStringList{"2", "3", "_", "_", "_"}));

    click(tab("artWorkTab", "空"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return jsonText(screen->selectedMenuId()) == "43"; }));
    // Tab 43 has no workids and no chips, so the grid is empty.
    ASSERT_TRUE(waitForItems(0));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return named<ArtworkNavTab>("artWorkChip").isEmpty(); }))
        << "a tab without children has no chip row";

    // A chip tap with no works read for the tab does nothing.
    click(tab("artWorkTab", "外景"));
    ASSERT_TRUE(waitForIds({"5", "6", "_", "_", "_"}));
    // The pause after this gives any reload time to land before the grid is checked.
    ArtWorkTestPeer::onTertiaryTab(*screen, 22);
    QTest::qWait(100);
    EXPECT_EQ(shownIds(), (QStringList{"5", "6", "_", "_", "_"}));
}

TEST_F(ArtWorkTest, OpeningAWorkStoresTheReturnAndANewScreenRestoresIt)
{
    writeCatalogue(40);
    Json t = tree();
    QStringList many;
    for (int i = 1; i <= 40; ++i)
        many << QString::number(i);
    // Enough chips to scroll the chip row, chip 21 holding every work.
    Json &chips = t[1]["child"][0]["child"];
    chips[0]["workids"] = toStd(many.join(','));
    // Thirty extra chips with long names make the chip row scroll far enough to hold offset 140.
    for (int i = 0; i < 30; ++i)
        chips.push_back(chip(100 + i, "很长的分类名称", "1"));
    writeTree(t);
    open(4);
    // Forty works make eight whole rows of five, so there is no padding.
    ASSERT_TRUE(waitForItems(40));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->chipRow()->scrollBar()->maximum() > 200; }));
    screen->chipRow()->scrollBar()->setValue(140);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->grid()->maxOffset() > 500; }));
    // The grid is moved to 300 and the chip row to 140, so the saved place can be told apart from
    // the top.
    screen->grid()->jumpTo(300);
    recorder.clicks.clear();

    ArtworkWorkCard *target = card("2");
    ASSERT_NE(target, nullptr);
    // Tapping a work opens the viewer in place of the screen, with the work's id and the details
    // file. It saves the tab, chip, chip-row offset and grid offset in the shared data.
    click(target);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return currentRoute() == "picLook"; }));
    EXPECT_EQ(navigator->currentWidget()->property("id").toLongLong(), 2);
    EXPECT_EQ(navigator->currentWidget()->property("dataFile").toString(), "-6imagesDetails.dat");
    EXPECT_EQ(navigator->routes().size(), 1) << "the viewer replaces the screen";
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen.isNull(); }));
    commonDatas &d = commonDatas::instance();
    EXPECT_EQ(d.menuChooseId(), 41);
    EXPECT_EQ(d.tertiaryChooseId(), "21");
    EXPECT_EQ(d.tertiaryScrollOffset(), 140);
    EXPECT_EQ(d.scrollTop(), 300);
    EXPECT_TRUE(recorder.clicks.contains("查看作品|2|work|作品列表|作品2")) << recorder.clicks.join('\n').toStdString();

    // Back through the viewer: tab, chip, chip row and grid where they were; the saved chip is spent.
    d.changeRouteName(QStringLiteral("artWork"));
    d.changeTypeId(4);
    QWidget *viewer = navigator->currentWidget();
    QTest::mouseClick(viewer->findChild<QWidget *>(QStringLiteral("picLookBack")), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return qobject_cast<ArtWork *>(navigator->currentWidget()) != nullptr; }));
    screen = qobject_cast<ArtWork *>(navigator->currentWidget());
    ASSERT_TRUE(waitForItems(40));
    // The grid and the chip row return to their saved offsets. The saved chip and chip offset are
    // then reset to "all" and 0, so they are used once.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->grid()->offset() == 300; })) << screen->grid()->offset();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->chipRow()->scrollBar()->value() == 140; }));
    EXPECT_EQ(jsonText(screen->selectedTertiaryId()), "21");
    EXPECT_EQ(d.tertiaryChooseId(), "all");
    EXPECT_EQ(d.tertiaryScrollOffset(), 0);

    // A works screen opened anew, as the side panel opens one, starts at its top.
    open(4);
    ASSERT_TRUE(waitForItems(40));
    // Waiting past kRestoreMs shows that no late restore moves a fresh screen from its top.
    QTest::qWait(ArtworkGridPlace::kRestoreMs + 200);
    EXPECT_EQ(screen->grid()->offset(), 0);
}

TEST_F(ArtWorkTest, BackgroundRefreshKeepsThePlaceAndAnEmptyResultKeepsTheGrid)
{
    writeCatalogue(40);
    open(4);
    ASSERT_TRUE(waitForItems(15));
    click(tab("artWorkChip", "人像"));
    ASSERT_TRUE(waitForIds({"2", "3", "_", "_", "_"}));
    click(tab("artWorkChip", "经典"));
    ASSERT_TRUE(waitForItems(15));
    QTest::qWait(100); // the chip's scroll to the top runs once more after the next frame
    // The jump is retried until it holds, since the chip's own scroll to the top may still land
    // after it.
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        screen->grid()->jumpTo(200);
        return screen->grid()->offset() == 200;
    }));
    // The shared choice now names tab 42, but a background refresh keeps the screen's own tab, 41.
    commonDatas::instance().changeMenuChooseId(42);

    // New works: 13 joins chip 21's list; the place stays.
    Json t = tree();
    t[1]["child"][0]["child"][0]["workids"] = "1,2,3,4,5,6,7,8,9,10,11,12,13";
    writeTree(t);
    writeWorks(works(13));
    const qint64 before = screen->dataLoadToken();
    bus().emit(QStringLiteral("worksSave"), "test");
    // Thirteen works still pad to fifteen items, and the load token shows a new load ran.
    ASSERT_TRUE(waitForItems(15));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->dataLoadToken() > before && shownIds().contains("13"); }));
    EXPECT_EQ(jsonText(screen->selectedMenuId()), "41");
    EXPECT_EQ(jsonText(screen->selectedTertiaryId()), "21");
    // The grid offset of 200 survives the refresh.
    EXPECT_EQ(screen->grid()->offset(), 200);

    // A works file caught empty: the grid stays and the refresh says why.
    LogCapture::clearMirror();
    // With the works file empty and no backup, a background refresh keeps the old grid and logs
    // one warning with its counts.
    writeWorks(Json::array());
    QFile::remove(shop + "/-6images.dat.bak");
    bus().emit(QStringLiteral("worksSave"), "test");
    ASSERT_TRUE(TestEnv::waitUntil([] { return !LogCapture::mirrorLinesWith("skip_empty_bg_refresh").isEmpty(); }));
    EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][artwork] skip_empty_bg_refresh workids=29 works=0").size(), 1)
        << LogCapture::mirrorText().toStdString();
    EXPECT_TRUE(shownIds().contains("13"));

    // The same empty works in a foreground load empty the grid.
    auto reading = screen->readFile();
    Q_UNUSED(reading)
    ASSERT_TRUE(waitForItems(0));
}

TEST_F(ArtWorkTest, CoverModeShowsCategoryCardsThatOpenTheLevelThreeScreen)
{
    writeCatalogue(6);
    // Writes a real 30x30 PNG so the category's cover can be decoded.
    TestEnv::writeFile(shop + "/imagedatas/-7_1/logo21.png", [] {
        QImage image(30, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }());
    Json t = tree();
    t[1]["child"][0]["child"][0]["shop_logoname"] = "logo21.png";
    // A category whose cover is named by a path is no category: the file's reader leaves it out.
    t[1]["child"][0]["child"][2]["shop_logoname"] = "../../x.png";
    writeTree(t);
    // Cover mode is saved under type 4 before the screen opens, so the first load uses it.
    ArtWorkLayoutSettings cover = ArtWorkLayoutSettings::defaults();
    cover.tertiaryListMode = ArtWorkLayoutSettings::kCover;
    TestEnv::run(ArtWorkLayoutSettings::save(4, cover));

    open(4);
    // Chip 23 is left out, so two category cards are padded to five items.
    ASSERT_TRUE(waitForItems(5));
    const Json &first = screen->gridItems()[0];
    EXPECT_EQ(first["iscate"], 1);
    EXPECT_EQ(first["parentid"], 41);
    EXPECT_EQ(first["_thumb"], toStd(shop + "/imagedatas/-7_1/logo21.png"));
    // Chip 22 names no logo, so its thumbnail is null.
    EXPECT_TRUE(screen->gridItems()[1]["_thumb"].is_null());
    EXPECT_TRUE(named<ArtworkNavTab>("artWorkChip").isEmpty());
    // Cover mode shows no chip row and hides the compare button.
    EXPECT_EQ(screen->findChild<QWidget *>("headerCompareButton")->isVisibleTo(screen), false);
    ASSERT_EQ(named<ArtworkWorkCard>("artworkCateCard").size(), 2);

    recorder.clicks.clear();
    // Tapping a category opens the level-3 screen with the type, the category and its parent tab.
    // It also sets the route name "artWorkcate" and the parent id in the shared data.
    click(card("22"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return currentRoute() == "artWorkCate"; }));
    EXPECT_EQ(navigator->currentWidget()->property("typeId").toLongLong(), 4);
    EXPECT_EQ(navigator->currentWidget()->property("cateId").toLongLong(), 22);
    EXPECT_EQ(navigator->currentWidget()->property("parentId").toLongLong(), 41);
    EXPECT_EQ(commonDatas::instance().routeName(), "artWorkcate");
    EXPECT_EQ(commonDatas::instance().artWorkCateId(), 41);
    EXPECT_TRUE(recorder.clicks.contains("进入作品分类|22|artwork|作品列表|人像"));
}

TEST_F(ArtWorkTest, TheCoversInViewDecodeEarlyWithTheCopiesTheirCardsDraw)
{
    writeCatalogue(12);
    // The loader's count of copies held is recorded first, so the check below can see that every
    // copy made after opening was taken by a card.
    const int held = ImageLoader::instance().copiesHeld();
    open(4);
    ASSERT_TRUE(waitForItems(15));
    // Every card made, in view or just below it, has its picture.
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        const QList<ArtworkWorkCard *> all = cards();
        return !all.isEmpty() && std::all_of(all.begin(), all.end(), [](ArtworkWorkCard *c) {
            return c && c->cover()->imageView()->state() == ImageView::State::ready
                   && !c->cover()->imageView()->restCopySize().isEmpty();
        });
    }));
    const QRect view = screen->grid()->viewport()->rect();
    QList<ImageView *> inView;
    for (ArtworkWorkCard *c : cards()) {
        if (c && c->geometry().intersects(view))
            inView << c->cover()->imageView();
    }
    ASSERT_FALSE(inView.isEmpty());
    // The covers in view decode as soon as the screen is shown, before their cards exist (unless
    // the files were read before that), each with the copy for its card's box: every copy made
    // was taken by its card, none was made for a box no card has.
    EXPECT_TRUE(TestEnv::waitUntil([&] { return ImageLoader::instance().copiesHeld() == held; }, 3000))
        << ImageLoader::instance().copiesHeld() << " copies left";
    // Each card in view draws a copy sized exactly to its image view.
    for (ImageView *v : inView)
        EXPECT_EQ(v->restCopySize(), v->size());
}

// A screen made and left unshown until its load is done: with a navigator to tell the boxes its
// cards will get, the first covers decode already, for those boxes; without one they wait until
// the screen is shown. Either way one decode a cover.
class ArtWorkLoadedBeforeShownTest : public ArtWorkTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ArtWorkLoadedBeforeShownTest, DecodesItsFirstCoversOnceForTheBoxesItGets)
{
    const bool navigatorKnown = GetParam();
    writeCatalogue(12);
    const int held = ImageLoader::instance().copiesHeld();
    const int decodes = ImageLoader::instance().decodeCount();
    // Clearing the global navigator leaves the screen no way to learn its cards' boxes before it
    // is shown.
    if (!navigatorKnown)
        Navigator::setGlobal(nullptr);
    // Made without a push, so the screen loads while it is not shown.
    screen = new ArtWork(4);
    ASSERT_TRUE(waitForItems(15));
    // With the navigator, covers decode while the screen is still unshown; without it, nothing
    // decodes yet.
    if (navigatorKnown)
        EXPECT_TRUE(TestEnv::waitUntil([&] { return ImageLoader::instance().decodeCount() > decodes; }));
    else
        EXPECT_EQ(ImageLoader::instance().decodeCount(), decodes);
    // The navigator is restored before the push, so the rest of the test has it.
    Navigator::setGlobal(navigator);
    navigator->pushReplacement(QStringLiteral("artWork"), screen);
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        const QList<ArtworkWorkCard *> all = cards();
        return !all.isEmpty() && std::all_of(all.begin(), all.end(), [](ArtworkWorkCard *c) {
            return c && c->cover()->imageView()->state() == ImageView::State::ready;
        });
    }));
    // One decode a cover, and every copy made for a box was taken by the card with that box.
    EXPECT_TRUE(TestEnv::waitUntil([&] { return ImageLoader::instance().copiesHeld() == held; }, 3000))
        << ImageLoader::instance().copiesHeld() << " copies left";
    // Decodes since the start equal the built cards: one per cover, none repeated after showing.
    EXPECT_EQ(ImageLoader::instance().decodeCount() - decodes, int(cards().size()));
    // A card that got no copy made for its box scales its own on a worker; on a loaded machine
    // that may still be under way.
    const QRect view = screen->grid()->viewport()->rect();
    for (ArtworkWorkCard *c : cards()) {
        if (c->geometry().intersects(view)) {
            const ImageView *cover = c->cover()->imageView();
            EXPECT_TRUE(TestEnv::waitUntil([&] { return cover->restCopySize() == cover->size(); }))
                << cover->restCopySize().width() << "x" << cover->restCopySize().height();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(NavigatorKnownOrNot, ArtWorkLoadedBeforeShownTest, ::testing::Bool());

TEST_F(ArtWorkTest, TheRowsOfAScreenLoadedBeforeItWasShownDrawTheScreensBackgroundNotThePreviousScreen)
{
    writeCatalogue(12);
    // The screen underneath in a colour the works screen never draws.
    const QRgb previous = qRgb(255, 0, 0);
    // The screen underneath fills the window with pure red.
    navigator->push(QStringLiteral("under"), WindowShot::filled(previous));
    const QPoint middle = window.rect().center();
    // Waits until the red screen is what the window shows.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return WindowShot::take(window).pixel(middle) == previous; }));

    screen = new ArtWork(4);
    ASSERT_TRUE(waitForItems(15));
    navigator->push(QStringLiteral("artWork"), screen);
    // Once the middle pixel changes, the works screen is on top; processEvents lets pending paints
    // run before the shot.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return WindowShot::take(window).pixel(middle) != previous; }));
    QCoreApplication::processEvents();

    const QImage shot = WindowShot::take(window);
    for (const char *name : {"artWorkTabRow", "artWorkChipRow"}) {
        auto *row = screen->findChild<ArtworkNavRow *>(name);
        ASSERT_TRUE(row && row->isVisible()) << name;
        // Neither nav row may let any red pixel through.
        EXPECT_EQ(WindowShot::count(shot, *row, previous), 0) << name << ": pixels of the screen underneath";
    }
}

// A cover the first sync brings in while the screen is open shows on its card without reopening;
// a cover still missing stays blank.
TEST_F(ArtWorkTest, ACoverDownloadedWhileTheScreenIsOpenShowsOnItsCard)
{
    writeTree(tree());
    writeWorks(works(12));
    // Covers 2 and 3 are not written, so their cards start without a picture.
    for (int i = 4; i <= 12; ++i)
        writeCover(i);
    writeCover(1);
    open(4);
    ASSERT_TRUE(waitForItems(15));
    const auto coverState = [&](const QString &id) {
        ArtworkWorkCard *c = card(id);
        return c ? c->cover()->imageView()->state() : ImageView::State::empty;
    };
    ASSERT_TRUE(TestEnv::waitUntil([&] { return coverState("1") == ImageView::State::ready; }));
    // A fixed 300 ms pause, since the condition never holds, gives cover 2 time to show if
    // anything loaded it.
    TestEnv::waitUntil([] { return false; }, 300);
    ASSERT_NE(coverState("2"), ImageView::State::ready);

    writeCover(2);
    const QString path = shop + QStringLiteral("/imagedatas/2/1000_2_cover.jpg");
    // A success event naming cover 2's path tells the screen that the file now exists.
    bus().emit(QStringLiteral("downloadProgress"),
               Json{{"path", toStd(path)}, {"dir", "2"}, {"name", "1000_2_cover.jpg"}, {"url", "http://127.0.0.1:9/2.jpg"},
                    {"received", 1}, {"total", 1}, {"progress", 100}, {"status", "success"}});
    EXPECT_TRUE(TestEnv::waitUntil([&] { return coverState("2") == ImageView::State::ready; }, 3000));
    // Cover 3 is still not written and stays blank, while cover 1 keeps its picture.
    EXPECT_NE(coverState("3"), ImageView::State::ready);
    EXPECT_EQ(coverState("1"), ImageView::State::ready);
}

TEST_F(ArtWorkTest, CompareSelectsUpToThreeAndACoverLayoutLeavesIt)
{
    writeCatalogue(12);
    open(4);
    ASSERT_TRUE(waitForItems(15));
    QWidget *compareButton = screen->findChild<QWidget *>("headerCompareButton");
    ASSERT_TRUE(compareButton && compareButton->isVisibleTo(screen));
    // The compare button is shown in the default layout and turns on compare mode with its bar.
    click(compareButton);
    ASSERT_TRUE(screen->compare()->compareMode());
    auto *bar = screen->findChild<ArtworkCompareSelectBar *>("artWorkCompareBar");
    ASSERT_TRUE(bar->isVisibleTo(screen));
    for (const char *id : {"1", "2", "3"})
        click(card(id));
    EXPECT_EQ(bar->count(), 3);
    EXPECT_EQ(currentRoute(), "artWork") << "in compare mode a tap selects";
    // A fourth pick is refused with the limit notice, and the selection stays at three.
    click(card("4"));
    EXPECT_EQ(screen->compare()->compareNotice(), ArtworkCompareListMixin::kNoticeLimit);
    EXPECT_EQ(screen->compare()->compareSession().count(), 3);

    QPushButton *start = nullptr;
    // The start button is found by its label.
    for (QPushButton *b : bar->findChildren<QPushButton *>()) {
        if (b->text() == "开始对比")
            start = b;
    }
    click(start);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return currentRoute() == ArtworkComparePage::kRouteName; }));
    // Popping the compare page returns to the same works screen.
    navigator->pop();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return currentRoute() == "artWork"; }));

    // A cover layout leaves compare and drops the button.
    ArtWorkLayoutSettings cover = screen->layout();
    cover.tertiaryListMode = ArtWorkLayoutSettings::kCover;
    // Applying a cover layout directly leaves compare mode, empties the selection and hides the
    // bar and the button.
    ArtWorkTestPeer::applyLayoutSettings(*screen, cover);
    EXPECT_FALSE(screen->compare()->compareMode());
    EXPECT_EQ(screen->compare()->compareSession().count(), 0);
    EXPECT_FALSE(bar->isVisibleTo(screen));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !screen->findChild<QWidget *>("headerCompareButton")->isVisibleTo(screen); }));
}

TEST_F(ArtWorkTest, LayoutConfirmReloadsAndEvictsThumbnailsOnlyForColumnsOrMode)
{
    writeCatalogue(12);
    open(4);
    ASSERT_TRUE(waitForItems(15));
    // Waits until every built card's cover is in the image cache, so an eviction can be seen.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->thumbProviders().size() > 0; }));
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        for (ArtworkWorkCard *c : cards())
            if (!c || !c->coverSource() || !ImageCache::instance().contains(c->coverSource()->key()))
                return false;
        return true;
    }));
    const QString oneKey = cards().first()->coverSource()->key();

    // Title size only: nothing evicted.
    ArtWorkTestPeer::changeZuopin(*screen);
    // changeZuopin opens the layout popup.
    ASSERT_NE(screen->layoutPopup(), nullptr);
    // Replaces a field's text by typing into it, as a user would.
    auto type = [&](const char *name, const QString &text) {
        auto *edit = screen->layoutPopup()->findChild<QLineEdit *>(name);
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, text);
    };
    type("artDialogTitleFontSize", "15");
    click(screen->layoutPopup()->findChild<QPushButton *>("artDialogConfirm"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->layout().titleFontSize == 15 && !screen->layoutPopupOpen(); }));
    // A title size change keeps the cached thumbnails.
    EXPECT_TRUE(ImageCache::instance().contains(oneKey));

    // 5 → 3 columns: the thumbnails go and the grid comes back in threes.
    ArtWorkTestPeer::changeZuopin(*screen);
    type("artDialogColumns", "3");
    click(screen->layoutPopup()->findChild<QPushButton *>("artDialogConfirm"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->layout().columns == 3; }));
    // A column change evicts the thumbnails.
    EXPECT_FALSE(ImageCache::instance().contains(oneKey));
    // Twelve works in rows of three need no padding, and chip 21 stays selected.
    ASSERT_TRUE(waitForItems(12));
    EXPECT_EQ(screen->grid()->columns(), 3);
    EXPECT_EQ(jsonText(screen->selectedTertiaryId()), "21");
}

TEST_F(ArtWorkTest, BrokenFilesLeaveTheScreenStandingAndAClosedScreenDropsItsResults)
{
    // Missing, empty and non-list files give an empty screen. In the last case the non-map entries
    // are skipped and type 4 is found with tab 42. Works 5 and 6 come from the list even though
    // work 6 has only an id, and three nulls pad them to five.
    const struct
    {
        const char *name;
        QByteArray tree;
        QByteArray works;
        int items;
    } cases[] = {
        {"missing", {}, {}, 0},
        {"empty", "", "", 0},
        {"not lists", R"({"id":4})", R"({"a":1})", 0},
        {"non-map entries", R"([1,"x",null,{"id":4,"name":"婚纱","child":[7,{"id":42,"workids":"5,6","child":""}]}])",
         R"([3,{"id":5,"name":"5_cover.jpg","title":"五"},{"id":6}])", 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are removed first, so each case sees only its own.
        QFile::remove(shop + "/-5images.dat");
        QFile::remove(shop + "/-6images.dat");
        if (!c.tree.isNull())
            TestEnv::writeFile(shop + "/-5images.dat", c.tree);
        if (!c.works.isNull())
            TestEnv::writeFile(shop + "/-6images.dat", c.works);
        open(4);
        // Waits for the loads to end; a short pause then lets any late result land.
        ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->loadsInFlight() == 0; }));
        QTest::qWait(50);
        EXPECT_EQ(int(screen->gridItems().size()), c.items) << shownIds().join(',').toStdString();
    }

    // Events and finishing workers of a screen that is gone touch nothing.
    writeCatalogue(12);
    open(4);
    // Replacing the route destroys the screen.
    navigator->pushReplacement(QStringLiteral("home"), new QWidget);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen.isNull(); }));
    // Events after that must find no screen to touch, and the listener count shows it unsubscribed
    // from worksSave.
    bus().emit(QStringLiteral("worksSave"), "test");
    bus().emit(QStringLiteral("catelogoUpdated"));
    bus().emit(QStringLiteral("catelogoImageRefreshed"), "a.jpg");
    QTest::qWait(300);
    EXPECT_EQ(bus().listenerCount(QStringLiteral("worksSave")), 0u);
}
