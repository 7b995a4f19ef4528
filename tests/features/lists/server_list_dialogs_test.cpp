// The server twins of the list dialogs and the customer form, offscreen against the stand-in's
// demo shop "10086", driven by object name: what the salesperson sees, what reaches the server,
// the customer keys left behind and the clicks a bound talk recorder receives.
#include "commons/event_bus.h"
#include "commons/net/dio_client.h"
#include "commons/storage/shared_helper.h"
#include "provider/common_datas.h"
#include "provider/customer_context.h"
#include "features/lists/qingdan_requests.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/toast_watch.h"
#include "features/talk/talk_event_target.h"
#include "features/talk/talk_events.h"
#include "features/lists/customer_form.h"
#include "features/lists/list_dialog_fixture.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

namespace {

// The demo customer's phone, known to the standin server with two lists and the name "王小姐".
const QString kPhone = QStringLiteral("13800138000");

// One trackClick call as the recorder keeps it. The fifth argument, which is unnamed, is not
// stored.
struct Click
{
    QString action;
    QString targetId;
    QString targetType;
    Json metadata;
    QString page;
};

class ClickRecorder final : public TalkEventTarget
{
public:
    void trackClick(const QString &action, const Json &metadata, const std::optional<QString> &pageName,
                    const QString &targetId, const QString &, const QString &targetType) override
    {
        // A missing page name is stored as empty text, so tests can compare page with a plain
        // string.
        clicks.append({action, targetId, targetType, metadata, pageName.value_or(QString())});
    }
    QList<Click> clicks;
};

// Runs the list dialogs of shop "10086" against the standin server with a signed-in salesperson
// and no current customer, and binds a ClickRecorder as the talk target. Helpers open the chooser
// under the route "OrderDialogNet", count requests per module and action, and type a phone the way
// a user does.
class ServerListDialogsTest : public ListDialogFixture<StandinFixture>
{
protected:
    void SetUp() override
    {
        ListDialogFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("10086"));
        SharedHelper::setString(QStringLiteral("username"), QStringLiteral("sales"));
        SharedHelper::setString(QStringLiteral("session_token"), QStringLiteral("sess-9"));
        SharedHelper::setString(QStringLiteral("isLogin"), QStringLiteral("yes"));
        SharedHelper::setString(QStringLiteral("qingdantype"), QStringLiteral("1"));
        // Every test starts with no current customer, which is why the chooser shows "无" unless
        // enterCustomer ran.
        CustomerContext::clearForNewEntry();
        TalkEvents::bind(&recorder);
    }
    void TearDown() override
    {
        // The recorder is unbound first because it is a fixture member that dies with the fixture.
        TalkEvents::unbind(&recorder);
        // Clears the held-back sign-out that the new-list form test turns on.
        DioClient::suspendSessionKick(false);
        ListDialogFixture::TearDown();
    }

    // Stores the customer and shows its name before a dialog opens, so the chooser loads that
    // phone's lists.
    static void enterCustomer(const QString &name, const QString &phone, const QString &id)
    {
        CustomerContext::storeCurrent(name, phone, id);
        CustomerContext::showCurrentName(name);
    }
    void openChooser(const Json &workId) { ListDialogFixture::openChooser(workId, "OrderDialogNet"); }
    // The request list's size is cast to int to compare with plain counts.
    int requestCount(const QString &module, const QString &action) const
    {
        return int(standin.requestsFor(module, action).size());
    }
    // Types into the form's phone field and leaves it.
    void typePhone(const QString &digits)
    {
        auto *phone = find<QLineEdit>(QStringLiteral("customerFormPhone"));
        ASSERT_NE(phone, nullptr);
        // Clearing first stops the new digits from being appended to earlier text.
        phone->clear();
        QTest::keyClicks(phone, digits);
        // The synthetic focus-out stands for leaving the field, which is what triggers the phone
        // lookup. setText alone does not trigger it, as the lookup tests show.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(phone, &out);
    }
    // Null once no CustomerForm is shown, which
    // AFormClosedWhileItsSaveRunsStillMakesTheCustomerCurrent waits for.
    CustomerForm *form() const { return find<CustomerForm>(QStringLiteral("CustomerForm")); }

