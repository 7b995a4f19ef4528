// The server list screens offscreen as "sales" against the stand-in's demo shop, whose customer
// 13800138000 has two lists: titles and cards, local and network covers (seen in the stand-in's
// log), the QR image, delete and remove, compare, the viewer, and the replies that change nothing.
#include "commons/net/dio_client.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "provider/common_datas.h"
#include "provider/customer_context.h"
#include "features/works/artwork_grid_cover.h"
#include "features/compare/artwork_compare_list_mixin.h"
#include "features/compare/artwork_compare_page.h"
#include "features/compare/artwork_compare_select_badge.h"
#include "features/compare/artwork_compare_square_cover.h"
#include "widgets/pic_look_chrome_icon_button.h"
#include "features/lists/qing_dan_net.h"
#include "features/lists/qing_detail_net.h"
#include "features/lists/qing_empty_cover.h"
#include "features/lists/qing_list_action_button.h"
#include "features/lists/qing_list_card_frame.h"
#include "features/lists/qing_list_code_overlay.h"
#include "features/lists/qing_list_grid.h"
#include "features/lists/qing_list_screen_test_peer.h"
#include "commons/ui/screen_targets.h"
#include "support/log_capture.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/toast_capture.h"
#include "features/talk/talk_event_target.h"
#include "features/talk/talk_events.h"
#include "widgets/guarded_navigation.h"
#include "widgets/header.h"
#include "widgets/header_title_block.h"
#include "widgets/image_view.h"

#include <QRegularExpression>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <QUrl>

// A server list's header and card titles.
class QingDetailNetTestPeer
{
public:
    // Forwards to QingDetailNet's static title builders so titles can be checked without building
    // a screen.
    static QString headerTitleDetailNet(const QString &customerName, const QString &listName)
    {
        return QingDetailNet::_headerTitleDetailNet(customerName, listName);
    }
    static QString cardTitle(const Json &item) { return QingDetailNet::_cardTitle(item); }
};

// The server lists' header and card titles.
class QingDanNetTestPeer
{
public:
    // Forwards to QingDanNet's header and card title builders in the same way.
    static QString headerTitleNetList(const QString &name) { return QingDanNet::_headerTitleNetList(name); }
    static QString cardTitle(const Json &item) { return QingDanNet::_cardTitle(item); }
};

namespace {

// The viewed customer's phone; list requests are expected to carry it as customerphone.
const QString kPhone = QStringLiteral("13800138000");
// The query every remote cover request is expected to end with.
const QString kResize = QStringLiteral("x-oss-process=image/resize,m_lfit,limit_1,w_1000");

// Bound to TalkEvents in SetUp; each tracked click is kept as
// "action|targetId|targetType|pageName|targetName", with a missing page name as an empty field.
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

// A work record whose file name is its id plus "_c.jpg", the same name writeCover saves under that
// id's folder.
Json work(const std::string &id)
{
    return Json{{"id", id}, {"title", id}, {"name", id + "_c.jpg"}, {"nameF", ""}, {"nameH", ""}, {"nameS", ""}};
}

class QingNetScreensTest : public StandinFixture
{
protected:
    // Each test starts logged in as "sales" with shop id 10086, which requests must send as
    // shopid, font type 1 and the kPhone customer being viewed.
    void SetUp() override
    {
        StandinFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("10086"));
        SharedHelper::setString(QStringLiteral("username"), QStringLiteral("sales"));
        SharedHelper::setString(QStringLiteral("session_token"), QStringLiteral("sess-net"));
        SharedHelper::setString(QStringLiteral("isLogin"), QStringLiteral("yes"));
        SharedHelper::setString(QStringLiteral("fonttype"), QStringLiteral("1"));
        SharedHelper::setString(QStringLiteral("qingdantype"), QStringLiteral("1"));
        CustomerContext::viewCustomer(kPhone, QStringLiteral("王小姐"));
        // The shop's data directory, where the works list and the cover files go.
        shop = TestEnv::run(resolveShopDataDirectory());
        // Work 108 is downloaded here; 107 and 999 are not.
        TestEnv::writeFile(shop + "/-6images.dat", dumpJson(Json::array({work("108"), work("../x")})).toUtf8());
        writeCover("108");
        window.resize(1440, 900);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        // Screens navigate through the global navigator, so it is installed here and cleared in
        // TearDown.
        Navigator::setGlobal(navigator);
        window.show();
        TalkEvents::bind(&recorder);
        // commonDatas is a singleton, so its list flags, id and name are reset to keep one test's
        // state out of the next.
        commonDatas &d = commonDatas::instance();
        d.changeIsQinDetail(false);
        d.changeIsQindan(false);
        d.changeQindanid(QString());
        d.changeQindanName(QString());
    }
    void TearDown() override
    {
        // Unbinds the recorder before the fixture destroys it, then clears the navigator and the
        // viewed customer.
        TalkEvents::unbind(&recorder);
        Navigator::setGlobal(nullptr);
        CustomerContext::clearForNewEntry();
        SharedHelper::setNowCustomerPhone(QString());
        SharedHelper::setNowCustomerName(QString());
    }

