// The customer list dialog offscreen as "sales" against the stand-in's demo shop: the load in
// chunks, the table, the client paging and page jumps, "查看清单", the failures, and that only the
// newest load is applied. Widgets are found by object name.
#include "commons/net/dio_client.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "commons/ui/route.h"
#include "provider/common_datas.h"
#include "provider/customer_context.h"
#include "features/lists/qing_dan_net.h"
#include "support/log_capture.h"
#include "support/standin_fixture.h"
#include "features/lists/list_dialog_fixture.h"
#include "support/test_env.h"
#include "support/toast_capture.h"
#include "features/talk/talk_event_target.h"
#include "features/talk/talk_events.h"
#include "features/lists/customer_list_dialog.h"
#include "widgets/header.h"
#include "widgets/header_title_block.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

// The customer list's own steps: the time shown, the page size, a page, a customer's lists.
class CustomerListDialogTestPeer
{
public:
    // Each forwarder reaches a private member of CustomerListDialog so a test can drive one step
    // directly instead of through the widgets; onViewQingdan hands back its coroutine task, which
    // the caller runs to completion with TestEnv::run.
    static QString formatCreateTime(const Json &value) { return CustomerListDialog::_formatCreateTime(value); }
    static void onPageSizeChanged(CustomerListDialog &dialog, int size) { dialog._onPageSizeChanged(size); }
    static void goPage(CustomerListDialog &dialog, int page) { dialog._goPage(page); }
    static QCoro::Task<> onViewQingdan(CustomerListDialog &dialog, Json row) { return dialog._onViewQingdan(std::move(row)); }
};

namespace {

// Bound to TalkEvents in SetUp, so the dialog's tracked clicks land here; the view-lists test
// expects exactly one entry after a single click.
class ClickRecorder final : public TalkEventTarget
{
public:
    void trackClick(const QString &action, const Json &, const std::optional<QString> &pageName, const QString &targetId,
                    const QString &, const QString &targetType) override
    {
        // Each click becomes one "action|targetId|targetType|pageName" string, with an absent page
        // name giving an empty last field.
        clicks << QStringList{action, targetId, targetType, pageName.value_or(QString())}.join(u'|');
    }
    QStringList clicks;
};

// Builds one reply with n customers, ids 1 to n, all named 客户i so none is left out as nameless.
// Phones are 137 followed by 10000000 + i, e.g. i = 7 gives 13710000007. Every row has the same
// create_time, and total is sent as text. With n = 0 the members array is empty and total is "0".
Json customers(int n)
{
    Json members = Json::array();
    for (int i = 1; i <= n; ++i)
        members.push_back(Json{{"id", i}, {"name", "客户" + std::to_string(i)},
                               {"phone", "137" + std::to_string(10000000 + i)}, {"qdcount", i % 3},
                               {"create_time", 1767225600}});
    return Json{{"code", "1"}, {"members", members}, {"total", std::to_string(n)}};
}

class CustomerListDialogTest : public ListDialogFixture<StandinFixture>
{
protected:
    // Points the client at the standin's server and stores the session values before any dialog
    // opens. The current customer stored here is what the view-lists test expects to survive a
    // click on another row.
    void SetUp() override
    {
        ListDialogFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("10086"));
        SharedHelper::setString(QStringLiteral("username"), QStringLiteral("sales"));
        SharedHelper::setString(QStringLiteral("session_token"), QStringLiteral("sess-cl"));
        SharedHelper::setString(QStringLiteral("isLogin"), QStringLiteral("yes"));
        // "1" takes the view-lists click to the network lists route qingDanNet; the blank-name
        // test switches it to "0" to reach the route qingDan.
        SharedHelper::setString(QStringLiteral("qingdantype"), QStringLiteral("1"));
        CustomerContext::storeCurrent(QStringLiteral("当前客户"), QStringLiteral("13600000000"), QString());
        TalkEvents::bind(&recorder);
        // Defaults to the picLook page pushed by ListDialogFixture; a test may point it at another
        // screen before calling open again.
        opener = page;
    }
    void TearDown() override
    {
        // The recorder is a member of this fixture, so it is unbound before the fixture goes; the
        // customer context filled by SetUp and the view tests is cleared so the next test starts
        // from none.
        TalkEvents::unbind(&recorder);
        CustomerContext::clearForNewEntry();
        ListDialogFixture::TearDown();
    }