    ClickRecorder recorder;
};

TEST_F(ServerListDialogsTest, WithoutACustomerNothingCanBeAddedOrCreated)
{
    openChooser(Json(108));
    // The form status is true only while the chooser is open; closing it must reset the flag.
    EXPECT_TRUE(commonDatas::instance().qingdanformstatus());
    EXPECT_EQ(find<QLabel>(QStringLiteral("orderDialogCustomerName"))->text(), "无");
    EXPECT_EQ(find<QPushButton>(QStringLiteral("orderDialogCustomerButton"))->text(), "录入客户信息");
    tap(QStringLiteral("orderDialogCreateButton"));
    EXPECT_EQ(toasts(), QStringList{"请先添加客户信息"});
    EXPECT_EQ(navigator->currentRouteName(), "OrderDialogNet") << "no new-list form";
    EXPECT_TRUE(rows().isEmpty());
    // With no customer the chooser never asks for lists.
    EXPECT_EQ(requestCount("Qingdan", "myqingdan"), 0);

    // However it closes, it stops listening and Backspace works again in the viewer.
    tap(QStringLiteral("styledDialogCloseButton"));
    EXPECT_EQ(navigator->currentRouteName(), "picLook");
    EXPECT_FALSE(commonDatas::instance().qingdanformstatus());
    // Closing must also drop the chooser's "addCollect" listener.
    EXPECT_EQ(bus().listenerCount(QStringLiteral("addCollect")), 0u);
}

TEST_F(ServerListDialogsTest, GoingWithItsWindowItStillCleansUp)
{
    enterCustomer(QStringLiteral("王小姐"), kPhone, QStringLiteral("5001"));
    openChooser(Json(108));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().size() == 2; }));
    // Deleting the navigator takes the dialog with it, and qWait(0) lets any deferred deletion run
    // before the checks.
    delete navigator;
    QTest::qWait(0);
    EXPECT_FALSE(commonDatas::instance().qingdanformstatus());
    EXPECT_EQ(bus().listenerCount(QStringLiteral("addCollect")), 0u);
    // Changing the customer name after the dialog is gone must not reach it.
    commonDatas::instance().changeCustomerName(QStringLiteral("李"));
}

TEST_F(ServerListDialogsTest, AddingSendsTheWorkAndTheCountRises)
{
    enterCustomer(QStringLiteral("王小姐"), kPhone, QStringLiteral("5001"));
    openChooser(Json(105));
    EXPECT_EQ(find<QLabel>(QStringLiteral("orderDialogCustomerName"))->text(), "王小姐");
    EXPECT_EQ(find<QPushButton>(QStringLiteral("orderDialogCustomerButton"))->text(), "清除用户信息");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().size() == 2; }));
    // Each row reads "name|N个作品", with the count taken from the server.
    EXPECT_EQ(rows(), (QStringList{"婚纱精选|2个作品", "旅拍备选|2个作品"}));

    const QList<OrderDialogRow *> shown = window.findChildren<OrderDialogRow *>();
    QTest::mouseClick(shown.first()->addButton(), Qt::LeftButton);
    // One add raises the first list from 2 to 3, and that change comes from reloading the lists.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().value(0) == "婚纱精选|3个作品"; }));
    const auto sent = standin.requestsFor("Qingdan", "addqingdanzuopin");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().field("customerphone"), kPhone);
    EXPECT_EQ(sent.first().field("product_id"), "105");
    ASSERT_EQ(recorder.clicks.size(), 1);
    const Click &click = recorder.clicks.first();
    EXPECT_EQ(click.action, "加入清单");
    // The click targets the list the work went to, and its metadata carries only the work id as
    // text.
    EXPECT_EQ(click.targetId, sent.first().field("detailed_list_id"));
    EXPECT_EQ(click.targetType, "qingdan");
    EXPECT_EQ(click.page, "作品列表");
    EXPECT_EQ(click.metadata, (Json{{"zuopin_id", "105"}}));
    EXPECT_TRUE(toasts().isEmpty()) << "a success shows no message";

    // The same work again: the server's refusal is the only message, the count stays.
    QTest::mouseClick(window.findChildren<OrderDialogRow *>().first()->addButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return toasts().contains("该作品已在清单中"); }));
    EXPECT_EQ(rows().value(0), "婚纱精选|3个作品");
    // A refused add records no click, so clicks follow only accepted adds.
    EXPECT_EQ(recorder.clicks.size(), 1);
}