    // Saves a 40x64 image, the same 1000:1600 aspect, where a downloaded work's cover is looked
    // up; its folder is created first.
    void writeCover(const QString &id)
    {
        QImage image(40, 64, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = shop + QStringLiteral("/imagedatas/%1/1000_%1_c.jpg").arg(id);
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(image.save(path, "JPG"));
    }
    // Builds the screen from args, makes it the only route and waits up to 15 s for its first
    // load; the screen is returned even if that wait fails.
    template<typename Screen, typename... Args>
    Screen *open(const QString &route, Args &&...args)
    {
        auto *screen = new Screen(std::forward<Args>(args)...);
        navigator->pushAndRemoveAll(route, screen);
        EXPECT_TRUE(TestEnv::waitUntil([&] { return screen->loadsDone() >= 1; }, 15000));
        return screen;
    }
    // Polls until the navigator's current widget is a Screen that has finished a load; returns
    // null on timeout, so callers assert on it.
    template<typename Screen>
    Screen *waitFor()
    {
        Screen *screen = nullptr;
        EXPECT_TRUE(TestEnv::waitUntil([&] {
            screen = qobject_cast<Screen *>(navigator->currentWidget());
            return screen && screen->loadsDone() >= 1;
        }, 15000));
        return screen;
    }
    // Keeps only the card frames among the grid's built widgets.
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
    static QString title(QingListScreen *screen) { return screen->header()->titleBlock()->title(); }
    // Clicks horizontally centred, 4 px above the bottom edge.
    static void tap(QWidget *widget)
    {
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() - 4));
    }
    // Looks an action button up by object name; null when the card has none, as in compare mode.
    static QingListActionButton *button(QingListCardFrame *card, const char *name)
    {
        return card->findChild<QingListActionButton *>(QString::fromLatin1(name));
    }
    QList<StandinRequest> requests(const char *module, const char *action) const
    {
        return standin.requestsFor(QString::fromLatin1(module), QString::fromLatin1(action));
    }
    // The requests for the image at an address (any query), as "path?query".
    QStringList imageRequests(const QString &address) const
    {
        // Matched on path alone, so a request with any query counts.
        const QString path = QUrl(address).path();
        QStringList out;
        for (const StandinRequest &r : standin.requests()) {
            if (r.path == path)
                out << r.path + u'?' + r.query;
        }
        return out;
    }
    QStringList toasts() const { return ToastCapture::texts(&window); }

    QString shop;
    QWidget window;
    // QPointer reads as null if the navigator is destroyed first.
    QPointer<Navigator> navigator;
    ClickRecorder recorder;
};

} // namespace

TEST(QingNetTitles, ListsAndDetails)
{
    // The customer name is trimmed before the suffix; an empty name and "nohave" both leave the
    // suffix alone.
    EXPECT_EQ(QingDanNetTestPeer::headerTitleNetList(QStringLiteral(" 王小姐 ")), QStringLiteral("王小姐 清单列表(网络)"));
    EXPECT_EQ(QingDanNetTestPeer::headerTitleNetList(QString()), QStringLiteral("清单列表(网络)"));
    EXPECT_EQ(QingDanNetTestPeer::headerTitleNetList(QStringLiteral("nohave")), QStringLiteral("清单列表(网络)"));
    struct Case
    {
        const char *customer;
        const char *list;
        const char *title;
    };
    // Detail titles: customer and list names are trimmed, a blank list name is dropped and a
    // customer of "nohave" or empty is dropped.
    for (const Case &c : {Case{"王小姐", " 婚纱精选 ", "王小姐 婚纱精选 清单(网络)"}, Case{"王小姐", "  ", "王小姐 清单(网络)"},
                          Case{"nohave", "婚纱精选", "婚纱精选 清单(网络)"}, Case{"", "", "清单(网络)"}})
        EXPECT_EQ(QingDetailNetTestPeer::headerTitleDetailNet(QString::fromUtf8(c.customer), QString::fromUtf8(c.list)),
                  QString::fromUtf8(c.title));
    // A detail row with no name gets the fallback title; a list's title is its name with num in
    // parentheses, whether num is a string or a number.
    EXPECT_EQ(QingDetailNetTestPeer::cardTitle(Json{{"id", 1}}), QStringLiteral("未知作品"));
    EXPECT_EQ(QingDanNetTestPeer::cardTitle(Json{{"name", "甲"}, {"num", "3"}}), QStringLiteral("甲(3)"));
    EXPECT_EQ(QingDanNetTestPeer::cardTitle(Json{{"name", "甲"}, {"num", 3}}), QStringLiteral("甲(3)"));
}

