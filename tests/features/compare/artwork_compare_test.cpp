/*
 * Drives the artwork compare flow end to end. ArtworkCompareItem and ArtworkCompareSession turn
 * list JSON into comparable works. ArtworkCompareListMixin gives a list screen a compare mode with
 * up to three picks, and starting a compare pushes ArtworkComparePage, whose strip, panes and
 * picker are exercised here. TestHost stands in for the list screen: the mixin calls its rebuild
 * callback after changes, and rebuild redraws the select bar, the cover badges and the notice from
 * the mixin's state. ClickRecorder is bound as the TalkEvents target to capture the click sent on
 * start. The final tests check that the picker makes cards only around the visible rows and keeps
 * ticks, covers and tab order right as cards are reused.
 */
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "commons/ui/visible_rows.h"
#include "features/compare/artwork_compare_cover_layer.h"
#include "features/compare/artwork_compare_list_mixin.h"
#include "features/compare/artwork_compare_notice.h"
#include "features/compare/artwork_compare_page.h"
#include "features/compare/artwork_compare_pane.h"
#include "features/compare/artwork_compare_picker.h"
#include "features/compare/artwork_compare_picker_card.h"
#include "features/compare/artwork_compare_square_cover.h"
#include "features/compare/artwork_compare_strip.h"
#include "features/compare/artwork_compare_strip_arrow_painter.h"
#include "features/compare/artwork_compare_select_badge.h"
#include "features/compare/artwork_compare_select_bar.h"
#include "support/test_env.h"
#include "widgets/image_view.h"
#include "features/talk/talk_event_target.h"
#include "features/talk/talk_events.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// The compare page's own steps: open the picker, drop a work.
class ArtworkComparePageTestPeer
{
public:
    static void openPicker(ArtworkComparePage &page) { page._openPicker(); }
    static void remove(ArtworkComparePage &page, const ArtworkCompareItem &item) { page._remove(item); }
};

namespace {

Json j(const char *text)
{
    return *parseJson(QByteArray(text));
}

// A list item may have no id at all; indexing a const object by a missing key is undefined.
Json idOf(const Json &item)
{
    return item.contains("id") ? item.at("id") : Json();
}

QStringList idsOf(const QList<ArtworkCompareItem> &items)
{
    QStringList ids;
    for (const ArtworkCompareItem &item : items)
        ids.append(item.idText());
    return ids;
}

// A small list screen hosting the compare behaviour the way the works and list screens do:
// cards with a cover layer, the select bar while in compare mode, the notice on top.
class TestHost : public QWidget
{
public:
    // The mixin gets this widget, the rebuild callback and the page name under which the start
    // click is reported.
    explicit TestHost(Json list) : _list(std::move(list))
    {
        compare = new ArtworkCompareListMixin(this, [this] { rebuild(); }, QStringLiteral("作品列表"));
        auto *column = new QVBoxLayout(this);
        // Each list item gets one cover layer and one card button, in list order. A card's object
        // name is card_ plus the text of the item's id, which is how tap() finds it.
        for (const Json &item : _list) {
            auto *card = new QPushButton(jsonString(item, "title"), this);
            card->setObjectName("card_" + jsonText(idOf(item)));
            card->setAccessibleName(card->text());
            auto *layer = new ArtworkCompareCoverLayer(false, false, new QLabel("cover"), this);
            _layers.append({item, layer});
            // A card tap reaches the selection only in compare mode. Outside it the tap does
            // nothing here.
            connect(card, &QPushButton::clicked, this, [this, item] {
                if (compare->compareMode())
                    compare->toggleCompareItem(item);
            });
            column->addWidget(layer);
            column->addWidget(card);
        }
        // The bar starts at count 0. Its cancel leaves compare mode, and its start hands the whole
        // host list to startArtworkCompare as candidates.
        _bar = new ArtworkCompareSelectBar(0, [this] { compare->exitCompareMode(); }, [this] {
            compare->startArtworkCompare(this, _list);
        }, this);
        column->addWidget(_bar);
        rebuild();
        // The constructor's own rebuild is not counted, so rebuilds counts only the calls the
        // mixin triggers.
        rebuilds = 0;
    }
    ~TestHost() override { compare->disposeCompareNotice(); }

    // Everything is read back from compareMode, compareSession and compareNotice, so the widgets
    // hold no selection state of their own.
    void rebuild()
    {
        ++rebuilds;
        _bar->setVisible(compare->compareMode());
        _bar->setCount(compare->compareSession().count());
        for (const auto &[item, layer] : _layers)
            layer->setState(compare->compareMode(), compare->compareSession().isSelected(idOf(item)));
        // The old notice widget is always deleted and a new one is made only if the mixin has a
        // notice. As a result notice() is null exactly when compareNotice() is empty.
        delete _notice;
        _notice = compare->compareNotice() ? new ArtworkCompareNotice(*compare->compareNotice(), this) : nullptr;
        if (_notice)
            _notice->show();
    }

    void tap(const QString &id) { QTest::mouseClick(findChild<QPushButton *>("card_" + id), Qt::LeftButton); }
    ArtworkCompareSelectBar *bar() const { return _bar; }
    ArtworkCompareNotice *notice() const { return _notice; }
    QString noticeText() const { return _notice ? _notice->message() : QString(); }
    // Returns true only when the item's layer has a badge and that badge is selected. A layer
    // outside compare mode may have no badge at all.
    bool badgeShown(const QString &id) const
    {
        for (const auto &[item, layer] : _layers)
            if (jsonText(idOf(item)) == id)
                return layer->badge() && layer->badge()->isSelected();
        return false;
    }

