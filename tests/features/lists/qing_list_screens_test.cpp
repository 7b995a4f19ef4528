// The local list screens as a salesperson meets them, offscreen by object name against the
// stand-in: the lists with their covers and counts, delete and remove, the viewer, the damaged
// and missing files, the layout kept with titles on, and the ways in and back.
#include "commons/net/dio_client.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/app_toast_bubble.h"
#include "commons/ui/image_cache.h"
#include "commons/ui/navigator.h"
#include "commons/ui/toast_overlay.h"
#include "provider/common_datas.h"
#include "features/works/art_dialog.h"
#include "features/works/art_work_layout_settings.h"
#include "features/works/artwork_grid_cover.h"
#include "features/compare/artwork_compare_list_mixin.h"
#include "features/compare/artwork_compare_cover.h"
#include "features/compare/artwork_compare_page.h"
#include "features/compare/artwork_compare_select_badge.h"
#include "features/compare/artwork_compare_square_cover.h"
#include "widgets/pic_look_chrome_icon_button.h"
#include "features/lists/local_list_store.h"
#include "features/home/right_bar.h"
#include "features/lists/qing_dan.h"
#include "features/lists/qing_detail.h"
#include "features/lists/qing_empty_cover.h"
#include "features/lists/qing_list_action_button.h"
#include "features/lists/qing_list_card_frame.h"
#include "features/lists/qing_list_code_overlay.h"
#include "features/lists/qing_list_grid.h"
#include "features/lists/qing_list_screen_test_peer.h"
#include "commons/ui/screen_targets.h"
#include "support/damaged_data_file.h"
#include "support/log_capture.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/toast_watch.h"
#include "features/talk/talk_event_target.h"
#include "features/talk/talk_events.h"
#include "widgets/guarded_navigation.h"
#include "widgets/header.h"
#include "widgets/header_title_block.h"
#include "widgets/image_view.h"
#include "features/viewer/pic_look.h"

#include <QRegularExpression>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTest>

namespace {

// Records each trackClick call as "action|targetId|targetType|pageName|targetName"; the payload is
// ignored and a missing page name becomes empty text.
class ClickRecorder final : public TalkEventTarget
{
public:
    void trackClick(const QString &action, const Json &, const std::optional<QString> &pageName, const QString &targetId,
                    const QString &targetName, const QString &targetType) override
    {
        clicks << QStringList{action, targetId, targetType, pageName.value_or(QString()), targetName}.join('|');
    }
    QStringList clicks;
};

// An index record whose "name" is the id plus "_c.jpg", with the other name fields empty. A cover
// file for it exists only if writeCover was also called with that id: for id "1", at
// imagedatas/1/1000_1_c.jpg.
Json work(const std::string &id, const std::string &title)
{
    return Json{{"id", id}, {"title", title}, {"name", id + "_c.jpg"}, {"nameF", ""}, {"nameH", ""}, {"nameS", ""}};
}

// One record in the lists file's shape. details goes in as given, so a test can store something
// that is not an array; collectId defaults to empty text.
Json list(const std::string &id, const std::string &name, Json details, Json collectId = "")
{
    return Json{{"id", id}, {"name", name}, {"collectId", collectId}, {"details", std::move(details)}};
}

class QingListScreensTest : public StandinFixture
{
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        // Requests from the screens go to the fixture's server at baseUrl().
        DioClient::setServerUrlForTests(baseUrl());
        // GuardedNavigation reads this clock instead of the real one, so a test sets the time
        // between two taps exactly through clockMs.
        GuardedNavigation::setClockForTests([this] { return clockMs; });
        // This shop key is what a share sends as "shopid".
        SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("10086"));
        SharedHelper::setString(QStringLiteral("fonttype"), QStringLiteral("1"));
        // The same setting the local list dialogs use for their local list mode.
        SharedHelper::setString(QStringLiteral("qingdantype"), QStringLiteral("0"));
        SharedHelper::setString(QStringLiteral("session_token"), QStringLiteral("sess-1"));
        shop = TestEnv::run(resolveShopDataDirectory());
        // Each test starts with no lists file, no backup and no works index in the shop's
        // directory.
        for (const char *name : {"-collect.dat", "-collect.dat.bak", "-6images.dat"})
            QFile::remove(shop + "/" + name);
        window.resize(1440, 900);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        // Screens navigate through the global navigator; TearDown clears it.
        Navigator::setGlobal(navigator);
        window.show();
        TalkEvents::bind(&recorder);
        // commonDatas is a singleton that outlives each test, so the list context the journeys
        // check is reset to its neutral values here.
        commonDatas &d = commonDatas::instance();
        d.changeIsQinDetail(false);
        d.changeIsQindan(false);
        d.changeQingdanZuopinId(-1);
        d.changeQindanid(QString());
        d.changeQindanName(QString());
        d.changeartWorkcate(false);
    }
    void TearDown() override
    {
        // Unbound before the recorder is destroyed along with the fixture.
        TalkEvents::unbind(&recorder);
        Navigator::setGlobal(nullptr);
        GuardedNavigation::setClockForTests({});
    }

    void writeLists(const Json &lists) { TestEnv::writeFile(shop + "/-collect.dat", dumpJson(lists).toUtf8()); }
    void writeIndex(const Json &works) { TestEnv::writeFile(shop + "/-6images.dat", dumpJson(works).toUtf8()); }
    void writeCover(const QString &id)
    {
        QImage image(40, 64, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = shop + QStringLiteral("/imagedatas/%1/1000_%1_c.jpg").arg(id);
        QDir().mkpath(QFileInfo(path).path());
        // An ASSERT in a void helper only returns from the helper; the calling test goes on.
        ASSERT_TRUE(image.save(path, "JPG"));
    }
    QByteArray listsFile() const { return TestEnv::readFile(shop + "/-collect.dat"); }

    // Replaces the whole stack with a new screen and waits up to 15 s for its first load. The
    // screen is returned even if the wait fails; the EXPECT records that failure.
    template<typename Screen, typename... Args>
    Screen *open(const QString &route, Args &&...args)
    {
        auto *screen = new Screen(std::forward<Args>(args)...);
        navigator->pushAndRemoveAll(route, screen);
        EXPECT_TRUE(TestEnv::waitUntil([&] { return screen->loadsDone() >= 1; }, 15000));
        return screen;
    }
    template<typename Screen>
    Screen *current() const
    {
        return qobject_cast<Screen *>(navigator->currentWidget());
    }
    // Waits until the current screen is a Screen that has loaded.
    template<typename Screen>
    Screen *waitFor()
    {
        // Both the type and at least one finished load are required; a screen that is shown but
        // still loading does not count.
        Screen *screen = nullptr;
        EXPECT_TRUE(TestEnv::waitUntil([&] {
            screen = current<Screen>();
            return screen && screen->loadsDone() >= 1;
        }, 15000));
        return screen;
    }
    // Only built widgets that are QingListCardFrame count, so the filler items a grid is padded
    // with are not included: 8 items can show as 4 cards.
    static QList<QingListCardFrame *> cards(QingListScreen *screen)
    {
        QList<QingListCardFrame *> out;
        for (QWidget *widget : screen->grid()->builtCards()) {
            if (auto *card = qobject_cast<QingListCardFrame *>(widget))
                out << card;
        }
        return out;
    }
    static QStringList titles(QingListScreen *screen)
    {
        QStringList out;
        for (QingListCardFrame *card : cards(screen))
            out << card->title();
        return out;
    }
    static void tap(QWidget *widget)
    {
        ASSERT_TRUE(widget);
        // Clicks at the horizontal middle, 4 px above the bottom edge, not at the widget's centre.
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() - 4));
    }
    void back(QingListScreen *screen)
    {
        // Moves the clock 1000 ms ahead first, so the guard never takes this back as a repeat of
        // the previous one.
        clockMs += 1000;
        QTest::mouseClick(screen->header()->findChild<PicLookChromeIconButton *>(QStringLiteral("headerBackButton")),
                          Qt::LeftButton);
    }
    QStringList toasts() const
    {
        QStringList texts;
        // Messages of the toast bubbles that are in the window's overlay at the moment of the
        // call.
        for (AppToastBubble *bubble : ToastOverlay::forWindow(const_cast<QWidget *>(&window))->bubbles())
            texts << bubble->message();
        return texts;
    }

    // Test time in ms, moved only by the tests.
    qint64 clockMs = 100000;
    QString shop;
    QWidget window;
    // Guarded, because the navigator is a child of the window and may be gone before the fixture's
    // other members are.
    QPointer<Navigator> navigator;
    ClickRecorder recorder;
};

} // namespace