TEST_F(QingNetScreensTest, TheViewedCustomersListsWithLocalAndNetworkCovers)
{
    // Opens on the viewed customer's lists; a single myqingdan request carries the phone and shop
    // id.
    QingDanNet *screen = open<QingDanNet>("qingDanNet");
    EXPECT_EQ(title(screen), QStringLiteral("王小姐 清单列表(网络)"));
    EXPECT_TRUE(screen->layout().showTitle);
    EXPECT_EQ(titles(screen), (QStringList{"婚纱精选(2)", "旅拍备选(2)"}));
    const QList<StandinRequest> asked = requests("Qingdan", "myqingdan");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].field("customerphone"), kPhone);
    EXPECT_EQ(asked[0].field("shopid"), QStringLiteral("10086"));

    // The first list's cover work, 108, is downloaded: its file shows and nothing is fetched.
    const QList<QingListCardFrame *> shown = cards(screen);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(qobject_cast<ArtworkGridCover *>(shown[0]->cover()));
    EXPECT_TRUE(jsonString(screen->items()[0], "_localCover").endsWith("imagedatas/108/1000_108_c.jpg"));
    // The second's, 107, comes from the server at a width of 1000.
    const QString remote = jsonString(screen->items()[1], "imgsrc");
    ASSERT_FALSE(remote.isEmpty());
    EXPECT_TRUE(screen->items()[1]["_localCover"].is_null());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !imageRequests(remote).isEmpty(); }, 15000));
    EXPECT_TRUE(imageRequests(remote).first().endsWith(kResize));
    EXPECT_TRUE(imageRequests(jsonString(screen->items()[0], "imgsrc")).isEmpty()) << "no request for a local cover";

    // A card opens its list's details.
    const QString firstId = jsonText(screen->items()[0]["id"]);
    // A tap on the first card pushes its details, sets the detail flag and hands over the list's
    // name and id.
    tap(shown[0]);
    QingDetailNet *detail = waitFor<QingDetailNet>();
    ASSERT_TRUE(detail);
    EXPECT_TRUE(commonDatas::instance().isQinDetail());
    EXPECT_EQ(detail->name(), QStringLiteral("婚纱精选"));
    EXPECT_EQ(detail->listId(), firstId);
}

TEST_F(QingNetScreensTest, TheQrImageIsAskedAtEveryPressAndHidesOnATap)
{
    // Clears captured log lines so only this test's request_ok lines are counted below.
    LogCapture::clearMirror();
    QingDanNet *screen = open<QingDanNet>("qingDanNet");
    const QString id = jsonText(screen->items()[0]["id"]);
    // Each QR press sends its own detailed_base request with the list id and shop id, so two
    // presses give two requests.
    tap(button(cards(screen)[0], "qingListQrcode"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return cards(screen).value(0) && cards(screen)[0]->findChild<QingListCodeOverlay *>(); }));
    tap(button(cards(screen)[0], "qingListQrcode"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return requests("qingdan", "detailed_base").size() == 2; }));
    for (const StandinRequest &r : requests("qingdan", "detailed_base")) {
        EXPECT_EQ(r.field("id"), id);
        EXPECT_EQ(r.field("shopid"), QStringLiteral("10086"));
    }
    // Both answers applied before the tap, so a late one cannot show the overlay again.
    ASSERT_TRUE(TestEnv::waitUntil([] {
        return LogCapture::mirrorLinesWith(QStringLiteral("request_ok api=qingdan/detailed_base")).size() == 2;
    }));
    QingListCodeOverlay *overlay = cards(screen)[0]->findChild<QingListCodeOverlay *>();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->findChild<ImageView *>(QStringLiteral("qingListCodeImage"))) << "the QR image over http";
    const int loads = screen->loadsDone();
    // Tapping the overlay removes it without navigating or reloading and sets the item's isShow to
    // false.
    tap(overlay);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !cards(screen)[0]->findChild<QingListCodeOverlay *>(); }));
    EXPECT_EQ(navigator->currentWidget(), screen) << "the tap does not open the list";
    EXPECT_EQ(screen->loadsDone(), loads);
    EXPECT_FALSE(screen->items()[0]["isShow"].get<bool>());
}