    ArtworkCompareListMixin *compare = nullptr;
    int rebuilds = 0;

private:
    Json _list;
    QList<std::pair<Json, ArtworkCompareCoverLayer *>> _layers;
    ArtworkCompareSelectBar *_bar = nullptr;
    ArtworkCompareNotice *_notice = nullptr;
};

// Records every trackClick in order, so tests can check the action, target and page name sent when
// a compare starts.
struct ClickRecorder : TalkEventTarget
{
    struct Click
    {
        QString action, targetId, targetType, targetName;
        std::optional<QString> pageName;
        Json metadata;
    };
    QList<Click> clicks;
    void trackClick(const QString &action, const Json &metadata, const std::optional<QString> &pageName,
                    const QString &targetId, const QString &targetName, const QString &targetType) override
    {
        clicks.append({action, targetId, targetType, targetName, pageName, metadata});
    }
};

// Seven items. The ids mix numbers and text, id 6 is a category (iscate), and the last item has no
// id, so only ids 1 to 5 are comparable works.
const char *kWorks = R"([{"id":1,"title":"A","_thumb":"/a.jpg"},{"id":"2","title":"B"},{"id":3,"title":"C"},
                         {"id":"4","title":"D"},{"id":"5","title":"E"},{"iscate":1,"id":"6","title":"分类"},
                         {"title":"无编号"}])";

} // namespace

TEST(ArtworkCompareSelection, ItemsCandidatesAndMerge)
{
    // Each row gives a list item with its expected id text, title and cover. product_id and
    // product_name win over id and title, and a numeric title becomes text. A _thumb that is an
    // empty string gives no cover and hides _localCover, while a null _thumb falls back to
    // _localCover. A non-map or id-less item has the id text "null".
    struct ItemCase
    {
        const char *item;
        const char *idText;
        QString title;
        std::optional<QString> cover;
    } items[] = {
        {R"({"product_id":7,"id":3,"product_name":"甲"})", "7", "甲", std::nullopt},
        {R"({"id":"12","title":5})", "12", "5", std::nullopt},
        {R"({"id":1,"_thumb":"","_localCover":"/c.jpg"})", "1", "", std::nullopt},
        {R"({"id":1,"_thumb":null,"_localCover":"/c.jpg"})", "1", "", QString("/c.jpg")},
        {R"({"id":1,"_thumb":"/t.jpg"})", "1", "", QString("/t.jpg")},
        {R"([1,2])", "null", "", std::nullopt},
        {R"({"title":"x"})", "null", "x", std::nullopt},
    };
    for (const ItemCase &c : items) {
        const ArtworkCompareItem item = ArtworkCompareItem::fromListItem(j(c.item));
        EXPECT_EQ(item.idText(), c.idText) << c.item;
        EXPECT_EQ(item.title, c.title) << c.item;
        EXPECT_EQ(item.coverPath, c.cover) << c.item;
    }
    // workIdOf prefers product_id over id and gives null for a non-map.
    EXPECT_EQ(ArtworkCompareItem::workIdOf(j(R"({"product_id":7,"id":3})")), Json(7));
    EXPECT_TRUE(ArtworkCompareItem::workIdOf(Json("x")).is_null());

    // candidatesFromLists keeps one entry per id text, so the duplicate "1" is dropped.
    // Categories, null, the empty id and the bare number 7 are dropped too, and the item with
    // product_id 3 counts as 3, not 4. An input that is not a list gives nothing.
    const auto candidates = ArtworkCompareSession::candidatesFromLists(
        j(R"([{"id":1},{"id":"1"},{"iscate":1,"id":2},{"product_id":3,"id":4},null,{"id":""},7])"));
    EXPECT_EQ(idsOf(candidates), (QStringList{"1", "3"}));
    EXPECT_TRUE(ArtworkCompareSession::candidatesFromLists(j(R"({"id":1})")).isEmpty());

    ArtworkCompareItem selectedOne = ArtworkCompareItem::fromListItem(j(R"({"id":"1","title":"selected"})"));
    // Candidates come first in their own order, and selected works missing from them are appended,
    // so 9 ends last. For id 1 the candidate's entry wins over the selected one, which keeps the
    // title cand and the numeric id.
    const auto merged = ArtworkCompareSession::mergeCandidates(
        {ArtworkCompareItem::fromListItem(j(R"({"id":9})")), selectedOne},
        ArtworkCompareSession::candidatesFromLists(j(R"([{"id":1,"title":"cand"},{"id":2},{"id":3}])")));
    EXPECT_EQ(idsOf(merged), (QStringList{"1", "2", "3", "9"}));
    EXPECT_EQ(merged[0].title, "cand");
    EXPECT_EQ(merged[0].id, Json(1));
}