    // Opens the dialog from the opener and waits for its first load to be applied.
    CustomerListDialog *open(bool waitForLoad = true)
    {
        // The task of show is kept in the fixture so it outlives this call; tests later wait for
        // showing->isReady() to learn that the dialog has finished. A new open replaces, and so
        // destroys, the previous task, as the failure test does in each round.
        showing = std::make_unique<QCoro::Task<>>(CustomerListDialog::show(opener));
        CustomerListDialog *dialog = nullptr;
        // Scans every CustomerListDialog under the window and keeps the last one not yet closed,
        // so a dialog closed in an earlier round but not yet deleted is never returned.
        EXPECT_TRUE(TestEnv::waitUntil([&] {
            // A closed one may still wait for its deletion.
            for (CustomerListDialog *d : window.findChildren<CustomerListDialog *>()) {
                if (!d->isClosed())
                    dialog = d;
            }
            return dialog != nullptr;
        }));
        // With waitForLoad false the caller gets the dialog while its first load may still be
        // running, which the superseding and closing tests need; 15 s covers the three chunks of
        // the default shop.
        if (dialog && waitForLoad)
            EXPECT_TRUE(TestEnv::waitUntil([&] { return dialog->loadsApplied() >= 1; }, 15000));
        return dialog;
    }
    template<typename W>
    static W *child(QWidget *dialog, const QString &name)
    {
        // EXPECT rather than ASSERT lets this stand inside expressions: an absent widget records a
        // failure naming the object and yields null.
        W *found = dialog->findChild<W *>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    static QStringList pageButtons(CustomerListDialog *dialog)
    {
        QStringList texts;
        // The numbered buttons are looked up as siblings of the prev button, so they must share
        // its parent widget.
        QWidget *row = child<QWidget>(dialog, QStringLiteral("customerListPrev"))->parentWidget();
        // Goes through the children in their order, taking the text of buttons named
        // customerListPage followed by digits, and the text of the gap label (kGap). Prev, next
        // and every other widget are skipped, so six pages read as "1" to "6".
        for (QObject *o : row->findChildren<QObject *>()) {
            auto *w = qobject_cast<QWidget *>(o);
            if (!w)
                continue;
            static const QRegularExpression number(QStringLiteral("^customerListPage\\d+$"));
            if (auto *button = qobject_cast<QPushButton *>(w); button && number.match(w->objectName()).hasMatch())
                texts << button->text();
            else if (auto *gap = qobject_cast<QLabel *>(w); gap && w->objectName() == u"customerListGap")
                texts << gap->text();
        }
        return texts;
    }
    static QStringList shownNames(CustomerListDialog *dialog)
    {
        QStringList names;
        // Each row widget's first cell holds the name. The count is the number of rows on the
        // current client page, e.g. 9 on page 6 of 109 customers at 20 a page.
        for (QWidget *row : dialog->findChildren<QWidget *>(QStringLiteral("customerListRow"))) {
            names << row->findChild<QLabel *>(QStringLiteral("customerListCell0"))->text();
        }
        return names;
    }
    static QString totalText(CustomerListDialog *dialog)
    {
        return child<QLabel>(dialog, QStringLiteral("customerListTotal"))->text();
    }
    static bool showsNoData(CustomerListDialog *dialog)
    {
        // Yields false when the empty label does not exist; it yields true only when the label's
        // text equals kNoData.
        auto *text = dialog->findChild<QLabel *>(QStringLiteral("customerListEmptyText"));
        return text && text->text() == CustomerListDialog::kNoData;
    }
    void search(CustomerListDialog *dialog, const QString &text)
    {
        QLineEdit *field = child<QLineEdit>(dialog, QStringLiteral("customerListSearch"));
        field->setText(text);
        QTest::mouseClick(child<QPushButton>(dialog, QStringLiteral("customerListSearchButton")), Qt::LeftButton);
    }
    void jump(CustomerListDialog *dialog, const QString &text)
    {
        QLineEdit *field = child<QLineEdit>(dialog, QStringLiteral("customerListJumpField"));
        field->setText(text);
        QTest::mouseClick(child<QPushButton>(dialog, QStringLiteral("customerListJumpButton")), Qt::LeftButton);
    }
    QStringList pagesAsked() const
    {
        QStringList pages;
        // Each customerlist request the standin received reads as "page/pagenumber", e.g. "2/50"
        // for the second chunk of 50; clearRequests empties the list.
        for (const StandinRequest &r : standin.requestsFor(QStringLiteral("qingdan"), QStringLiteral("customerlist")))
            pages << r.field(QStringLiteral("page")) + u'/' + r.field(QStringLiteral("pagenumber"));
        return pages;
    }

    // A QPointer, so an opener deleted by a route replacement reads as null rather than dangling.
    QPointer<QWidget> opener;
    ClickRecorder recorder;
    std::unique_ptr<QCoro::Task<>> showing;
};

} // namespace