TEST_F(QingNetScreensTest, DeleteAsksTheServerThenReloads)
{
    QingDanNet *screen = open<QingDanNet>("qingDanNet");
    const QString first = jsonText(screen->items()[0]["id"]);
    // Deleting sends deleteqingdan with the list id and phone, then reloads: myqingdan is asked a
    // second time and one card remains.
    tap(button(cards(screen)[0], "qingListDelete"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return titles(screen) == QStringList{"旅拍备选(2)"}; }));
    const QList<StandinRequest> deleted = requests("Qingdan", "deleteqingdan");
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted[0].field("detailed_list_id"), first);
    EXPECT_EQ(deleted[0].field("customerphone"), kPhone);
    EXPECT_EQ(requests("Qingdan", "myqingdan").size(), 2) << "reloaded after the delete";

    // A refused delete keeps the card; deleting the last one reloads an empty grid.
    standin.script("Qingdan", "deleteqingdan").reply(Json{{"code", "0"}, {"msg", "清单不存在"}}).once();
    tap(button(cards(screen)[0], "qingListDelete"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return toasts().contains(QStringLiteral("清单不存在")); }));
    EXPECT_EQ(titles(screen), QStringList{"旅拍备选(2)"});
    EXPECT_EQ(requests("Qingdan", "myqingdan").size(), 2);
    // This delete gets the default reply again, and the reload after it returns no lists.
    tap(button(cards(screen)[0], "qingListDelete"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return titles(screen).isEmpty(); }));
    EXPECT_EQ(requests("Qingdan", "myqingdan").size(), 3);
}

TEST_F(QingNetScreensTest, WhatTheServerSendsIsShownSafely)
{
    // A file address served by the test server, used as imgsrc by the first two scripted lists.
    const QString old = standin.fileUrl(QStringLiteral("/works/old.jpg"));
    // One scripted reply for the next myqingdan: five entries, of which the plain string is no
    // list object and builds no card, leaving four.
    standin.script("Qingdan", "myqingdan")
        .reply(Json{{"code", "1"},
                    {"list", Json::array({
                                 Json{{"id", 1}, {"name", "空"}, {"num", "0"}, {"imgsrc", toStd(old)}, {"zuopinId", "108"}},
                                 Json{{"id", 2}, {"name", "<b>旧</b>"}, {"num", 1},
                                      {"imgsrc", toStd(old + "?x-oss-process=image/resize,w_200&v=2")}},
                                 Json{{"id", 3}, {"name", "逃"}, {"num", 1}, {"imgsrc", ""}, {"zuopinId", "../x"}},
                                 Json{{"id", 4}, {"name", "本地"}, {"num", 1}, {"imgsrc", "file:///etc/hosts"}},
                                 "not a list",
                             })}})
        .once();
    QingDanNet *screen = open<QingDanNet>("qingDanNet");
    // Names are shown as plain text, markup included.
    EXPECT_EQ(titles(screen), (QStringList{"空(0)", "<b>旧</b>(1)", "逃(1)", "本地(1)"}));
    const QList<QingListCardFrame *> shown = cards(screen);
    ASSERT_EQ(shown.size(), 4);
    // num "0" gives the placeholder even though imgsrc is set.
    EXPECT_TRUE(qobject_cast<QingEmptyCover *>(shown[0]->cover())) << "no works: the placeholder, whatever imgsrc says";
    EXPECT_TRUE(qobject_cast<ArtworkGridCover *>(shown[1]->cover()));
    EXPECT_TRUE(screen->items()[2]["_localCover"].is_null()) << "\"../x\" never reaches a path";
    EXPECT_TRUE(qobject_cast<QingEmptyCover *>(shown[2]->cover()));
    EXPECT_TRUE(qobject_cast<QingEmptyCover *>(shown[3]->cover())) << "only http(s) addresses load";
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !imageRequests(old).isEmpty(); }, 15000));
    // The w_200 resize query is swapped for kResize while v=2 is kept:
    // "?x-oss-process=image/resize,w_200&v=2" becomes "?" + kResize + "&v=2".
    EXPECT_EQ(imageRequests(old), QStringList{"/works/old.jpg?" + kResize + "&v=2"}) << "the old resize query replaced";

    // The font preference is read again at every load.
    SharedHelper::setString(QStringLiteral("fonttype"), QStringLiteral("2"));
    // applyLayoutSettings starts a new load, which picks up the changed fonttype.
    QingListScreenTestPeer::applyLayoutSettings(*screen, screen->layout());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->loadsDone() >= 2; }, 15000));
    EXPECT_EQ(screen->fontType(), QStringLiteral("2"));

    // A reply without a list, a refusal and a stopped transport keep the cards.
    const QStringList before = titles(screen);
    // Three scripted replies, used in order by the next loads: a list that is an object, a
    // refusal, then HTTP 500 for every later request.
    standin.script("Qingdan", "myqingdan").reply(Json{{"code", "1"}, {"list", Json{{"a", 1}}}}).once();
    standin.script("Qingdan", "myqingdan").reply(Json{{"code", "0"}, {"msg", "门店已停用"}}).once();
    standin.script("Qingdan", "myqingdan").status(500);
    // Rounds start at 3 because two loads are already done; each waits for one more load and
    // expects the same cards.
    for (int round = 3; round <= 5; ++round) {
        QingListScreenTestPeer::applyLayoutSettings(*screen, screen->layout());
        ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->loadsDone() >= round; }, 15000));
        EXPECT_EQ(titles(screen), before) << round;
    }
    // Only the refusal's msg is expected as a toast.
    EXPECT_TRUE(toasts().contains(QStringLiteral("门店已停用")));
}