TEST(ArtworkCompareListMixin, TogglingInATestHostScreen)
{
    TestHost host(j(kWorks));
    host.resize(600, 900);
    host.show();
    host.tap("1");
    EXPECT_EQ(host.compare->compareSession().count(), 0); // not in compare mode: the tap opens the work
    host.compare->toggleCompareMode();
    EXPECT_TRUE(host.bar()->isVisible());
    // The label shows the number picked over the limit of 3.
    EXPECT_EQ(host.bar()->label(), "已选 0/3");

    // 5 and "5" are one work.
    host.compare->toggleCompareItem(j(R"({"id":5})"));
    EXPECT_EQ(host.bar()->label(), "已选 1/3");
    // Card 5's id is the text "5", yet the tap unticks the work picked as the number 5.
    host.tap("5");
    EXPECT_EQ(host.bar()->label(), "已选 0/3");

    host.tap("1");
    host.tap("2");
    host.tap("3");
    EXPECT_EQ(host.bar()->label(), "已选 3/3");
    EXPECT_TRUE(host.bar()->startEnabled());
    EXPECT_TRUE(host.badgeShown("2"));
    // A fourth pick is refused with the limit notice, and the count stays at 3.
    host.tap("4");
    EXPECT_EQ(host.noticeText(), "最多选择 3 套作品");
    EXPECT_EQ(host.compare->compareSession().count(), 3);
    host.tap("2");
    EXPECT_FALSE(host.badgeShown("2"));
    host.tap("4");
    // Unticking 2 frees a slot for 4. The selection keeps pick order: 1, 3, then 4.
    EXPECT_EQ(idsOf(host.compare->compareSession().selected()), (QStringList{"1", "3", "4"}));

    // An item without an id is refused with a notice. The ids "null" and "" are refused too, and
    // the count does not change.
    host.compare->toggleCompareItem(j(R"({"title":"无编号"})"));
    EXPECT_EQ(host.noticeText(), "无法选择该作品");
    host.compare->toggleCompareItem(j(R"({"id":"null"})"));
    host.compare->toggleCompareItem(j(R"({"id":""})"));
    EXPECT_EQ(host.compare->compareSession().count(), 3);

    // Leaving compare mode clears everything; a second exit is no rebuild at all.
    host.rebuilds = 0;
    host.compare->exitCompareMode();
    host.compare->exitCompareMode();
    // The second exit finds nothing to change, so the mixin makes no second rebuild call.
    EXPECT_EQ(host.rebuilds, 1);
    EXPECT_FALSE(host.bar()->isVisible());
    EXPECT_EQ(host.compare->compareSession().count(), 0);
    EXPECT_EQ(host.notice(), nullptr);
}

TEST(ArtworkCompareListMixin, ASecondNoticeShowsForTwoSecondsFromItsOwnStart)
{
    TestHost host(j(kWorks));
    host.compare->showCompareNotice("first");
    QTest::qWait(600);
    QElapsedTimer sinceSecond;
    host.compare->showCompareNotice("second");
    sinceSecond.start();
    EXPECT_EQ(host.noticeText(), "second");
    // The notice lets mouse events through to the list beneath it.
    EXPECT_TRUE(host.notice()->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !host.compare->compareNotice(); }, 10000));
    EXPECT_GE(sinceSecond.elapsed(), 1950);
    EXPECT_EQ(host.notice(), nullptr);
}

TEST(ArtworkCompareListMixin, StartPushesTheComparePageAndTheHostKeepsItsSelection)
{
    ClickRecorder recorder;
    // The recorder receives TalkEvents clicks until it is unbound at the end of the test.
    TalkEvents::bind(&recorder);
    Navigator navigator;
    navigator.resize(800, 900);
    auto *host = new TestHost(j(kWorks));
    navigator.push("artWork", host);
    navigator.show();

    host->compare->toggleCompareMode();
    host->tap("1");
    // One pick is below the minimum of two, so the start button is disabled and clicking it pushes
    // nothing.
    EXPECT_FALSE(host->bar()->startEnabled());
    QTest::mouseClick(host->bar()->findChild<QPushButton *>("compareSelectStart"), Qt::LeftButton);
    EXPECT_EQ(navigator.routes().size(), 1);
    // Calling start directly with one pick shows the 2–3 notice and sends no click event.
    TestEnv::run(host->compare->startArtworkCompare(host, Json::array()));
    EXPECT_EQ(host->noticeText(), "请选择 2–3 套作品");
    EXPECT_TRUE(recorder.clicks.isEmpty());

    host->tap("3");
    host->tap("2");
    QTest::mouseClick(host->bar()->findChild<QPushButton *>("compareSelectStart"), Qt::LeftButton);
    ASSERT_EQ(navigator.currentRouteName(), "artWorkCompare");
    auto *page = qobject_cast<ArtworkComparePage *>(navigator.currentRoute()->widget());
    ASSERT_NE(page, nullptr);
    // selected keeps pick order 1, 3, 2. The candidates are the host list minus the category and
    // the id-less item, in list order.
    EXPECT_EQ(idsOf(page->selected()), (QStringList{"1", "3", "2"}));
    EXPECT_EQ(idsOf(page->candidates()), (QStringList{"1", "2", "3", "4", "5"}));
    // Work 1's _thumb becomes its cover path.
    EXPECT_EQ(page->candidates()[0].coverPath, QString("/a.jpg"));
    ASSERT_EQ(recorder.clicks.size(), 1);
    EXPECT_EQ(recorder.clicks[0].action, "开始对比");
    // The click event joins the picked ids with commas and their titles with " / ", and carries
    // the mixin's page name.
    EXPECT_EQ(recorder.clicks[0].targetId, "1,3,2");
    EXPECT_EQ(recorder.clicks[0].targetType, "artwork_compare");
    EXPECT_EQ(recorder.clicks[0].pageName, QString("作品列表"));
    EXPECT_EQ(recorder.clicks[0].targetName, "A / C / B");

    // Back: the host is as it was.
    navigator.pop();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator.currentRouteName() == "artWork"; }));
    EXPECT_TRUE(host->compare->compareMode());
    EXPECT_EQ(host->bar()->label(), "已选 3/3");
    EXPECT_TRUE(host->badgeShown("3"));

    // An empty host list still gives the page the selected works.
    host->tap("2");
    // The start coroutine finishes only after the pushed page is popped, so done stays false while
    // the page is shown.
    bool done = false;
    auto start = [&]() -> QCoro::Task<> {
        QCoro::Task<> comparing = host->compare->startArtworkCompare(host, Json::array());
        co_await std::move(comparing);
        done = true;
    };
    auto running = start();
    ASSERT_EQ(navigator.currentRouteName(), "artWorkCompare");
    page = qobject_cast<ArtworkComparePage *>(navigator.currentRoute()->widget());
    // With an empty host list the candidates are just the selection: 1 and 3, since 2 was
    // untapped.
    EXPECT_EQ(idsOf(page->candidates()), (QStringList{"1", "3"}));
    EXPECT_FALSE(done);
    navigator.pop();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return done; }));
    TalkEvents::bind(nullptr);
}