TEST(CustomerListDialogTables, PageButtons)
{
    // pageItems yields page numbers, with nullopt marking a gap shown as kGap.
    auto text = [](int pages, int current) {
        QStringList out;
        for (const std::optional<int> &item : CustomerListDialog::pageItems(pages, current))
            out << (item ? QString::number(*item) : CustomerListDialog::kGap);
        return out.join(u' ');
    };
    // In these cases the first two and last two pages appear, with current - 1 to current + 1, and
    // a gap for any skipped run, even a single page such as 3 in (10, 5). With 9 pages every
    // number appears.
    EXPECT_EQ(text(20, 10), QStringLiteral("1 2 … 9 10 11 … 19 20"));
    EXPECT_EQ(text(20, 1), QStringLiteral("1 2 … 19 20"));
    EXPECT_EQ(text(20, 3), QStringLiteral("1 2 3 4 … 19 20"));
    EXPECT_EQ(text(10, 5), QStringLiteral("1 2 … 4 5 6 … 9 10"));
    EXPECT_EQ(text(20, 20), QStringLiteral("1 2 … 19 20"));
    EXPECT_EQ(text(9, 5), QStringLiteral("1 2 3 4 5 6 7 8 9"));
    EXPECT_EQ(text(1, 1), QStringLiteral("1"));
}