TEST_F(QingNetScreensTest, WithoutAViewedCustomerNothingIsAsked)
{
    // With no viewed customer, neither screen sends a request and both titles leave out the
    // customer name.
    SharedHelper::setNowCustomerPhone(QString());
    SharedHelper::setNowCustomerName(QString());
    QingDanNet *screen = open<QingDanNet>("qingDanNet");
    EXPECT_EQ(title(screen), QStringLiteral("清单列表(网络)"));
    EXPECT_TRUE(titles(screen).isEmpty());
    // Opened directly with a list name and the id "3".
    QingDetailNet *detail = open<QingDetailNet>("qingDetailNet", QStringLiteral("婚纱精选"), QStringLiteral("3"));
    EXPECT_EQ(title(detail), QStringLiteral("婚纱精选 清单(网络)"));
    EXPECT_TRUE(titles(detail).isEmpty());
    EXPECT_TRUE(requests("Qingdan", "myqingdan").isEmpty());
    EXPECT_TRUE(requests("Qingdan", "qingdanzuopin").isEmpty());
}

TEST_F(QingNetScreensTest, ACompareStartedFromTheDetailsShowsTheCardsCovers)
{
    QingDanNet *lists = open<QingDanNet>("qingDanNet");
    // Opens the second list's details and waits for its two cards.
    tap(cards(lists)[1]);
    QingDetailNet *screen = waitFor<QingDetailNet>();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return titles(screen).size() == 2; }));
    // Compare mode rebuilds the cards; a badge on the second card shows the rebuild is done.
    screen->compare()->toggleCompareMode();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !cards(screen).isEmpty() && cards(screen)[1]->findChild<ArtworkCompareSelectBadge *>(); }));
    // In compare mode each tap selects a card instead of opening anything.
    tap(cards(screen)[0]);
    tap(cards(screen)[1]);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->compare()->compareSession().count() == 2; }));

    // The downloaded work shows its file, the one not held here the server's cover.
    tap(screen->findChild<QWidget *>(QStringLiteral("compareSelectStart")));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentWidget()->objectName() == ArtworkComparePage::kRouteName; }));
    // The compare page holds one stripSlot_ widget per selected work, and each must show an image,
    // local or remote.
    const QList<QWidget *> stripSlots = navigator->currentWidget()->findChildren<QWidget *>(QRegularExpression("^stripSlot_"));
    ASSERT_EQ(stripSlots.size(), 2);
    for (const QWidget *slot : stripSlots) {
        const auto *cover = slot->findChild<ArtworkCompareSquareCover *>();
        ASSERT_TRUE(cover);
        EXPECT_TRUE(cover->showsImage()) << slot->objectName().toStdString() << ": no grey square";
    }
}