TEST(ArtworkCompareWidgets, BarBadgeAndLayer)
{
    int cancels = 0;
    int starts = 0;
    // The bar starts with count 1, below the minimum, so the first start click is ignored. After
    // setCount(2) the start callback fires once.
    ArtworkCompareSelectBar bar(1, [&] { ++cancels; }, [&] { ++starts; });
    auto *start = bar.findChild<QPushButton *>("compareSelectStart");
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_EQ(starts, 0);
    bar.setCount(2);
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_EQ(starts, 1);
    QTest::mouseClick(bar.findChild<QPushButton *>("compareSelectCancel"), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(start->accessibleName(), "开始对比");

    ArtworkCompareSelectBadge badge(true);
    // The badge is a fixed 26x26 square that lets mouse events through.
    EXPECT_EQ(badge.size(), QSize(26, 26));
    EXPECT_TRUE(badge.testAttribute(Qt::WA_TransparentForMouseEvents));

    // Built outside compare mode, the layer has no badge until setState turns compare mode on.
    ArtworkCompareCoverLayer layer(false, true, new QLabel("x"));
    EXPECT_EQ(layer.badge(), nullptr);
    layer.resize(200, 300);
    layer.setState(true, true);
    ASSERT_NE(layer.badge(), nullptr);
    // The badge sits 8 px in from the top-right corner. On a 200-wide layer its x is 200 - 8 - 26
    // = 166.
    EXPECT_EQ(layer.badge()->geometry(), QRect(200 - 8 - 26, 8, 26, 26));
}

namespace {

// The shop folder of the signed-in enterprise with works 1, 2 and 3, two photos each.
QString makeShopOfThreeWorks()
{
    // The keynumber is stored before resolveShopDataDirectory runs, and the compare pages below
    // load their photos from the directory it returns.
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("compare-shop"));
    const QString dir = TestEnv::run(resolveShopDataDirectory());
    TestEnv::writeFile(dir + "/-6imagesDetails.dat",
                       R"([{"id":1,"details":[{"name":"a.png"},{"name":"b.png"}]},
                           {"id":"2","details":[{"name":"a.png"},{"name":"b.png"}]},
                           {"id":3,"details":[{"name":"a.png"},{"name":"b.png"}]}])");
    for (const char *id : {"1", "2", "3"}) {
        QDir().mkpath(dir + "/imagedatas/" + id);
        QImage image(30, 40, QImage::Format_RGB32);
        image.fill(Qt::darkMagenta);
        // Each work gets both photos in all three stored sizes.
        for (const char *name : {"100_a.png", "1000_a.png", "2250_a.png", "100_b.png", "1000_b.png", "2250_b.png"})
            image.save(dir + "/imagedatas/" + id + "/" + name, "PNG");
    }
    return dir;
}

QStringList paneIds(const ArtworkComparePage *page)
{
    QStringList ids;
    for (const ArtworkComparePane *pane : page->panes())
        ids.append(pane->item().idText());
    return ids;
}

void clickChild(QWidget *root, const QString &name)
{
    QWidget *widget = root->findChild<QWidget *>(name);
    ASSERT_NE(widget, nullptr) << name.toStdString();
    // The test fails if the child is missing or hidden, because a click on a hidden widget would
    // check nothing.
    ASSERT_TRUE(widget->isVisible()) << name.toStdString();
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

} // namespace