TEST_F(ServerListDialogsTest, ClearingKeepsTheIdAndEnteringShowsTheNewCustomersLists)
{
    enterCustomer(QStringLiteral("王小姐"), kPhone, QStringLiteral("5001"));
    openChooser(Json("107"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().size() == 2; }));
    tap(QStringLiteral("orderDialogCustomerButton"));
    // Clearing the customer keeps "customerid" but sets the name and phone keys to "nohave", then
    // opens the customer form and empties the rows.
    EXPECT_EQ(SharedHelper::getString("customerid"), "5001");
    for (const char *key : {"customername", "customerphone", "nowcustomephone", "nowcustomername"})
        EXPECT_EQ(SharedHelper::getString(QString::fromLatin1(key)), "nohave") << key;
    ASSERT_EQ(navigator->currentRouteName(), "customerForm");
    EXPECT_TRUE(rows().isEmpty());

    // A click beside the form does not close it here; "取消" does, and the dialog shows no customer.
    QTest::mouseClick(navigator->currentRoute()->widget()->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(navigator->currentRouteName(), "customerForm");
    tap(QStringLiteral("customerFormCancel"));
    EXPECT_EQ(navigator->currentRouteName(), "OrderDialogNet");
    EXPECT_EQ(find<QLabel>(QStringLiteral("orderDialogCustomerName"))->text(), "无");

    // Entering a known customer shows their lists.
    tap(QStringLiteral("orderDialogCustomerButton"));
    typePhone(kPhone);
    // Confirm is tapped only after the lookup has found the phone, so the form takes the known
    // customer's path.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return form()->exists(); }));
    tap(QStringLiteral("customerFormConfirm"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().size() == 2; }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("orderDialogCustomerName"))->text(), "王小姐");
}

TEST_F(ServerListDialogsTest, ListsOfACustomerNoLongerCurrentAreDropped)
{
    enterCustomer(QStringLiteral("王小姐"), kPhone, QStringLiteral("5001"));
    // The list reply is held back 600 ms so the customer can be forgotten while it is on its way.
    standin.script("Qingdan", "myqingdan").delay(600).once();
    openChooser(Json(108));
    CustomerContext::forgetCurrent();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return requestCount("Qingdan", "myqingdan") == 1; }));
    // 900 ms is longer than the 600 ms delay, so the reply has arrived; the rows stay empty
    // because it belonged to a customer no longer current.
    QTest::qWait(900);
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(ServerListDialogsTest, NewListFormMakesTheListOrKeepsItsName)
{
    enterCustomer(QStringLiteral("王小姐"), kPhone, QStringLiteral("5001"));
    openChooser(Json(108));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().size() == 2; }));
    tap(QStringLiteral("orderDialogCreateButton"));
    ASSERT_EQ(navigator->currentRouteName(), "OrderFormNet");
    auto *name = find<QLineEdit>(QStringLiteral("orderFormName"));

    // Blanks do nothing.
    QTest::keyClicks(name, QStringLiteral("   "));
    // A name of only blanks sends nothing.
    tap(QStringLiteral("orderFormConfirm"));
    EXPECT_EQ(requestCount("Qingdan", "addqingdan"), 0);

    // A refusal shows its reason twice and keeps the name; an ended session adds nothing.
    name->setText(QStringLiteral(" 周末 "));
    standin.script("Qingdan", "addqingdan").reply({{"code", "0"}, {"msg", "名称重复"}}).once();
    ToastWatch refusal(&window);
    tap(QStringLiteral("orderFormConfirm"));
    ASSERT_EQ(refusal.next(), "名称重复");
    // A refusal's reason is toasted twice, and both toasts must come before anything else.
    ASSERT_EQ(refusal.next(), "名称重复");
    DioClient::suspendSessionKick(true);
    standin.script("Qingdan", "addqingdan").reply({{"code", "2001"}, {"msg", "已下线"}}).once();
    // Return in the name field submits like the confirm button.
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return requestCount("Qingdan", "addqingdan") == 2; }));
    QTest::qWait(100);
    // With the sign-out held back, an ended session shows no toast, keeps the form open and keeps
    // the typed name.
    EXPECT_FALSE(toasts().contains("已下线"));
    EXPECT_EQ(navigator->currentRouteName(), "OrderFormNet");
    EXPECT_EQ(name->text(), " 周末 ");

    // Success: the name goes as typed, the form closes, the chooser shows the list on top.
    tap(QStringLiteral("orderFormConfirm"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == "OrderDialogNet"; }));
    // The name goes to the server untrimmed, leading and trailing spaces included.
    EXPECT_EQ(standin.requestsFor("Qingdan", "addqingdan").last().field("name"), " 周末 ");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().size() == 3; }));
    // The new list is shown first, with 0 works.
    EXPECT_EQ(rows().first(), " 周末 |0个作品");
    ASSERT_FALSE(recorder.clicks.isEmpty());
    // The new-list click is recorded with the list's name as its target and "查看清单" as its page.
    EXPECT_EQ(recorder.clicks.last().action, "新建清单");
    EXPECT_EQ(recorder.clicks.last().targetId, " 周末 ");
    EXPECT_EQ(recorder.clicks.last().page, "查看清单");
}