TEST_F(QingListScreensTest, ListsShowWithCoversCountsAndTheLayoutKeptWithTitles)
{
    // A layout stored with titles off is stored again with them on.
    ArtWorkLayoutSettings stored = ArtWorkLayoutSettings::defaults();
    stored.showTitle = false;
    stored.columns = 4;
    // Saved under the same key -100 that the reload below reads back.
    TestEnv::run(ArtWorkLayoutSettings::save(-100, stored));

    writeIndex(Json::array({work("1", "一"), work("2", "二"), work("../x", "逃")}));
    writeCover("1");
    writeCover("2");
    // What "../x" would reach if it were joined unchecked: a file outside the works folder.
    TestEnv::writeFile(shop + "/x/1000_../x_c.jpg", "not an image");
    // Five elements: list "3" with an HTML-like name and details "99", 2 and "1"; a stray 7; an
    // empty list; a list holding only "../x"; and a list whose details are text.
    writeLists(Json::array({list("3", "<b>周末</b>", Json::array({"99", 2, "1"})), 7, list("2", "空", Json::array()),
                            list("1", "逃逸", Json::array({"../x"})), list("0", "坏", "not a list")}));

    QingDan *screen = open<QingDan>("qingDan");
    // The columns are kept as stored, while titles come back on.
    EXPECT_TRUE(screen->layout().showTitle);
    EXPECT_EQ(screen->layout().columns, 4);
    const ArtWorkLayoutSettings reloaded = TestEnv::run(ArtWorkLayoutSettings::load(-100));
    EXPECT_TRUE(reloaded.showTitle) << "saved with titles on";

    EXPECT_EQ(screen->items().size(), 8u) << "five elements padded to two rows of four";
    // Each count is the number of details entries: 3, 0, 1, and 0 for the text details. The stray
    // 7 gets no card, and the name is shown as text, tags included.
    EXPECT_EQ(titles(screen), (QStringList{"<b>周末</b>(3)", "空(0)", "逃逸(1)", "坏(0)"}));
    const QList<QingListCardFrame *> shown = cards(screen);
    ASSERT_EQ(shown.size(), 4);
    // The cover work is the first entry the index holds: "99" is missing from the index and 2
    // comes next, so zuopinId is the text "2".
    EXPECT_TRUE(qobject_cast<ArtworkGridCover *>(shown[0]->cover())) << "the first work the index holds: 2";
    EXPECT_EQ(screen->items()[0]["zuopinId"], "2");
    for (int i : {1, 2, 3})
        EXPECT_TRUE(qobject_cast<QingEmptyCover *>(shown[i]->cover())) << i;
    EXPECT_TRUE(screen->items()[2]["_thumb"].is_null()) << "\"../x\" never reaches a path";
    // A card whose list has works offers the share button.
    EXPECT_FALSE(shown[0]->findChildren<QingListActionButton *>(QStringLiteral("qingListQrcode")).isEmpty());
}