TEST(ArtworkComparePage, FromTheHostThroughRemovalsAndThePickerAndBack)
{
    makeShopOfThreeWorks();
    ClickRecorder recorder;
    TalkEvents::bind(&recorder);
    Navigator navigator;
    navigator.resize(1200, 800);
    auto *host = new TestHost(j(kWorks));
    navigator.push("artWork", host);
    navigator.show();

    host->compare->toggleCompareMode();
    host->tap("1");
    host->tap("2");
    host->tap("3");
    EXPECT_EQ(host->bar()->label(), "已选 3/3");
    // Three picks enable start. The click pushes the page and records one start click.
    clickChild(host, "compareSelectStart");
    ASSERT_EQ(navigator.currentRouteName(), "artWorkCompare");
    ASSERT_EQ(recorder.clicks.size(), 1);
    EXPECT_EQ(recorder.clicks[0].action, "开始对比");
    auto *page = qobject_cast<ArtworkComparePage *>(navigator.currentRoute()->widget());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->findChild<QLabel *>("compareTitle")->text(), "作品对比");
    // Panes are created asynchronously. Three selected works give three panes in selection order,
    // each with a two-column wall that fits inside the page.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return page->panes().size() == 3; }, 20000));
    EXPECT_EQ(paneIds(page), (QStringList{"1", "2", "3"}));
    for (ArtworkComparePane *pane : page->panes()) {
        EXPECT_EQ(pane->wallColumns(), 2);
        EXPECT_LE(pane->geometry().right(), page->width());
    }
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !page->panes()[0]->loading(); }, 20000));
    EXPECT_EQ(page->panes()[0]->photos().size(), 2);
    // With three works compared the strip has no free slot, so there is no add button for slot 3.
    EXPECT_EQ(page->findChild<QWidget *>("stripAdd_3"), nullptr);

    // Remove B: A keeps its pane, C gets a new one, and slot 3 is free again.
    ArtworkComparePane *paneA = page->panes()[0];
    clickChild(page, "stripRemove_2");
    EXPECT_EQ(paneIds(page), (QStringList{"1", "3"}));
    EXPECT_EQ(page->panes()[0], paneA);
    // With two panes each wall widens to three columns.
    EXPECT_EQ(paneA->wallColumns(), 3);
    EXPECT_EQ(page->panes()[1]->wallColumns(), 3);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return page->findChild<QWidget *>("stripAdd_3") != nullptr; }));
    EXPECT_TRUE(page->findChild<QWidget *>("stripAdd_3")->isVisible());
    // Two works still meet the minimum, so removing B opens no picker.
    EXPECT_EQ(page->picker(), nullptr);

    // Remove A: the picker opens with its message over the one remaining pane.
    clickChild(page, "stripRemove_1");
    ArtworkComparePicker *picker = page->picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->shownMessage(), QString("至少选择 2 套作品"));
    EXPECT_EQ(picker->findChild<QLabel *>("pickerMessage")->text(), "至少选择 2 套作品");
    EXPECT_EQ(paneIds(page), QStringList{"3"});
    // A single pane shows a five-column wall, so the wall goes from 2 columns with three panes to
    // 3 with two and 5 with one.
    EXPECT_EQ(page->panes()[0]->wallColumns(), 5);

    // A backdrop tap at once is ignored; the picker then holds one tick, and confirming shows the rule.
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(5, 5));
    // The picker ignores a backdrop click until it is armed, so the immediate click leaves it
    // open.
    EXPECT_EQ(page->picker(), picker);
    // The count shows the one remaining work out of 3.
    EXPECT_EQ(picker->findChild<QLabel *>("pickerCount")->text(), "1/3");
    // Ticking and unticking card 4 leaves a single work, so confirm is refused with the minimum
    // message and the picker stays open.
    clickChild(picker, "pickerCard_4");
    clickChild(picker, "pickerCard_4");
    clickChild(picker, "pickerConfirm");
    EXPECT_EQ(page->picker(), picker);
    EXPECT_EQ(picker->findChild<QLabel *>("pickerMessage")->text(), "至少选择 2 套作品");

    // Cancel, then back: the host is as it was.
    clickChild(picker, "pickerCancel");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return page->picker() == nullptr; }));
    EXPECT_EQ(paneIds(page), QStringList{"3"});
    clickChild(page, "compareBack");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator.currentRouteName() == "artWork"; }));
    // Removals on the page do not touch the host's selection, so all three badges are still shown.
    EXPECT_TRUE(host->compare->compareMode());
    EXPECT_EQ(host->bar()->label(), "已选 3/3");
    EXPECT_TRUE(host->badgeShown("1"));
    EXPECT_TRUE(host->badgeShown("2"));
    EXPECT_TRUE(host->badgeShown("3"));
    TalkEvents::bind(nullptr);
}