TEST_F(ServerListDialogsTest, AStoppedServerChangesNothing)
{
    enterCustomer(QStringLiteral("王小姐"), kPhone, QStringLiteral("5001"));
    openChooser(Json(108));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return rows().size() == 2; }));
    // The server goes away: every request now fails in transport.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    DioClient::setServerUrlForTests(QStringLiteral("http://127.0.0.1:%1/").arg(port));

    ToastWatch toast(&window);
    QTest::mouseClick(window.findChildren<OrderDialogRow *>().first()->addButton(), Qt::LeftButton);
    // A failed add shows some toast; only its presence is checked, not its text.
    ASSERT_FALSE(toast.next().isEmpty());
    tap(QStringLiteral("orderDialogCreateButton"));
    auto *name = find<QLineEdit>(QStringLiteral("orderFormName"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("新"));
    tap(QStringLiteral("orderFormConfirm"));
    ASSERT_FALSE(toast.next().isEmpty());
    QTest::qWait(100);
    EXPECT_EQ(navigator->currentRouteName(), "OrderFormNet") << "the form keeps its name for another try";
    EXPECT_EQ(name->text(), "新");
    tap(QStringLiteral("orderFormCancel"));
    // The rows still show the counts loaded before the server went away, and no click was recorded
    // for the failed actions.
    EXPECT_EQ(rows(), (QStringList{"婚纱精选|2个作品", "旅拍备选|2个作品"}));
    EXPECT_TRUE(recorder.clicks.isEmpty());

    // On the server nothing changed either.
    DioClient::setServerUrlForTests(baseUrl());
    QingdanRequests requests;
    const QList<Json> lists = TestEnv::run(requests.myqingdan(kPhone)).entries("list").value();
    ASSERT_EQ(lists.size(), 2);
    // Asking the real server again shows the first list still at 2 works.
    EXPECT_EQ(QingdanResult::integerOf(lists.first(), "num"), 2);
}

// Pushes a CustomerForm directly over the viewer, with the last argument true, so that a barrier
// click may close it. qWait(0) lets the push settle before the form is looked up.
class CustomerFormTest : public ServerListDialogsTest
{
protected:
    void SetUp() override
    {
        ServerListDialogsTest::SetUp();
        navigator->pushDialog(QStringLiteral("customerForm"), new CustomerForm, {}, true);
        QTest::qWait(0);
        ASSERT_NE(form(), nullptr);
    }
    QLineEdit *phone() const { return find<QLineEdit>(QStringLiteral("customerFormPhone")); }
    QLineEdit *name() const { return find<QLineEdit>(QStringLiteral("customerFormName")); }
    QString note() const
    {
        auto *label = find<QLabel>(QStringLiteral("customerFormPhoneNote"));
        // Empty text when the note label is not shown.
        return label ? label->text() : QString();
    }
};