// A works index that cannot be used, with no backup to stand in, stops a load: the lists and a
// list's works keep the covers and titles they showed (nothing, on a screen just opened).
TEST_F(QingListScreensTest, AWorksIndexThatTurnsUnusableLeavesTheScreensAsTheyWere)
{
    const QString index = shop + "/-6images.dat";
    const Json works = Json::array({work("1", "一"), work("2", "二")});
    const QByteArray good = dumpJson(works).toUtf8();
    writeCover("1");
    writeCover("2");
    writeLists(Json::array({list("1", "甲", Json::array({"1", "2"})), list("2", "乙", Json::array({"2"}))}));
    // Applying the screen's current layout again starts a load; this waits until loadsDone has
    // increased, or 15 s.
    const auto reloaded = [](QingListScreen *screen) {
        const int before = screen->loadsDone();
        QingListScreenTestPeer::applyLayoutSettings(*screen, screen->layout());
        return TestEnv::waitUntil([&] { return screen->loadsDone() > before; }, 15000);
    };
    for (const DamagedDataFile::Case &c : DamagedDataFile::cases()) {
        // An emptied index holds no works, and a list of numbers no work records: both are data.
        if (c.kind == DamagedDataFile::Kind::empty || c.kind == DamagedDataFile::Kind::aListOfNumbers)
            continue;
        SCOPED_TRACE(c.what);
        // The good index is written back before every case, so each case damages a file that the
        // screens had read successfully.
        QFile::remove(index);
        writeIndex(works);
        QingDan *lists = open<QingDan>("qingDan");
        const Json shownLists = lists->items();
        // The first list's cover is work "1" from the good index.
        ASSERT_EQ(shownLists[0]["zuopinId"], "1");
        DamagedDataFile::apply(c, index, good);
        ASSERT_TRUE(reloaded(lists));
        // The items and the cover card stay as they were before the damage.
        EXPECT_EQ(lists->items(), shownLists);
        EXPECT_TRUE(qobject_cast<ArtworkGridCover *>(cards(lists)[0]->cover()));

        QFile::remove(index);
        writeIndex(works);
        QingDetail *detail = open<QingDetail>("qingDetail", QStringLiteral("甲"), QStringLiteral("1"));
        ASSERT_EQ(titles(detail), (QStringList{"一", "二"}));
        DamagedDataFile::apply(c, index, good);
        ASSERT_TRUE(reloaded(detail));
        // A list's works keep the titles they already showed.
        EXPECT_EQ(titles(detail), (QStringList{"一", "二"}));

        QingDan *fresh = open<QingDan>("qingDan");
        // A list screen opened on the damaged index shows no cards at all.
        EXPECT_TRUE(titles(fresh).isEmpty());
    }
    QFile::remove(index);
}

TEST_F(QingListScreensTest, DeleteRemovesTheCardAndADamagedFileIsNeverWrittenOver)
{
    writeLists(Json::array({list("2", "乙", Json::array()), list("1", "甲", Json::array())}));
    QingDan *screen = open<QingDan>("qingDan");
    ASSERT_EQ(titles(screen), (QStringList{"乙(0)", "甲(0)"}));
    // The first card is list "2", the newest in the file.
    tap(cards(screen)[0]->findChild<QingListActionButton *>(QStringLiteral("qingListDelete")));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return titles(screen) == QStringList{"甲(0)"}; }));
    // The file is rewritten with only list "1", byte for byte.
    EXPECT_EQ(listsFile(), QByteArray(R"([{"id":"1","name":"甲","collectId":"","details":[]}])"));

    // The file turns into text that is no JSON array: the screen says so and changes nothing.
    TestEnv::writeFile(shop + "/-collect.dat", "[oops");
    const int before = screen->loadsDone();
    tap(cards(screen)[0]->findChild<QingListActionButton *>(QStringLiteral("qingListDelete")));
    // The toast carries the store's damaged-file message.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return toasts().contains(LocalListStore::kDamagedMessage); }));
    EXPECT_EQ(listsFile(), QByteArray("[oops"));
    // A refused delete starts no load, so the card that was shown stays.
    EXPECT_EQ(screen->loadsDone(), before) << "no reload after a refused delete";
    EXPECT_EQ(titles(screen), QStringList{"甲(0)"});

    // A damaged file opened afresh: an empty grid and the same message.
    QingDan *fresh = open<QingDan>("qingDan");
    EXPECT_TRUE(titles(fresh).isEmpty());
    // Opening does not write the damaged file either.
    EXPECT_EQ(listsFile(), QByteArray("[oops"));
}

// A damaged "-collect.dat" may hold lists no screen can use: a list whose id is path-like or of
// megabytes is left out, and a name of megabytes shows cut as titles are. Nothing of it is lost:
// the file stays as it was, and a change to another list keeps them whole.
TEST_F(QingListScreensTest, ListsWithUnusableIdsOrHugeNamesOpenWithoutThemAndStayInTheFile)
{
    // 2 MiB each: one as an id, one as a name.
    const std::string hugeId(2 * 1024 * 1024, '7');
    const std::string hugeName(2 * 1024 * 1024, 'n');
    writeLists(Json::array({list(hugeId, "巨号", Json::array()), list("../x", "逃逸", Json::array()),
                            list("3", hugeName, Json::array({"1"})), list("2", "乙", Json::array()),
                            list("1", "甲", Json::array())}));
    // The exact bytes before any screen reads them, for the comparisons below.
    const QByteArray written = listsFile();

    QingDan *screen = open<QingDan>("qingDan");
    // Cut titles keep the first 500 characters and end with "…".
    const QString cutName = QString(500, QLatin1Char('n')) + QStringLiteral("…");
    // Both unusable ids are left out, and the huge name is shown cut; "(1)" is its single work.
    EXPECT_EQ(titles(screen), (QStringList{cutName + "(1)", "乙(0)", "甲(0)"}));
    // One skip line for each unusable id.
    EXPECT_EQ(LogCapture::mirrorLinesWith("collect_list_skipped").size(), 2);
    EXPECT_EQ(listsFile(), written);

    // cards[1] is list "2" ("乙"), since the two unusable lists have no cards.
    tap(cards(screen)[1]->findChild<QingListActionButton *>(QStringLiteral("qingListDelete")));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return titles(screen) == QStringList{cutName + "(1)", "甲(0)"}; }));
    const std::optional<Json> kept = parseJson(listsFile());
    // 5 records − 1 deleted = 4, with the unusable ones kept in place and the long name stored
    // whole.
    ASSERT_TRUE(kept && kept->size() == 4);
    EXPECT_EQ((*kept)[0]["id"], hugeId);
    EXPECT_EQ((*kept)[1]["id"], "../x");
    EXPECT_EQ((*kept)[2]["name"], hugeName);

    tap(cards(screen)[0]);
    QingDetail *detail = waitFor<QingDetail>();
    ASSERT_TRUE(detail);
    // The detail screen receives the cut name, not the stored one.
    EXPECT_EQ(detail->name(), cutName);
}