TEST(ArtworkComparePage, PickerRulesAndPanesKeptByColumn)
{
    makeShopOfThreeWorks();
    Navigator navigator;
    navigator.resize(1000, 700);
    const QList<ArtworkCompareItem> works = ArtworkCompareSession::candidatesFromLists(j(kWorks));
    // The page gets works 1, 2 and 3 as selected and the filtered list as candidates.
    auto *page = new ArtworkComparePage({works[0], works[1], works[2]}, works);
    navigator.push(ArtworkComparePage::kRouteName, page);
    navigator.show();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return page->panes().size() == 3; }, 20000));

    // Remove B, then add it back through the picker: A, C keep their panes, B comes third.
    ArtworkComparePageTestPeer::remove(*page, works[1]);
    ArtworkComparePane *paneA = page->panes()[0];
    ArtworkComparePane *paneC = page->panes()[1];
    // stripAdd_3 opens the picker with no message, and the 1000-wide page gives the grid five
    // columns.
    clickChild(page, "stripAdd_3");
    ArtworkComparePicker *picker = page->picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(picker->shownMessage());
    EXPECT_EQ(picker->gridColumns(), 5);
    // With 1 and 3 already in the draft, ticking 2 fills three slots, so ticking 4 is refused with
    // the maximum message.
    clickChild(picker, "pickerCard_2");
    clickChild(picker, "pickerCard_4");
    EXPECT_EQ(picker->shownMessage(), QString("最多选择 3 套作品"));
    clickChild(picker, "pickerCard_2"); // any next tap clears the message
    EXPECT_FALSE(picker->shownMessage());
    // Unticking and re-ticking 2 leaves the draft as 1, 3, 2. Confirming keeps the existing panes
    // for 1 and 3 and appends a pane for 2.
    clickChild(picker, "pickerCard_2");
    clickChild(picker, "pickerConfirm");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return page->picker() == nullptr; }));
    EXPECT_EQ(paneIds(page), (QStringList{"1", "3", "2"}));
    EXPECT_EQ(page->panes()[0], paneA);
    EXPECT_EQ(page->panes()[1], paneC);

    // Reopening starts from the compared works; the backdrop closes only once armed.
    ArtworkComparePageTestPeer::openPicker(*page);
    picker = page->picker();
    EXPECT_EQ(idsOf(picker->draft()), (QStringList{"1", "3", "2"}));
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(page->picker(), picker);
    // Arming comes after a delay, polled here for up to 5 s. Once armed, a backdrop click closes
    // the picker and leaves the panes unchanged.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return picker->barrierArmed(); }, 5000));
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return page->picker() == nullptr; }));
    EXPECT_EQ(paneIds(page), (QStringList{"1", "3", "2"}));

    // The picker grid has 5 columns from 900 pixels wide, else 3.
    navigator.resize(899, 700);
    ArtworkComparePageTestPeer::openPicker(*page);
    // 899 is below the 900 threshold, so the grid falls back to three columns.
    EXPECT_EQ(page->picker()->gridColumns(), 3);
    page->closePicker();
}

TEST(ArtworkComparePage, TitlesShowExactlyAsTyped)
{
    makeShopOfThreeWorks();
    Navigator navigator;
    navigator.resize(1200, 800);
    const QList<ArtworkCompareItem> works = ArtworkCompareSession::candidatesFromLists(
        j(R"([{"id":1,"title":"<b>韩式</b>"},{"id":2,"title":"<img src=\"file:///etc/hostname\">"},{"id":3,"title":"C"}])"));
    auto *page = new ArtworkComparePage({works[0], works[1]}, works);
    navigator.push(ArtworkComparePage::kRouteName, page);
    navigator.show();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return page->panes().size() == 2; }, 20000));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !page->panes()[0]->loading() && !page->panes()[1]->loading(); }, 20000));
    // Opening the picker makes its card titles exist alongside the strip and pane titles.
    ArtworkComparePageTestPeer::openPicker(*page);
    QCoreApplication::processEvents();
    // Qt guesses rich text for a label left on its automatic format.
    const auto asTyped = [](const QLabel *label) {
        return label->textFormat() == Qt::PlainText
            || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
    };
    for (const char *name : {"stripSlotTitle", "comparePaneTitle", "pickerCardTitle"}) {
        SCOPED_TRACE(name);
        QStringList shown;
        for (const QLabel *label : navigator.findChildren<QLabel *>(QString::fromLatin1(name))) {
            EXPECT_TRUE(asTyped(label)) << label->text().toStdString();
            // A label may elide its text, so the full title is read from the accessible name or,
            // failing that, from the fullText property.
            shown << (label->accessibleName().isEmpty() ? label->property("fullText").toString() : label->accessibleName());
        }
        EXPECT_TRUE(shown.contains(QStringLiteral("<b>韩式</b>")));
        EXPECT_TRUE(shown.contains(QStringLiteral("<img src=\"file:///etc/hostname\">")));
    }
    page->closePicker();
}