TEST_F(QingNetScreensTest, DetailsShowRemoveCompareAndOpenTheViewer)
{
    QingDanNet *lists = open<QingDanNet>("qingDanNet");
    const QString listId = jsonText(lists->items()[1]["id"]);
    tap(cards(lists)[1]);
    QingDetailNet *screen = waitFor<QingDetailNet>();
    ASSERT_TRUE(screen);
    EXPECT_EQ(title(screen), QStringLiteral("王小姐 旅拍备选 清单(网络)"));
    // Items are padded with entries that build no card, so their count is a multiple of the
    // columns while only two cards show.
    EXPECT_EQ(screen->items().size() % size_t(screen->layout().columns), 0u) << "padded to whole rows";
    const QStringList shownTitles = titles(screen);
    ASSERT_EQ(shownTitles.size(), 2);
    EXPECT_EQ(shownTitles[1], QStringLiteral("已下架作品"));
    const QList<StandinRequest> asked = requests("Qingdan", "qingdanzuopin");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].field("detailed_list_id"), listId);
    // Work 999 is not downloaded: its cover comes from the server.
    const QString remote = jsonString(screen->items()[1], "cover");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !imageRequests(remote).isEmpty(); }, 15000));
    EXPECT_TRUE(imageRequests(remote).first().endsWith(kResize));

    // Removal names the row, not the work, and reloads.
    const QString rowId = jsonText(screen->items()[1]["id"]);
    // Row id and product_id differ, so the request below shows which one removal sends.
    ASSERT_NE(rowId, jsonText(screen->items()[1]["product_id"]));
    // Removal sends deleteqingdanproduct with the row id, then reloads: qingdanzuopin is asked
    // twice and one card remains.
    tap(button(cards(screen)[1], "qingListDelete"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return titles(screen).size() == 1; }));
    const QList<StandinRequest> removed = requests("Qingdan", "deleteqingdanproduct");
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0].field("id"), rowId);
    EXPECT_EQ(requests("Qingdan", "qingdanzuopin").size(), 2);

    // Compare mode: badges instead of delete buttons, a tap selects by product_id.
    screen->compare()->toggleCompareMode();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !cards(screen).isEmpty() && cards(screen)[0]->findChild<ArtworkCompareSelectBadge *>(); }));
    EXPECT_FALSE(button(cards(screen)[0], "qingListDelete"));
    // A tap in compare mode selects the work by product_id and stays on this screen.
    tap(cards(screen)[0]);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->compare()->compareSession().count() == 1; }));
    EXPECT_TRUE(screen->compare()->compareSession().isSelected(screen->items()[0]["product_id"]));
    EXPECT_EQ(navigator->currentWidget(), screen);
    // Leaving compare mode rebuilds the cards with their delete buttons.
    screen->compare()->exitCompareMode();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !cards(screen).isEmpty() && button(cards(screen)[0], "qingListDelete"); }));

    // A card opens the viewer on the work with the list context for the way back.
    const QString workId = jsonText(screen->items()[0]["product_id"]);
    const QString workTitle = titles(screen)[0];
    // Outside compare mode a tap opens PicLook on the work with the details data file, records a
    // view click and stores the list's id and name in commonDatas.
    tap(cards(screen)[0]);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentWidget()->objectName() == "PicLook"; }));
    EXPECT_EQ(navigator->currentWidget()->property("id").toString(), workId);
    EXPECT_EQ(navigator->currentWidget()->property("dataFile").toString(), QStringLiteral("-6imagesDetails.dat"));
    EXPECT_EQ(recorder.clicks.last(), "查看作品|" + workId + "|work|清单详情|" + workTitle);
    commonDatas &d = commonDatas::instance();
    EXPECT_EQ(d.qingdanid(), listId);
    EXPECT_EQ(d.qingdanName(), QStringLiteral("旅拍备选"));

    // What the viewer's back builds from that context: the same list under the same title.
    const RouteTarget back = ScreenTargets::qingDetailNet(d.qingdanName(), d.qingdanid());
    // Rebuilding from the stored context shows the same list, and after that screen's first frame
    // the stored id is cleared.
    navigator->pushReplacement(back.routeName, back.build());
    QingDetailNet *again = waitFor<QingDetailNet>();
    ASSERT_TRUE(again);
    EXPECT_EQ(title(again), QStringLiteral("王小姐 旅拍备选 清单(网络)"));
    EXPECT_EQ(titles(again).size(), 1);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return d.qingdanid().isEmpty(); })) << "cleared after the first frame";
}