TEST_F(QingListScreensTest, DetailShowsRemovesAndOpensTheViewer)
{
    writeIndex(Json::array({work("1", " 一号 "), work("2", "二号"), work("../x", "逃")}));
    writeCover("1");
    writeCover("2");
    TestEnv::writeFile(shop + "/x/1000_../x_c.jpg", "not an image");
    // The details hold the number 1, "2", "1" again, "77" (not in the index), an object, and
    // "../x" (in the index under "逃").
    writeLists(Json::array({list("5", "周末", Json::array({1, "2", "1", "77", Json::object(), "../x"}))}));
    commonDatas::instance().changeQindanid(QStringLiteral("5"));
    // The list context is set before the screen opens, so the check below sees it cleared.
    QingDetail *screen = open<QingDetail>("qingDetail", QStringLiteral("周末"), QStringLiteral("5"));
    EXPECT_EQ(screen->header()->titleBlock()->title(), "周末 清单");
    EXPECT_EQ(screen->header()->titleBlock()->englishTitle(), "WORKS LIST");
    EXPECT_EQ(titles(screen), (QStringList{" 一号 ", "二号", " 一号 ", "逃"})) << "77 is not in the index; the object is skipped";
    EXPECT_TRUE(qobject_cast<QingEmptyCover *>(cards(screen)[3]->cover())) << "\"../x\" never reaches a path";
    ASSERT_TRUE(TestEnv::waitUntil([] { return commonDatas::instance().qingdanid().isEmpty(); }))
        << "the list context is cleared after the first frame";

    // Removing work 1 takes both of its entries, whatever their type.
    tap(cards(screen)[0]->findChild<QingListActionButton *>(QStringLiteral("qingListDelete")));
    // Work 1 stored as a number and as text goes in one tap; the "../x" card stays.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return titles(screen) == QStringList{"二号", "逃"}; }));
    // "77" and the object are kept in the file even though they have no card.
    EXPECT_EQ(listsFile(), QByteArray(R"([{"id":"5","name":"周末","collectId":"","details":["2","77",{},"../x"]}])"));

    // Compare mode hides the delete buttons and shows badges; a chosen work and the page's
    // candidates keep the cover their cards show.
    screen->compare()->toggleCompareMode();
    // Compare mode has started once the first card carries a select badge.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !cards(screen).isEmpty() && cards(screen)[0]->findChild<ArtworkCompareSelectBadge *>(); }));
    EXPECT_FALSE(cards(screen)[0]->findChild<QingListActionButton *>());
    tap(cards(screen)[0]);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->compare()->compareSession().count() == 1; }));
    // The chosen work's cover resolves to the same file its card showed: work 2's cover in the
    // shop's image folder.
    const std::optional<ImageSource> chosen = artworkCompareCoverSource(screen->compare()->compareSession().selected()[0].coverPath);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->location(), shop + "/imagedatas/2/1000_2_c.jpg");
    screen->compare()->exitCompareMode();
    // Waits until the delete buttons are back on the cards.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !cards(screen).isEmpty() && cards(screen)[0]->findChild<QingListActionButton *>(); }));

    // A card opens the viewer on the work, with the list context for its way back.
    tap(cards(screen)[0]);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentWidget()->objectName() == "PicLook"; }));
    EXPECT_EQ(navigator->currentWidget()->property("id").toString(), "2");
    // The viewer opens on work 2 with the details data file.
    EXPECT_EQ(navigator->currentWidget()->property("dataFile").toString(), "-6imagesDetails.dat");
    // One recorded click: action, work id 2, type work, the page name, the work's title.
    EXPECT_EQ(recorder.clicks.last(), "查看作品|2|work|清单详情|二号");
    EXPECT_EQ(commonDatas::instance().qingdanid(), "5");
    EXPECT_EQ(commonDatas::instance().qingdanName(), "周末");
}

TEST_F(QingListScreensTest, ACompareStartedFromTheDetailsShowsTheCardsCovers)
{
    writeIndex(Json::array({work("1", "一号"), work("2", "二号")}));
    writeCover("1");
    writeCover("2");
    writeLists(Json::array({list("5", "周末", Json::array({"1", "2"}))}));
    QingDetail *screen = open<QingDetail>("qingDetail", QStringLiteral("周末"), QStringLiteral("5"));
    screen->compare()->toggleCompareMode();
    // Both cards are in compare mode once the second one carries a badge.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return cards(screen).size() == 2 && cards(screen)[1]->findChild<ArtworkCompareSelectBadge *>(); }));
    tap(cards(screen)[0]);
    tap(cards(screen)[1]);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->compare()->compareSession().count() == 2; }));
    tap(screen->findChild<QWidget *>(QStringLiteral("compareSelectStart")));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentWidget()->objectName() == ArtworkComparePage::kRouteName; }));
    // Strip slots are found by their object name prefix; one for each of the 2 chosen works.
    const QList<QWidget *> stripSlots = navigator->currentWidget()->findChildren<QWidget *>(QRegularExpression("^stripSlot_"));
    ASSERT_EQ(stripSlots.size(), 2);
    for (const QWidget *slot : stripSlots) {
        const auto *cover = slot->findChild<ArtworkCompareSquareCover *>();
        ASSERT_TRUE(cover);
        // Each slot shows the card's cover image, not an empty square.
        EXPECT_TRUE(cover->showsImage()) << slot->objectName().toStdString() << ": no grey square";
    }
}