TEST(CustomerListDialogTables, CreationTimes)
{
    const qint64 seconds = 1767225600 + 9 * 3600 + 5 * 60;
    // Computed in local time so the check holds in any time zone.
    const QString expected = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString("yyyy-MM-dd  HH:mm");
    // The format's two spaces between date and time make 17 characters.
    EXPECT_EQ(expected.size(), 17);
    struct Case
    {
        const char *name;
        Json value;
        QString shown;
    };
    // Seconds and milliseconds, as numbers or trimmed text, and a real number all show the same
    // minute. Zero, negatives, unparsable or fractional text, values too large to show, bools and
    // objects all give an empty string.
    const QList<Case> cases = {
        {"seconds", seconds, expected},
        {"milliseconds", seconds * 1000 + 999, expected},
        {"seconds as text", " " + std::to_string(seconds) + " ", expected},
        {"milliseconds as text", std::to_string(seconds * 1000), expected},
        {"a real number is cut", double(seconds) + 0.9, expected},
        {"absent", Json(), {}},
        {"zero", 0, {}},
        {"zero as text", "0", {}},
        {"empty text", "", {}},
        {"negative", -5, {}},
        {"negative milliseconds", -seconds * 1000, {}},
        {"no number", "abc", {}},
        {"a real number as text", "1767225600.5", {}},
        {"beyond the years the platform shows", std::numeric_limits<qint64>::max(), {}},
        {"unsigned beyond qint64", std::numeric_limits<quint64>::max(), {}},
        {"a bool", true, {}},
        {"an object", Json{{"t", 1}}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CustomerListDialogTestPeer::formatCreateTime(c.value), c.shown) << c.name;
}

TEST_F(CustomerListDialogTest, TheDemoShopsCustomersLoadInChunksAndShowPagedOnTheClient)
{
    // The default shop has 120 customers, asked for in chunks of 50, hence three requests. The 11
    // nameless ones are dropped, leaving 109. At 20 a page that is ceil(109 / 20) = 6 pages.
    CustomerListDialog *dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(pagesAsked(), (QStringList{"1/50", "2/50", "3/50"}));
    // From the 1280 × 800 window: 0.72 × 1280 = 921.6, shown as 922, and 0.9 × 800 = 720.
    EXPECT_EQ(dialog->size(), QSize(922, 720)) << "72 % of the width, 90 % of the height";
    EXPECT_EQ(child<QLabel>(dialog, QStringLiteral("customerListTitle"))->text(), QStringLiteral("客户列表"));
    EXPECT_EQ(dialog->total(), 109) << "the 11 nameless customers are left out";
    EXPECT_EQ(totalText(dialog), QStringLiteral("共 109 条"));
    const QStringList names = shownNames(dialog);
    ASSERT_EQ(names.size(), 20);
    EXPECT_EQ(names.first(), QStringLiteral("王小姐"));
    EXPECT_EQ(pageButtons(dialog), (QStringList{"1", "2", "3", "4", "5", "6"}));
    EXPECT_FALSE(child<QPushButton>(dialog, QStringLiteral("customerListPrev"))->isEnabled());
    EXPECT_TRUE(child<QPushButton>(dialog, QStringLiteral("customerListNext"))->isEnabled());

    // The first row's cells: name, phone, number of lists, creation time.
    QWidget *first = dialog->findChildren<QWidget *>(QStringLiteral("customerListRow")).value(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->findChild<QLabel *>(QStringLiteral("customerListCell1"))->text(), QStringLiteral("13800138000"));
    EXPECT_EQ(first->findChild<QLabel *>(QStringLiteral("customerListCell2"))->text(), QStringLiteral("2"));
    EXPECT_EQ(first->findChild<QLabel *>(QStringLiteral("customerListCell3"))->text(),
              CustomerListDialogTestPeer::formatCreateTime(1767225600));

    // Page 6 holds the last 9; 50 a page makes three pages and returns to page 1.
    QTest::mouseClick(child<QPushButton>(dialog, QStringLiteral("customerListPage6")), Qt::LeftButton);
    EXPECT_EQ(dialog->page(), 6);
    EXPECT_EQ(shownNames(dialog).size(), 9);
    EXPECT_FALSE(child<QPushButton>(dialog, QStringLiteral("customerListNext"))->isEnabled());
    CustomerListDialogTestPeer::onPageSizeChanged(*dialog, 50);
    EXPECT_EQ(dialog->page(), 1);
    EXPECT_EQ(pageButtons(dialog), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(child<QComboBox>(dialog, QStringLiteral("customerListPageSize"))->currentText(), QStringLiteral("50 条"));
    EXPECT_EQ(pagesAsked().size(), 3) << "paging asks the server nothing";

    // A search reloads everything for its keyword; a reset for all again.
    standin.clearRequests();
    // The keyword is trimmed before it is stored and sent. The reload is the second applied load,
    // and its 10 named matches fit on one page.
    search(dialog, QStringLiteral(" 客户11 "));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return dialog->loadsApplied() >= 2; }, 15000));
    EXPECT_EQ(dialog->keyword(), QStringLiteral("客户11"));
    EXPECT_EQ(shownNames(dialog).size(), 10);
    EXPECT_EQ(standin.requestsFor("qingdan", "customerlist").value(0).field("keyword"), QStringLiteral("客户11"));
    // Reset empties the search field and reloads all customers as the third applied load, bringing
    // the total back to 109.
    QTest::mouseClick(child<QPushButton>(dialog, QStringLiteral("customerListResetButton")), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return dialog->loadsApplied() >= 3; }, 15000));
    EXPECT_TRUE(child<QLineEdit>(dialog, QStringLiteral("customerListSearch"))->text().isEmpty());
    EXPECT_EQ(dialog->total(), 109);
}