TEST(ArtworkComparePage, StripMetricsSlotsAndChevron)
{
    const struct
    {
        QSize screen;
        int barHeight;
    } presets[] = {{{1000, 600}, 60}, {{1000, 599}, 50}, {{599, 900}, 50}};
    const QList<ArtworkCompareItem> works = ArtworkCompareSession::candidatesFromLists(j(kWorks));
    for (const auto &c : presets) {
        QWidget window;
        window.resize(c.screen);
        // A single selected work with no callbacks. rebuild lays out the bar so its height can be
        // read.
        auto *strip = new ArtworkCompareStrip({works[0]}, nullptr, nullptr, &window);
        strip->rebuild();
        EXPECT_EQ(strip->height(), c.barHeight) << c.screen.height();
    }

    QWidget window;
    window.resize(1200, 800);
    QStringList removed;
    int adds = 0;
    auto *strip = new ArtworkCompareStrip(
        {works[0]}, [&](const ArtworkCompareItem &item) { removed.append(item.idText()); }, [&] { ++adds; }, &window);
    strip->rebuild();
    window.show();
    EXPECT_NE(window.findChild<QWidget *>("stripSlot_1"), nullptr);
    // With one work, slots 2 and 3 are add buttons, and each click calls the add callback. The
    // remove button passes the slot's work to the remove callback.
    clickChild(&window, "stripAdd_2");
    clickChild(&window, "stripAdd_3");
    clickChild(&window, "stripRemove_1");
    EXPECT_EQ(adds, 2);
    EXPECT_EQ(removed, QStringList{"1"});
    EXPECT_TRUE(strip->expanded());
    // Collapsing shrinks the strip to its tab width and hides the bar, and a second toggle shows
    // the bar again.
    clickChild(&window, "stripToggle");
    EXPECT_FALSE(strip->expanded());
    EXPECT_EQ(strip->width(), ArtworkCompareStrip::kTabWidth);
    EXPECT_FALSE(window.findChild<QWidget *>("stripBar")->isVisible());
    clickChild(&window, "stripToggle");
    EXPECT_TRUE(window.findChild<QWidget *>("stripBar")->isVisible());

    // The chevron points right while expanded: its tip is in the middle of the right edge.
    QImage right(7, 9, QImage::Format_ARGB32);
    QImage left(7, 9, QImage::Format_ARGB32);
    for (auto [image, expanded] : {std::pair{&right, true}, std::pair{&left, false}}) {
        image->fill(Qt::transparent);
        QPainter painter(image);
        ArtworkCompareStripArrowPainter(expanded).paint(painter, QRectF(0, 0, 7, 9));
    }
    // On the 7x9 image the right-pointing chevron paints near (5, 4) and leaves the top-right
    // corner empty. The left-pointing one mirrors this at (1, 4) with the top-left corner empty.
    EXPECT_GT(qAlpha(right.pixel(5, 4)), 0);
    EXPECT_EQ(qAlpha(right.pixel(6, 0)), 0);
    EXPECT_GT(qAlpha(left.pixel(1, 4)), 0);
    EXPECT_EQ(qAlpha(left.pixel(0, 0)), 0);
    // shouldRepaint is true only when the direction differs.
    EXPECT_TRUE(ArtworkCompareStripArrowPainter(true).shouldRepaint(ArtworkCompareStripArrowPainter(false)));
    EXPECT_FALSE(ArtworkCompareStripArrowPainter(true).shouldRepaint(ArtworkCompareStripArrowPainter(true)));

    // A cover path that names no file shows the placeholder square.
    const QString dir = TestEnv::makeDir("covers");
    QImage cover(10, 10, QImage::Format_RGB32);
    cover.fill(Qt::red);
    cover.save(dir + "/c.png", "PNG");
    ArtworkCompareSquareCover shown(48, dir + "/c.png", Qt::darkGray);
    EXPECT_TRUE(shown.showsImage());
    // Let the decode finish before the test ends.
    EXPECT_TRUE(TestEnv::waitUntil([&] { return shown.image()->hasImage(); }, 20000));
    // A path to no file, an empty path and no path at all each give the placeholder.
    EXPECT_FALSE(ArtworkCompareSquareCover(48, dir + "/missing.png", Qt::darkGray).showsImage());
    EXPECT_FALSE(ArtworkCompareSquareCover(48, QString(), Qt::darkGray).showsImage());
    EXPECT_FALSE(ArtworkCompareSquareCover(48, std::nullopt, Qt::darkGray).showsImage());
}

// Hundreds of candidates: cards exist only around the view, and a card handed on to another work
// shows that work's tick and cover, never the previous one's.
TEST(ArtworkComparePicker, ManyCandidatesMakeOnlyTheCardsInView)
{
    const QString dir = TestEnv::makeDir(QStringLiteral("picker-covers"));
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    QList<ArtworkCompareItem> candidates;
    // There are 600 candidates. Even ones have a cover path, but a file is written only for those
    // below 40, so the other even paths name missing files and odd ones have no path.
    for (int i = 0; i < 600; ++i) {
        std::optional<QString> cover;
        if (i % 2 == 0) { // every other work has its cover on disk
            cover = dir + QStringLiteral("/%1.png").arg(i);
            if (i < 40)
                red.save(*cover);
        }
        candidates.append({Json(i), QStringLiteral("作品%1").arg(i), cover});
    }
    std::optional<QList<ArtworkCompareItem>> confirmed;
    QWidget window;
    window.resize(1000, 700);
    // Work 1 starts ticked, and the confirm callback stores the chosen list.
    auto *picker = new ArtworkComparePicker(candidates, {candidates[1]},
                                            [&](QList<ArtworkCompareItem> chosen) { confirmed = chosen; }, [] {},
                                            std::nullopt, &window);
    picker->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QScrollBar *bar = picker->gridScroll()->verticalScrollBar();
    const int columns = picker->gridColumns();
    // Collects the visible cards keyed by the candidate index each one currently shows. Hidden,
    // reusable cards are left out.
    const auto shown = [&] {
        QMap<int, ArtworkComparePickerCard *> byIndex;
        for (ArtworkComparePickerCard *card : picker->findChildren<ArtworkComparePickerCard *>()) {
            if (card->isVisible())
                byIndex.insert(card->index(), card);
        }
        return byIndex;
    };
    const auto cardsAreBounded = [&](const char *where) {
        SCOPED_TRACE(where);
        const QMap<int, ArtworkComparePickerCard *> cards = shown();
        ASSERT_FALSE(cards.isEmpty());
        const int made = int(picker->findChildren<ArtworkComparePickerCard *>().size());
        const int viewHeight = picker->gridScroll()->viewport()->height();
        // Rows in view are rounded up, e.g. a 600 px viewport with 190 px cards gives 4. The cards
        // made are capped at those rows plus one partial row and VisibleRows::kMargin rows on each
        // side, times the columns.
        const int rowsInView = (viewHeight + cards.first()->height() - 1) / cards.first()->height();
        EXPECT_LE(made, (rowsInView + 1 + 2 * VisibleRows::kMargin) * columns);
        const QRect view(0, bar->value(), picker->gridScroll()->viewport()->width(),
                         picker->gridScroll()->viewport()->height());
        for (auto it = cards.cbegin(); it != cards.cend(); ++it) {
            const ArtworkComparePickerCard *card = it.value();
            // A reused card must take the name, tick and cover of the index it now shows. Only 1
            // and 301 are ticked, and only even indexes below 40 show an image from their own
            // cover path.
            EXPECT_EQ(card->objectName(), QStringLiteral("pickerCard_%1").arg(it.key()));
            EXPECT_EQ(card->isSelected(), it.key() == 1 || it.key() == 301) << it.key();
            auto *image = card->findChild<ImageView *>();
            EXPECT_EQ(image && image->isVisible(), it.key() % 2 == 0 && it.key() < 40) << it.key();
            if (image && image->isVisible())
                EXPECT_EQ(image->source()->location(), *candidates[it.key()].coverPath);
        }
        // The cards cover the whole view.
        QRect covered;
        for (const ArtworkComparePickerCard *card : cards)
            covered |= card->geometry().adjusted(0, 0, 10, 10);
        EXPECT_TRUE(covered.contains(view.adjusted(0, 0, -1, -1))) << where;
    };
    cardsAreBounded("top");

    // Scroll to the middle, tick a work there, scroll back: each card shows its own work's tick.
    bar->setValue(bar->maximum() / 2);
    const QMap<int, ArtworkComparePickerCard *> middle = shown();
    // Index 301 must fall in the middle rows for the click to reach it. The failure message shows
    // the range that was shown.
    ASSERT_TRUE(middle.contains(301)) << "rows in view: " << middle.firstKey() << ".." << middle.lastKey();
    QTest::mouseClick(middle[301], Qt::LeftButton, {}, middle[301]->rect().center());
    cardsAreBounded("middle");
    bar->setValue(0);
    cardsAreBounded("back at the top");
    bar->setValue(bar->maximum());
    // At the bottom the last candidate, 599, is visible.
    EXPECT_TRUE(shown().contains(599));
    cardsAreBounded("end");

    QTest::mouseClick(picker->findChild<QPushButton *>("pickerConfirm"), Qt::LeftButton);
    ASSERT_TRUE(confirmed);
    // Confirm returns the ticks in order: 1 from the start and 301 from the click.
    EXPECT_EQ(idsOf(*confirmed), (QStringList{"1", "301"}));
}