TEST_F(QingListScreensTest, JourneysThroughTheTopBar)
{
    writeIndex(Json::array({work("1", "一号")}));
    writeLists(Json::array({list("5", "周末", Json::array({"1"}))}));
    commonDatas &d = commonDatas::instance();

    // 2: lists, a card, details; back to the lists, then two quick backs make one step home.
    QingDan *lists = open<QingDan>("qingDan");
    // Opening the lists sets isZuopin in the shared context.
    EXPECT_TRUE(d.isZuopin());
    tap(cards(lists)[0]);
    QingDetail *detail = waitFor<QingDetail>();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->name(), "周末");
    EXPECT_EQ(detail->listId(), "5");
    // The detail screen sets isQinDetail, and going back to the lists clears it.
    EXPECT_TRUE(d.isQinDetail());
    back(detail);
    lists = waitFor<QingDan>();
    ASSERT_TRUE(lists);
    EXPECT_FALSE(d.isQinDetail());

    // 4 and 5: the lists reached from a catalogue work's viewer lead back to that viewer,
    // also after a visit to a list's details.
    d.changeIsQindan(true);
    // The context as a catalogue work's viewer leaves it: on the way to the lists from the viewer
    // of work 1.
    d.changeQingdanZuopinId(1);
    tap(cards(lists)[0]);
    detail = waitFor<QingDetail>();
    ASSERT_TRUE(detail);
    back(detail);
    lists = waitFor<QingDan>();
    ASSERT_TRUE(lists);
    // Going back from the details keeps the way back to the viewer.
    EXPECT_TRUE(d.isQingdan());
    back(lists);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentWidget()->objectName() == "PicLook"; }));
    // The viewer reopens on work 1, the id taken from the context.
    EXPECT_EQ(navigator->currentWidget()->property("id").toString(), "1");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !d.isQingdan(); })) << "the viewer resets the context";

    // 1: from the lists, back goes home; a second back within 700 ms does nothing more.
    lists = open<QingDan>("qingDan");
    LogCapture::clearMirror();
    // 1000 ms after any earlier back, so this first tap counts.
    clockMs += 1000;
    auto *button = lists->header()->findChild<PicLookChromeIconButton *>(QStringLiteral("headerBackButton"));
    QTest::mouseClick(button, Qt::LeftButton);
    // The second tap comes 300 ms later, inside the 700 ms window.
    clockMs += 300;
    // The first tap may already have destroyed the screen and its button, so the second click is
    // sent only if the button still exists.
    if (QPointer<PicLookChromeIconButton> again(button); again)
        QTest::mouseClick(again, Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentWidget()->objectName() == "Home"; }, 15000));
    // Only one navigation to Home is started for the two taps.
    EXPECT_EQ(LogCapture::mirrorLinesWith("nav_start action=pop_or_replace:Home route=qingDan").size(), 1);
}

TEST_F(QingListScreensTest, TheFunctionPanelOffersNoSettings)
{
    writeLists(Json::array({list("5", "周末", Json::array())}));
    // Opens the header's function panel and checks that it has a logout entry but no settings
    // entry.
    const auto openPanel = [](QingListScreen *screen) {
        QTest::mouseClick(screen->header()->findChild<PicLookChromeIconButton *>(QStringLiteral("headerMenuButton")),
                          Qt::LeftButton);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->findChild<RightBar *>() != nullptr; }));
        EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("rightBarSettings")), nullptr) << screen->objectName().toStdString();
        EXPECT_NE(screen->findChild<QWidget *>(QStringLiteral("rightBarLogout")), nullptr);
    };
    openPanel(open<QingDan>("qingDan"));
    // The detail screen's panel is checked the same way as the lists screen's.
    openPanel(open<QingDetail>("qingDetail", QStringLiteral("周末"), QStringLiteral("5")));
}

TEST_F(QingListScreensTest, LayoutPopupRegroupsAndTitlesFollowTheFontPreference)
{
    SharedHelper::setString(QStringLiteral("fonttype"), QStringLiteral("0"));
    TestEnv::run(ArtWorkLayoutSettings::save(-100, ArtWorkLayoutSettings::defaults()));
    Json lists = Json::array();
    for (int i = 0; i < 7; ++i)
        lists.push_back(list(std::to_string(i), "L" + std::to_string(i), Json::array()));
    writeLists(lists);
    QingDan *screen = open<QingDan>("qingDan");
    // With fonttype "0" the card titles use this family; with "1", below, they do not.
    EXPECT_EQ(QingListScreenTestPeer::cardTitleFont(*screen).family(), "AlimamaFangYuanTiVF");
    // Seven lists are padded to 10 items under the default layout.
    EXPECT_EQ(screen->items().size(), 10u);

    auto *layoutButton = screen->header()->findChild<PicLookChromeIconButton *>(QStringLiteral("headerLayoutButton"));
    ASSERT_TRUE(layoutButton && layoutButton->isVisible());
    // The layout button opens the popup, and a second tap closes it.
    QTest::mouseClick(layoutButton, Qt::LeftButton);
    EXPECT_TRUE(screen->layoutPopupShown() && screen->layoutPopup());
    QTest::mouseClick(layoutButton, Qt::LeftButton);
    EXPECT_FALSE(screen->layoutPopupShown());

    ArtWorkLayoutSettings three = ArtWorkLayoutSettings::defaults();
    three.columns = 3;
    three.showTitle = false;
    const int before = screen->loadsDone();
    // The layout is applied directly through the peer, without the popup.
    QingListScreenTestPeer::applyLayoutSettings(*screen, three);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->loadsDone() > before; }));
    EXPECT_EQ(screen->grid()->columns(), 3);
    // Seven lists in 3 columns fill 3 rows: 9 items.
    EXPECT_EQ(screen->items().size(), 9u);
    // showTitle false is asked for, but titles stay on.
    EXPECT_TRUE(screen->layout().showTitle) << "titles stay on";

    SharedHelper::setString(QStringLiteral("fonttype"), QStringLiteral("1"));
    QingDan *plain = open<QingDan>("qingDan");
    EXPECT_NE(QingListScreenTestPeer::cardTitleFont(*plain).family(), "AlimamaFangYuanTiVF");
}