TEST_F(CustomerListDialogTest, PageSizesAndJumps)
{
    // Every request now gets the same 45 named customers. At 20 a page that makes 3 pages, with 5
    // rows on page 3, and at 30 a page it makes 2 pages.
    standin.script(QStringLiteral("qingdan"), QStringLiteral("customerlist")).reply(customers(45));
    CustomerListDialog *dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(pageButtons(dialog), (QStringList{"1", "2", "3"}));
    CustomerListDialogTestPeer::goPage(*dialog, 3);
    EXPECT_EQ(shownNames(dialog).size(), 5);
    CustomerListDialogTestPeer::onPageSizeChanged(*dialog, 30);
    EXPECT_EQ(dialog->page(), 1) << "another page size returns to page 1";
    EXPECT_EQ(pageButtons(dialog), (QStringList{"1", "2"}));
    // Back to 20 a page, so the jumps below work on 3 pages.
    CustomerListDialogTestPeer::onPageSizeChanged(*dialog, 20);

    struct Jump
    {
        const char *text;
        int from;
        int to;
    };
    // Each case starts from its own page. Text that is not a number, "abc" or empty, leaves the
    // page as it was. Numbers are kept within 1 to 3, so 99 gives 3 and 0 or -3 give 1.
    // Surrounding spaces are ignored.
    for (const Jump &j : {Jump{"abc", 2, 2}, Jump{"99", 1, 3}, Jump{"0", 2, 1}, Jump{"-3", 3, 1}, Jump{" 2 ", 1, 2},
                          Jump{"", 3, 3}}) {
        CustomerListDialogTestPeer::goPage(*dialog, j.from);
        jump(dialog, QString::fromUtf8(j.text));
        EXPECT_EQ(dialog->page(), j.to) << j.text;
        EXPECT_EQ(child<QLineEdit>(dialog, QStringLiteral("customerListJumpField"))->text(), QString::fromUtf8(j.text))
            << "the field keeps its text";
    }
}

TEST_F(CustomerListDialogTest, NoCustomersShowsOnePageAndNoData)
{
    // The reply gives total "0" and no members.
    standin.script(QStringLiteral("qingdan"), QStringLiteral("customerlist")).reply(customers(0));
    CustomerListDialog *dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(totalText(dialog), QStringLiteral("共 0 条"));
    // Even with no rows there is one page, and both arrows are disabled.
    EXPECT_EQ(pageButtons(dialog), (QStringList{"1"}));
    EXPECT_FALSE(child<QPushButton>(dialog, QStringLiteral("customerListPrev"))->isEnabled());
    EXPECT_FALSE(child<QPushButton>(dialog, QStringLiteral("customerListNext"))->isEnabled());
    EXPECT_TRUE(showsNoData(dialog));
}