TEST_F(CustomerFormTest, TenDigitsAreMarkedButStillSaved)
{
    // Only digits are kept, up to 11: "13a8 00138000999" gives 13800138000, and the trailing 999
    // is cut off.
    QTest::keyClicks(phone(), QStringLiteral("13a8 00138000999"));
    EXPECT_EQ(phone()->text(), "13800138000") << "digits only, at most 11";
    typePhone(QStringLiteral("1370000000"));
    EXPECT_EQ(note(), "用户电话输入错误");
    EXPECT_TRUE(phone()->property("errorBorder").toBool());
    EXPECT_EQ(form()->suffixKind(), "error");
    // A phone with ten digits is marked as an error and is not looked up.
    EXPECT_EQ(requestCount("Qingdan", "checkphone"), 0);

    tap(QStringLiteral("customerFormConfirm"));
    // Confirm with an empty name asks for the name and sends nothing.
    EXPECT_EQ(toasts(), QStringList{"请输入客户姓名"});
    name()->insert(QStringLiteral("  新客户 "));
    tap(QStringLiteral("customerFormConfirm"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == "picLook"; }));
    EXPECT_EQ(standin.requestsFor("Qingdan", "savecustomer").last().field("phone"), "1370000000");
    // The name is stored trimmed, while the 10-digit phone is still saved as typed.
    EXPECT_EQ(SharedHelper::getString("customername"), "新客户");
    EXPECT_EQ(SharedHelper::getString("customerphone"), "1370000000");
    // For a new customer the id comes from the server's reply, unlike a known customer, whose id
    // here is the phone.
    EXPECT_NE(SharedHelper::getString("customerid"), "1370000000") << "the server's member id";
    EXPECT_EQ(commonDatas::instance().customername(), "新客户");
    ASSERT_EQ(recorder.clicks.size(), 1);
    EXPECT_EQ(recorder.clicks.first().action, "录入客户信息");
    EXPECT_EQ(recorder.clicks.first().targetId, "1370000000");
    EXPECT_EQ(recorder.clicks.first().page, "首页");
}

TEST_F(CustomerFormTest, AKnownPhoneIsUpdatedAnUnknownOneEmptiesTheName)
{
    name()->insert(QStringLiteral("随便"));
    typePhone(QStringLiteral("13511112222"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !form()->checking(); }));
    // An unknown phone clears a name typed earlier.
    EXPECT_EQ(name()->text(), "") << "an unknown phone empties the name";
    EXPECT_EQ(form()->suffixKind(), "info");

    typePhone(kPhone);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return form()->exists(); }));
    EXPECT_EQ(name()->text(), "王小姐");
    EXPECT_EQ(note(), "用户信息存在");
    EXPECT_EQ(form()->suffixKind(), "exists");
    name()->setText(QStringLiteral("王女士"));
    tap(QStringLiteral("customerFormConfirm"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == "picLook"; }));
    // A customer the lookup found is renamed with updatecustomer and never saved again with
    // savecustomer.
    EXPECT_EQ(requestCount("Qingdan", "savecustomer"), 0);
    EXPECT_EQ(standin.requestsFor("Qingdan", "updatecustomer").last().field("name"), "王女士");
    EXPECT_EQ(SharedHelper::getString("customerid"), kPhone);
    EXPECT_EQ(commonDatas::instance().customername(), "王女士");
}