TEST_F(QingNetScreensTest, ARowWithoutANameIsAnUnknownWorkAndReportedSo)
{
    // Scripted rows: 71 has a numeric product_id 108 and no name, 72 has a name but a blank cover.
    standin.script("Qingdan", "qingdanzuopin")
        .reply(Json{{"code", "1"},
                    {"data", Json::array({Json{{"id", 71}, {"product_id", 108}, {"cover", ""}},
                                          Json{{"id", 72}, {"product_id", "555"}, {"product_name", "无图"}, {"cover", " "}}})}})
        .once();
    QingDetailNet *screen = open<QingDetailNet>("qingDetailNet", QStringLiteral("周末"), QStringLiteral("9"));
    EXPECT_EQ(titles(screen), (QStringList{"未知作品", "无图"}));
    const QList<QingListCardFrame *> shown = cards(screen);
    // Work 108 is downloaded, so row 71 shows its file despite the empty cover.
    EXPECT_TRUE(qobject_cast<ArtworkGridCover *>(shown[0]->cover())) << "work 108 is downloaded";
    EXPECT_TRUE(qobject_cast<QingEmptyCover *>(shown[1]->cover())) << "neither local nor a cover address";
    tap(shown[0]);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentWidget()->objectName() == "PicLook"; }));
    // The click names product 108 and the fallback title.
    EXPECT_EQ(recorder.clicks.last(), QStringLiteral("查看作品|108|work|清单详情|未知作品"));

    // A reply whose data is no array, and a refusal, keep the cards.
    standin.script("Qingdan", "qingdanzuopin").reply(Json{{"code", "1"}, {"data", "none"}}).once();
    standin.script("Qingdan", "qingdanzuopin").reply(Json{{"code", "0"}, {"msg", "清单不存在"}}).once();
    standin.script("Qingdan", "qingdanzuopin")
        .reply(Json{{"code", "1"}, {"data", Json::array({Json{{"id", 72}, {"product_id", "555"}, {"product_name", "无图"}}})}});
    // The fresh screen's first load gets data "none" and shows no cards.
    QingDetailNet *again = open<QingDetailNet>("qingDetailNet", QStringLiteral("周末"), QStringLiteral("9"));
    EXPECT_TRUE(titles(again).isEmpty());
    QingListScreenTestPeer::applyLayoutSettings(*again, again->layout());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return again->loadsDone() >= 2; }, 15000));
    EXPECT_TRUE(titles(again).isEmpty());
    EXPECT_TRUE(toasts().contains(QStringLiteral("清单不存在")));
    // The third load gets the one-row reply and shows its card.
    QingListScreenTestPeer::applyLayoutSettings(*again, again->layout());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return again->loadsDone() >= 3; }, 15000));
    EXPECT_EQ(titles(again), QStringList{"无图"});
}

TEST_F(QingNetScreensTest, TheTopBarsBackLeadsFromDetailsToTheServerLists)
{
    // Guarded navigation reads this injected clock; the back tap comes 100000 after the open.
    GuardedNavigation::setClockForTests([] { return qint64(100000); });
    QingDanNet *lists = open<QingDanNet>("qingDanNet");
    tap(cards(lists)[0]);
    QingDetailNet *detail = waitFor<QingDetailNet>();
    ASSERT_TRUE(detail);
    GuardedNavigation::setClockForTests([] { return qint64(200000); });
    QTest::mouseClick(detail->header()->findChild<PicLookChromeIconButton *>(QStringLiteral("headerBackButton")),
                      Qt::LeftButton);
    lists = waitFor<QingDanNet>();
    ASSERT_TRUE(lists);
    EXPECT_FALSE(commonDatas::instance().isQinDetail());
    EXPECT_EQ(title(lists), QStringLiteral("王小姐 清单列表(网络)"));
    EXPECT_EQ(titles(lists), (QStringList{"婚纱精选(2)", "旅拍备选(2)"}));
    // Restores the default clock for later tests.
    GuardedNavigation::setClockForTests({});
}