// Tab from the last card in view scrolls the grid on in the candidates' order, however the cards
// were made and handed on; a focused card keeps its candidate while the grid scrolls away.
TEST(ArtworkComparePicker, TabWalksTheCandidatesInOrderAcrossScrolls)
{
    QList<ArtworkCompareItem> candidates;
    for (int i = 0; i < 300; ++i)
        candidates.append({Json(i), QStringLiteral("作品%1").arg(i), std::nullopt});
    QWidget window;
    window.resize(1000, 700);
    auto *picker = new ArtworkComparePicker(candidates, {}, [](QList<ArtworkCompareItem>) {}, [] {}, std::nullopt,
                                            &window);
    picker->setGeometry(window.rect());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QScrollBar *bar = picker->gridScroll()->verticalScrollBar();
    const int viewport = picker->gridScroll()->viewport()->height();
    // Gives the focused card, or null when focus is on anything else.
    const auto focused = [] { return qobject_cast<ArtworkComparePickerCard *>(QApplication::focusWidget()); };
    const auto inView = [&](const QWidget *card) {
        // The whole card must lie within the scrolled viewport, measured in grid content
        // coordinates.
        return card->y() >= bar->value() && card->y() + card->height() <= bar->value() + viewport;
    };
    const auto expectFocusOn = [&](int index, const char *where) {
        SCOPED_TRACE(where);
        const ArtworkComparePickerCard *card = focused();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->index(), index);
        EXPECT_EQ(card->objectName(), QStringLiteral("pickerCard_%1").arg(index));
        EXPECT_TRUE(inView(card));
    };

    ArtworkComparePickerCard *last = nullptr;
    // Starts from the highest-index card fully in view, so the next Tab must scroll to reach the
    // following card.
    for (ArtworkComparePickerCard *card : picker->findChildren<ArtworkComparePickerCard *>()) {
        if (card->isVisible() && inView(card) && (!last || card->index() > last->index()))
            last = card;
    }
    ASSERT_NE(last, nullptr);
    int index = last->index();
    last->setFocus(Qt::TabFocusReason);
    // Twenty rows' worth of Tabs follow. Each must land on the next index and bring that card
    // fully into view.
    for (int step = 0; step < 20 * picker->gridColumns(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        expectFocusOn(++index, "tab");
    }
    // The Tabs scrolled the grid down.
    EXPECT_GT(bar->value(), 0);

    ArtworkComparePickerCard *card = focused();
    // Scrolling on to the end in 40 px steps must neither move focus nor change the focused card's
    // index while other cards are reused.
    for (int value = bar->value(); value <= bar->maximum(); value += 40) {
        bar->setValue(value);
        ASSERT_EQ(focused(), card) << value;
        ASSERT_EQ(card->index(), index) << value;
    }
    QTest::keyClick(card, Qt::Key_Backtab);
    // Shift+Tab from a card scrolled out of view moves to the previous index and brings it back
    // into view.
    expectFocusOn(--index, "shift+tab after scrolling away");
}