TEST_F(CustomerFormTest, ALookupCountsOnlyForItsPhone)
{
    // The reply for a phone no longer typed is dropped.
    standin.script("Qingdan", "checkphone").delay(500).once();
    typePhone(kPhone);
    // Replacing the text while the lookup is pending makes the delayed reply stale, so it must not
    // fill the name or mark the customer as existing.
    ASSERT_TRUE(form()->checking());
    phone()->setText(QStringLiteral("13522223333"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !form()->checking(); }));
    EXPECT_FALSE(form()->exists());
    EXPECT_EQ(name()->text(), "");

    // Found, then another phone typed without leaving the field: a new customer, not a rename.
    typePhone(kPhone);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return form()->exists(); }));
    phone()->setText(QStringLiteral("13644445555"));
    // The lookup's earlier hit does not count for the new phone, so confirm saves a new customer.
    tap(QStringLiteral("customerFormConfirm"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == "picLook"; }));
    EXPECT_EQ(requestCount("Qingdan", "updatecustomer"), 0);
    EXPECT_EQ(standin.requestsFor("Qingdan", "savecustomer").last().field("phone"), "13644445555");
    EXPECT_EQ(SharedHelper::getString("customerphone"), "13644445555");
}

TEST_F(CustomerFormTest, TheSavedIdAndTheFailures)
{
    struct Case
    {
        const char *name;
        std::function<void(StandinScript &)> script;
        bool closes;
        // Empty means the keys must still read "nohave" after the case.
        QString id; // "" when nothing is stored
    };
    const QString typed = QStringLiteral("13700000009");
    // A member id of 0 is stored as "0" and not treated as missing. With no member the typed phone
    // becomes the id. A refusal keeps the form open, and a transport failure closes it; in both
    // those cases nothing is stored.
    const std::vector<Case> cases = {
        {"member id 0", [](StandinScript &s) { s.reply({{"code", "1"}, {"member", {{"id", 0}}}}); }, true, "0"},
        {"no member", [](StandinScript &s) { s.reply({{"code", "1"}}); }, true, typed},
        {"refused", [](StandinScript &s) { s.reply({{"code", "0"}, {"msg", "重复"}}); }, false, ""},
        {"transport failure", [](StandinScript &s) { s.status(500); }, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the customer keys to "nohave", so each case's stored values come only from its
        // own save.
        CustomerContext::clearForNewEntry();
        // The form is pushed again only when the previous case closed it.
        if (!form())
            navigator->pushDialog(QStringLiteral("customerForm"), new CustomerForm, {}, true);
        QTest::qWait(0);
        c.script(standin.script("Qingdan", "savecustomer").once());
        phone()->setText(typed);
        name()->setText(QStringLiteral("客"));
        tap(QStringLiteral("customerFormConfirm"));
        ASSERT_TRUE(TestEnv::waitUntil([&] { return standin.requestsFor("Qingdan", "savecustomer").size() > 0; }));
        // Leaves the reply time to be handled before the route and keys are checked.
        QTest::qWait(150);
        EXPECT_EQ(navigator->currentRouteName() == "picLook", c.closes);
        EXPECT_EQ(SharedHelper::getString("customerid"), c.id.isEmpty() ? QStringLiteral("nohave") : c.id);
        EXPECT_EQ(SharedHelper::getString("customerphone"), c.id.isEmpty() ? QStringLiteral("nohave") : typed);
        // Clears the log so the next case waits for its own savecustomer request.
        standin.clearRequests();
    }
}

TEST_F(CustomerFormTest, AFormClosedWhileItsSaveRunsStillMakesTheCustomerCurrent)
{
    const QString typed = QStringLiteral("13700000010");
    // The save reply is held back 600 ms so the form can be popped while the request is running.
    standin.script("Qingdan", "savecustomer").delay(600).once();
    phone()->setText(typed);
    name()->setText(QStringLiteral("客"));
    tap(QStringLiteral("customerFormConfirm"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return requestCount("Qingdan", "savecustomer") > 0; }));
    navigator->pop();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return form() == nullptr; }));
    // The saved customer still becomes current after its form has gone.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return SharedHelper::getString("customerphone") == typed; }));
    QTest::qWait(100);
    EXPECT_EQ(navigator->currentRouteName(), "picLook");
}

TEST_F(CustomerFormTest, ABarrierClickClosesItWhenTheOpenerAllows)
{
    // Point (3, 3) of the dialog's parent lies outside the form, so this click lands on the
    // barrier and closes the form without saving.
    QTest::mouseClick(navigator->currentRoute()->widget()->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(navigator->currentRouteName(), "picLook");
    EXPECT_EQ(requestCount("Qingdan", "savecustomer"), 0);
}

} // namespace