TEST_F(CustomerListDialogTest, ViewListsMakesTheRowTheViewedCustomerAndReplacesTheScreenBehind)
{
    CustomerListDialog *dialog = open();
    ASSERT_TRUE(dialog);
    QWidget *second = dialog->findChildren<QWidget *>(QStringLiteral("customerListRow")).value(1);
    ASSERT_TRUE(second);
    const QString phone = second->findChild<QLabel *>(QStringLiteral("customerListCell1"))->text();
    const QString name = second->findChild<QLabel *>(QStringLiteral("customerListCell0"))->text();
    // Set false first, so that reading true after the click shows that the click set it.
    commonDatas::instance().changeIsZuopin(false);
    QTest::mouseClick(second->findChild<QPushButton *>(QStringLiteral("customerListViewButton")), Qt::LeftButton);

    // The dialog replaced the opener's picLook route rather than pushing a new one, so the stack
    // holds only qingDanNet.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == u"qingDanNet"; }));
    EXPECT_EQ(navigator->routes().size(), 1) << "the opener's screen was replaced, the dialog closed";
    // The clicked row becomes the viewed customer while the current customer from SetUp is left as
    // it was.
    EXPECT_EQ(CustomerContext::viewedPhone(), phone);
    EXPECT_EQ(CustomerContext::viewedName(), name);
    EXPECT_EQ(CustomerContext::currentPhone(), QStringLiteral("13600000000")) << "the current customer stays";
    EXPECT_EQ(CustomerContext::currentName(), QStringLiteral("当前客户"));
    EXPECT_TRUE(commonDatas::instance().isZuopin());
    // The click is tracked once, with the phone as target id, "customer" as target type and 客资列表
    // as page name.
    EXPECT_EQ(recorder.clicks, (QStringList{"客资列表查看清单|" + phone + "|customer|客资列表"}));
    EXPECT_TRUE(TestEnv::waitUntil([&] { return showing->isReady(); }));

    // The lists screen shows the chosen customer's lists.
    auto *lists = qobject_cast<QingDanNet *>(navigator->currentWidget());
    ASSERT_TRUE(lists);
    // The lists screen's own load asks for the viewed customer's lists once, by that customer's
    // phone.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return lists->loadsDone() >= 1; }, 15000));
    EXPECT_EQ(lists->header()->titleBlock()->title(), name + QStringLiteral(" 清单列表(网络)"));
    const auto asked = standin.requestsFor(QStringLiteral("Qingdan"), QStringLiteral("myqingdan"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].field(QStringLiteral("customerphone")), phone);
}

TEST_F(CustomerListDialogTest, ABlankNameIsStoredAsNoneAndTheLocalModeOpensTheLocalLists)
{
    CustomerListDialog *dialog = open();
    ASSERT_TRUE(dialog);
    // A whitespace-only name is stored as "nohave", and the phone is stored trimmed.
    TestEnv::run(CustomerListDialogTestPeer::onViewQingdan(*dialog, Json{{"name", "   "}, {"phone", " 13900000010 "}}));
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("nowcustomername")), QStringLiteral("nohave"));
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("nowcustomephone")), QStringLiteral("13900000010"));
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("qingDanNet"));

    // The local mode stores nothing and opens the local lists.
    SharedHelper::setString(QStringLiteral("qingdantype"), QStringLiteral("0"));
    opener = navigator->currentRoute()->widget();
    CustomerListDialog *local = open();
    ASSERT_TRUE(local);
    TestEnv::run(CustomerListDialogTestPeer::onViewQingdan(*local, Json{{"name", "客户1"}, {"phone", "13900000001"}}));
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("qingDan"));
    // The phone stored by the first click is still there, so the local mode stored nothing.
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("nowcustomephone")), QStringLiteral("13900000010"));
}