TEST_F(QingListScreensTest, AFailedSaveSaysSoAndShowsTheFilesLists)
{
    writeIndex(Json::array({work("1", "一号"), work("2", "二号")}));
    writeLists(Json::array({list("5", "周末", Json::array({"1", "2"}))}));
    QingDetail *screen = open<QingDetail>("qingDetail", QStringLiteral("周末"), QStringLiteral("5"));
    ASSERT_EQ(titles(screen), (QStringList{"一号", "二号"}));
    // The writer's temporary path becomes a folder with content, so the removal cannot be saved.
    QDir().mkpath(shop + "/-collect.dat.tmp/blocker");
    const int before = screen->loadsDone();
    tap(cards(screen)[0]->findChild<QingListActionButton *>(QStringLiteral("qingListDelete")));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return toasts().contains(LocalListStore::kSaveFailedMessage); }));
    // After the failed save the screen loads again from the file, which still holds both works.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->loadsDone() > before; }));
    EXPECT_EQ(titles(screen), (QStringList{"一号", "二号"})) << "what the file holds";
    // The folder is removed so it cannot make later saves in the shared shop directory fail.
    QDir(shop + "/-collect.dat.tmp").removeRecursively();
}

TEST_F(QingListScreensTest, ShareShowsTheQrImageAndTheNextShareNamesTheSameList)
{
    writeIndex(Json::array({work("1", "一号"), work("2", "二号")}));
    writeLists(Json::array({list("5", "周末", Json::array({"2", 1})), list("6", "空", Json::array())}));
    QingDan *screen = open<QingDan>("qingDan");
    // Requests made while the screen opened are cleared, so exactly one share request is expected.
    standin.clearRequests();
    tap(cards(screen)[0]->findChild<QingListActionButton *>(QStringLiteral("qingListQrcode")));
    QingListCodeOverlay *overlay = nullptr;
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        overlay = cards(screen).isEmpty() ? nullptr : cards(screen)[0]->findChild<QingListCodeOverlay *>();
        return overlay != nullptr;
    }));
    const QList<StandinRequest> sent = standin.requestsFor("index", "detailed_base");
    ASSERT_EQ(sent.size(), 1);
    QStringList names;
    // Only these four fields are checked, in the order they were sent; any other fields are
    // ignored.
    for (const QString &name : sent[0].fieldNames()) {
        if (QStringList{"shopid", "id", "title", "workids"}.contains(name))
            names << name;
    }
    EXPECT_EQ(names, (QStringList{"shopid", "id", "title", "workids"}));
    EXPECT_EQ(sent[0].field("shopid"), "10086");
    // id is empty because the stored collectId is empty text.
    EXPECT_EQ(sent[0].field("id"), "");
    EXPECT_EQ(sent[0].field("title"), "周末");
    // Work ids follow the details' order, text and number alike: "2" and 1 give "2,1".
    EXPECT_EQ(sent[0].field("workids"), "2,1");
    // Waits until the id from the reply has been written to the file.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return (*parseJson(listsFile()))[0]["collectId"] != ""; }));
    const Json stored = (*parseJson(listsFile()))[0]["collectId"];
    EXPECT_TRUE(overlay->image());
    EXPECT_EQ(overlay->image()->size(), QSize(160, 160));
    // The QR image is a 160 by 160 image loaded from an address on the server.
    EXPECT_TRUE(overlay->image()->source()->location().startsWith(baseUrl()));

    // A tap on the overlay hides it and stays on the lists.
    tap(overlay);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !cards(screen).isEmpty() && !cards(screen)[0]->findChild<QingListCodeOverlay *>(); }));
    EXPECT_EQ(current<QingDan>(), screen);

    // After a restart the share names the list the server returned.
    QingDan *again = open<QingDan>("qingDan");
    standin.clearRequests();
    tap(cards(again)[0]->findChild<QingListActionButton *>(QStringLiteral("qingListQrcode")));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return standin.requestsFor("index", "detailed_base").size() == 1; }));
    // The next share sends the stored id, written as text.
    EXPECT_EQ(standin.requestsFor("index", "detailed_base")[0].field("id"), jsonText(stored));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !cards(again).isEmpty() && cards(again)[0]->findChild<QingListCodeOverlay *>(); }));
    // The reply's id is being stored; a read queues behind that write, so it cannot land in the
    // next test's file.
    TestEnv::run(LocalListStore(shop).loadLists());
}

// A server whose list ids hold a "/": such an id names no file here, so it is stored as it came and
// names the same server list on the next share. The name goes as stored, however much longer it
// is than a card shows.
TEST_F(QingListScreensTest, AShareSendsTheStoredNameAndTheNextShareNamesTheListByTheServersId)
{
    QStringList made;
    // A known id is echoed back; any other id, the empty one included, gets a new "ab/<12 + n>"
    // and is recorded. A first share with id "" gets "ab/12", and a second share with "ab/12" is
    // echoed, so made keeps one entry.
    standin.setHandler("Localg", "index", "detailed_base", [&made](const StandinRequest &r) {
        QString id = r.field("id");
        if (!made.contains(id)) {
            id = QStringLiteral("ab/%1").arg(12 + made.size());
            made << id;
        }
        return StandinReply::json({{"code", "1"}, {"id", toStd(id)}, {"img_url", ""}});
    });
    std::string longName;
    // 300 × 2 characters = 600, longer than the 500 a card shows.
    for (int i = 0; i < 300; ++i)
        longName += "周末";
    writeLists(Json::array({list("5", longName, Json::array({"1"}))}));
    // Returns an empty request unless exactly one share request was sent, so the field checks then
    // fail.
    const auto share = [&](QingDan *screen) {
        standin.clearRequests();
        tap(cards(screen)[0]->findChild<QingListActionButton *>(QStringLiteral("qingListQrcode")));
        EXPECT_TRUE(TestEnv::waitUntil([&] {
            return !cards(screen).isEmpty() && cards(screen)[0]->findChild<QingListCodeOverlay *>();
        }));
        const QList<StandinRequest> sent = standin.requestsFor("index", "detailed_base");
        return sent.size() == 1 ? sent[0] : StandinRequest();
    };

    QingDan *screen = open<QingDan>("qingDan");
    // The card shows the first 500 characters plus "…", with the list's one work counted.
    ASSERT_EQ(titles(screen), QStringList{QString::fromStdString(longName).left(500) + "…(1)"});
    const StandinRequest first = share(screen);
    EXPECT_EQ(first.field("id"), "");
    EXPECT_EQ(first.field("title"), QString::fromStdString(longName));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return (*parseJson(listsFile()))[0]["collectId"] == "ab/12"; }));

    // Read back from the file on the next opening.
    QingDan *again = open<QingDan>("qingDan");
    const StandinRequest second = share(again);
    EXPECT_EQ(second.field("id"), "ab/12");
    EXPECT_EQ(second.field("title"), QString::fromStdString(longName));
    EXPECT_EQ(made, QStringList{"ab/12"}) << "no second server list";
    EXPECT_EQ(again->items()[0]["collectId"], "ab/12");
    // The reply's id is being stored; a read queues behind that write.
    TestEnv::run(LocalListStore(shop).loadLists());
    // After the reads, the file holds the server's id and the long name whole.
    EXPECT_EQ((*parseJson(listsFile()))[0]["collectId"], "ab/12");
    EXPECT_EQ((*parseJson(listsFile()))[0]["name"], longName);
}