TEST_F(CustomerListDialogTest, AFailedChunkEmptiesTheTableAndShowsTheLoadersText)
{
    struct Case
    {
        const char *name;
        std::function<void(StandinScript &)> fault;
        QString toast;
    };
    const QList<Case> cases = {
        {"transport failure in the third chunk", [](StandinScript &s) { s.closeConnection(); },
         QStringLiteral("客户列表加载失败")},
        {"a failure code", [](StandinScript &s) { s.reply(Json{{"code", "0"}, {"msg", "门店已停用"}}); },
         QStringLiteral("门店已停用")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin.clearScripts();
        standin.clearRequests();
        // Each round opens a fresh dialog whose first load comes from the default shop, before the
        // scripts below exist.
        CustomerListDialog *dialog = open();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->total(), 109);
        // The next load: two chunks arrive, the third fails.
        Json full = customers(50);
        // Without total the loader keeps going while chunks come back full, so it reaches the
        // failing third request.
        full.erase("total");
        // The scripts answer in order: two full chunks, then the fault.
        standin.script("qingdan", "customerlist").reply(full).times(2);
        c.fault(standin.script("qingdan", "customerlist"));
        // An empty search starts a new load of all customers. That load fails, so it is applied as
        // an empty table.
        search(dialog, QString());
        ASSERT_TRUE(TestEnv::waitUntil([&] { return dialog->loadsApplied() >= 2; }, 15000));
        EXPECT_EQ(dialog->total(), 0);
        EXPECT_TRUE(dialog->pageRows().isEmpty());
        EXPECT_EQ(totalText(dialog), QStringLiteral("共 0 条"));
        EXPECT_TRUE(showsNoData(dialog));
        EXPECT_FALSE(dialog->loading());
        EXPECT_EQ(toasts(), QStringList{c.toast}) << "the loader's text only, none from the client";
        // Closing the dialog and waiting for the toast to leave means the next round's toasts()
        // starts empty.
        dialog->close();
        ASSERT_TRUE(TestEnv::waitUntil([&] { return showing->isReady(); }));
        ASSERT_TRUE(TestEnv::waitUntil([&] { return toasts().isEmpty(); }, 10000)) << "the toast goes after 2 s";
    }
}

TEST_F(CustomerListDialogTest, ANewerSearchSupersedesTheLoadStillRunning)
{
    // The first load's first chunk takes long; a search meanwhile fills the table.
    LogCapture::clearMirror();
    // Only the first request is delayed, so the search's request is answered at once by the
    // default shop.
    standin.script("qingdan", "customerlist").delay(1500).once();
    CustomerListDialog *dialog = open(false);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return pagesAsked().size() == 1; }));
    search(dialog, QStringLiteral("客户11"));
    // The first applied load is the search's, since the first load had not finished.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return dialog->loadsApplied() >= 1; }, 15000));
    EXPECT_EQ(dialog->keyword(), QStringLiteral("客户11"));
    EXPECT_EQ(dialog->total(), 10);
    // The older load's chunk arrives later and is dropped without asking for more.
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        return LogCapture::mirrorLinesWith(QStringLiteral("customerlist")).filter(QStringLiteral("request_ok")).size() >= 2;
    }, 15000));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->loadsApplied(), 1);
    EXPECT_EQ(dialog->total(), 10);
    EXPECT_EQ(shownNames(dialog).size(), 10);
    // One request came from the first load and one from the search, whose 10 rows fit in one
    // chunk.
    EXPECT_EQ(pagesAsked().size(), 2) << "the superseded load asked for no second chunk";
}

TEST_F(CustomerListDialogTest, ALoadEndingAfterTheDialogClosedChangesNothing)
{
    // The first request fails with status 500 after 800 ms, leaving time to close the dialog
    // before the failure arrives.
    standin.script("qingdan", "customerlist").delay(800).status(500).once();
    CustomerListDialog *dialog = open(false);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return pagesAsked().size() == 1; }));
    // Cleared after the first request, so the wait below sees only the late failure.
    LogCapture::clearMirror();
    QTest::mouseClick(child<QToolButton>(dialog, QStringLiteral("customerListClose")), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return showing->isReady(); }));
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        return !LogCapture::mirrorLinesWith(QStringLiteral("request_failed")).filter(QStringLiteral("customerlist")).isEmpty();
    }, 15000));
    QCoreApplication::processEvents();
    // The late failure shows no toast, asks for no further chunk, and leaves the opener's route in
    // place.
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_EQ(pagesAsked().size(), 1);
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("picLook")) << "the opener stays";
}