// A card's name cut inside a character of two units is as long as a name held whole; the share
// still sends the name as stored.
TEST_F(QingListScreensTest, AShareSendsTheWholeNameWhereverTheCardsCutFalls)
{
    // Every share in this test gets id "77".
    standin.script("index", "detailed_base").reply({{"code", "1"}, {"id", "77"}, {"img_url", ""}});
    const QString emoji = QStringLiteral("😀");
    const struct
    {
        const char *name;
        QString listName;
        QString shown;
    } cases[] = {
        {"an emoji across the cut", QString(499, u'周') + emoji + QString(99, u'末'), QString(499, u'周') + "…"},
        {"emojis only", emoji.repeated(300), emoji.repeated(250) + "…"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeLists(Json::array({list("5", toStd(c.listName), Json::array({"1"}))}));
        QingDan *screen = open<QingDan>("qingDan");
        ASSERT_EQ(titles(screen), QStringList{c.shown + "(1)"});
        standin.clearRequests();
        tap(cards(screen)[0]->findChild<QingListActionButton *>(QStringLiteral("qingListQrcode")));
        ASSERT_TRUE(TestEnv::waitUntil([&] { return standin.requestsFor("index", "detailed_base").size() == 1; }));
        // The share sends the stored name, not the cut one.
        EXPECT_EQ(standin.requestsFor("index", "detailed_base")[0].field("title"), c.listName);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return (*parseJson(listsFile()))[0]["collectId"] == "77"; }));
        EXPECT_EQ((*parseJson(listsFile()))[0]["name"], toStd(c.listName));
    }
}

TEST_F(QingListScreensTest, AFailedOrRefusedShareChangesNothing)
{
    writeLists(Json::array({list("5", "周末", Json::array(), "77")}));
    const QByteArray before = listsFile();
    QingDan *screen = open<QingDan>("qingDan");
    standin.script("index", "detailed_base").reply({{"code", "0"}, {"msg", "不行"}}).once();
    standin.script("index", "detailed_base").status(500).once();
    const std::string hugeText(2 * 1024 * 1024, 'x');
    // Three one-shot answers in order: a refusal with a message, an HTTP 500, and a success whose
    // id is a 2 MiB object and whose image address is not http(s).
    standin.script("index", "detailed_base").reply({{"code", "1"}, {"id", {{"x", hugeText}}}, {"img_url", "javascript:x"}}).once();
    QStringList shown;
    // The two rounds use up the refusal and the 500.
    for (int round = 0; round < 2; ++round) {
        // Each answer ends with the client's toast; the screen adds nothing.
        ToastWatch toast(&window);
        tap(cards(screen)[0]->findChild<QingListActionButton *>(QStringLiteral("qingListQrcode")));
        shown << toast.next();
        ASSERT_FALSE(shown.last().isEmpty());
        EXPECT_FALSE(cards(screen)[0]->findChild<QingListCodeOverlay *>());
        EXPECT_EQ(listsFile(), before);
    }
    // The refusal's own message is what the client's toast shows.
    EXPECT_EQ(shown.value(0), "不行");

    // A success without a usable id keeps the old one; an address that is not http(s) shows the veil alone.
    tap(cards(screen)[0]->findChild<QingListActionButton *>(QStringLiteral("qingListQrcode")));
    QingListCodeOverlay *overlay = nullptr;
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        overlay = cards(screen).isEmpty() ? nullptr : cards(screen)[0]->findChild<QingListCodeOverlay *>();
        return overlay != nullptr;
    }));
    // The overlay shows without an image.
    EXPECT_FALSE(overlay->image());
    // The stored share id "77" is kept.
    EXPECT_EQ(screen->items()[0]["collectId"], "77");
    // The ignored id is logged; this waits for that line.
    ASSERT_TRUE(TestEnv::waitUntil([] { return !LogCapture::mirrorLinesWith("collect_share_id_ignored").isEmpty(); }));
    for (const QString &line : LogCapture::mirrorLinesWith("collect_share_id_ignored"))
        EXPECT_LT(line.size(), 1000) << "the id is logged cut";
    EXPECT_EQ(listsFile(), before);
}

TEST_F(QingListScreensTest, AShareAnsweredAfterTheScreenWentIsStillStored)
{
    writeLists(Json::array({list("5", "周末", Json::array())}));
    QingDan *screen = open<QingDan>("qingDan");
    // This answer comes 800 ms late, once.
    standin.script("index", "detailed_base").delay(800).once();
    tap(cards(screen)[0]->findChild<QingListActionButton *>(QStringLiteral("qingListQrcode")));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return standin.requestsFor("index", "detailed_base").size() == 1; }));
    // The screen is replaced while the request is still waiting for its answer.
    navigator->pushAndRemoveAll(QStringLiteral("elsewhere"), new QWidget);
    // The late answer's id is still written to the file.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return (*parseJson(listsFile()))[0]["collectId"] != ""; }, 15000));
}

TEST_F(QingListScreensTest, HoverHighlightsOneListAndClosingEvictsTheThumbnails)
{
    writeIndex(Json::array({work("1", "一号")}));
    writeCover("1");
    writeLists(Json::array({list("5", "周末", Json::array({"1"})), list("6", "空", Json::array())}));
    QPointer<QingDan> screen = open<QingDan>("qingDan");
    // Setting the current id to "5" highlights that card alone.
    QingListScreenTestPeer::changeId(*screen, QStringLiteral("5"));
    QList<QingListCardFrame *> shown = cards(screen);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0]->isHighlighted());
    EXPECT_FALSE(shown[1]->isHighlighted());
    // A highlighted card's title is black.
    EXPECT_EQ(shown[0]->titleColor(), QColor(Qt::black));
    QingListScreenTestPeer::changeId(*screen, std::nullopt);
    EXPECT_FALSE(shown[0]->isHighlighted());

    auto *cover = qobject_cast<ArtworkGridCover *>(shown[0]->cover());
    ASSERT_TRUE(cover);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return cover->imageView()->state() == ImageView::State::ready; }));
    // The cache key of the cover that loaded.
    const QString key = cover->imageView()->source()->key();
    EXPECT_TRUE(ImageCache::instance().contains(key));
    // Replacing the stack destroys the screen; its thumbnails must leave the image cache with it.
    navigator->pushAndRemoveAll(QStringLiteral("elsewhere"), new QWidget);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen.isNull(); }));
    EXPECT_FALSE(ImageCache::instance().contains(key));
}

TEST_F(QingListScreensTest, JourneysThroughTheViewer)
{
    writeIndex(Json::array({work("1", "一号")}));
    // The viewer's data file has an entry for work 1 with no details.
    TestEnv::writeFile(shop + "/-6imagesDetails.dat", R"([{"id":"1","details":[]}])");
    writeLists(Json::array({list("5", "周末", Json::array({"1"}))}));
    commonDatas &d = commonDatas::instance();
    // Finds a named button on the current screen, or returns nullptr when there is no current
    // widget.
    auto viewerButton = [&](const char *name) {
        QWidget *viewer = navigator->currentWidget();
        return viewer ? viewer->findChild<QWidget *>(QString::fromLatin1(name)) : nullptr;
    };
    // A viewer counts as shown once it has read its entry, past its first frame.
    auto waitForViewer = [&] {
        return TestEnv::waitUntil([&] {
            auto *viewer = qobject_cast<PicLook *>(navigator->currentWidget());
            return viewer && viewer->started() && viewerButton("picLookBack");
        }, 15000);
    };

    // 3: details, a work, the viewer; the viewer's back shows the same list, which then drops the
    // list context; the top bar's back returns to the lists.
    QingDan *lists = open<QingDan>("qingDan");
    tap(cards(lists)[0]);
    QingDetail *detail = waitFor<QingDetail>();
    ASSERT_TRUE(detail);
    tap(cards(detail)[0]);
    ASSERT_TRUE(waitForViewer());
    // Opening the viewer from the details sets the list context for the way back.
    EXPECT_EQ(d.qingdanid(), "5");
    EXPECT_TRUE(d.isQinDetail());
    QTest::mouseClick(viewerButton("picLookBack"), Qt::LeftButton);
    detail = waitFor<QingDetail>();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->listId(), "5");
    EXPECT_EQ(titles(detail), QStringList{"一号"});
    // The detail screen, reopened from the viewer, clears the list context again.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return d.qingdanid().isEmpty(); }));
    back(detail);
    lists = waitFor<QingDan>();
    ASSERT_TRUE(lists);
    EXPECT_FALSE(d.isQinDetail());

    // 4 and 5: a catalogue work's viewer, its go-to-list button, a list's details and back to the
    // lists, back to that viewer, which resets the context; its own back leads to the catalogue.
    d.changeRouteName(QStringLiteral("artWork"));
    d.changeIsZuopin(true);
    navigator->pushAndRemoveAll(QStringLiteral("picLook"), ScreenTargets::picLook(QStringLiteral("1"), "-6imagesDetails.dat").build());
    ASSERT_TRUE(waitForViewer());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewerButton("picLookGoToList") != nullptr; }));
    QTest::mouseClick(viewerButton("picLookGoToList"), Qt::LeftButton);
    lists = waitFor<QingDan>();
    ASSERT_TRUE(lists);
    EXPECT_TRUE(d.isQingdan());
    // The context remembers work 1 as the viewer to go back to.
    EXPECT_EQ(d.qingdanZuopinId(), 1);
    tap(cards(lists)[0]);
    detail = waitFor<QingDetail>();
    ASSERT_TRUE(detail);
    back(detail);
    lists = waitFor<QingDan>();
    ASSERT_TRUE(lists);
    EXPECT_TRUE(d.isQingdan()) << "still on the way back to the viewer";
    back(lists);
    ASSERT_TRUE(waitForViewer());
    EXPECT_EQ(navigator->currentWidget()->property("id").toString(), "1");
    // The viewer clears both isQingdan and the work id, which goes back to −1.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !d.isQingdan() && d.qingdanZuopinId() == -1; }));
    QTest::mouseClick(viewerButton("picLookBack"), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentWidget()->objectName() == "ArtWork"; }, 15000));

    // A list's work in the viewer, its go-to-list button: the lists' back returns to that viewer,
    // whose own back still shows the list it came from.
    lists = open<QingDan>("qingDan");
    tap(cards(lists)[0]);
    detail = waitFor<QingDetail>();
    ASSERT_TRUE(detail);
    tap(cards(detail)[0]);
    ASSERT_TRUE(waitForViewer());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewerButton("picLookGoToList") != nullptr; }));
    QTest::mouseClick(viewerButton("picLookGoToList"), Qt::LeftButton);
    lists = waitFor<QingDan>();
    ASSERT_TRUE(lists);
    back(lists);
    ASSERT_TRUE(waitForViewer());
    EXPECT_EQ(navigator->currentWidget()->property("id").toString(), "1");
    // isQingdan is cleared, but the list id "5" stays, so the viewer's back leads to that list.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !d.isQingdan(); }));
    EXPECT_EQ(d.qingdanid(), "5");
    QTest::mouseClick(viewerButton("picLookBack"), Qt::LeftButton);
    detail = waitFor<QingDetail>();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->listId(), "5");
}
