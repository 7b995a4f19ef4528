// The list and customer requests against the stand-in: every action's fields in order, how each
// kind of answer is judged, what the stand-in's list module answers, and the readers' tolerance.
#include "commons/event_bus.h"
#include "commons/net/dio_client.h"
#include "commons/storage/shared_helper.h"
#include "features/lists/qingdan_requests.h"
#include "support/log_capture.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/toast_capture.h"

#include <QSet>
#include <QUrl>
#include <QWidget>
#include <functional>

namespace {

using Outcome = QingdanResult::Outcome;

// The demo customer's phone; the standin's data answers it with two lists in shop "10086" and with
// the member "王小姐", which the list and form tests below rely on.
const QString kPhone = QStringLiteral("13800138000");
// Installed as the API token for every test; each row checks that only "Qingdan" requests carry it
// as "token", and that it never shows up in the captured log.
const QString kApiToken = QStringLiteral("5eedfacecafe00115eedfacecafe0011");
// Stored as the session token; every action must send it as "session_token", and like the API
// token it must stay out of the log mirror.
const QString kSessionToken = QStringLiteral("sess-qd-77");

// Points DioClient at the standin server, installs the test API token and signs in a salesperson
// of shop "10086". It also shows a window, which is the parent of each QingdanRequests and the
// widget whose toasts are read. Each "dioError" bus message is collected as text, so a test can
// check which module a failure was reported for.
class QingdanRequestsTest : public StandinFixture
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first because baseUrl() depends on it, and that URL is handed to
        // DioClient on the next line.
        StandinFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        // Saves the API token the build came with so TearDown can put it back; otherwise later
        // tests would inherit kApiToken or the empty token set by
        // StandinKeepsCustomersAndListsPerShop.
        _buildToken = DioClient::apiToken();
        DioClient::setApiTokenForTests(kApiToken);
        // "keynumber" is the shop: the rows expect it to reach the server as "shopid" "10086", and
        // switching it to "20001" shows another shop's (empty) data.
        SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("10086"));
        SharedHelper::setString(QStringLiteral("username"), QStringLiteral("sales"));
        SharedHelper::setString(QStringLiteral("session_token"), kSessionToken);
        SharedHelper::setString(QStringLiteral("isLogin"), QStringLiteral("yes"));
        window.resize(800, 600);
        window.show();
        // The returned id is kept so TearDown can remove this listener. The lambda captures this,
        // so it must not outlive the fixture.
        _dioErrors = bus().on(QStringLiteral("dioError"), [this](const Json &m) { dioErrors << jsonText(m); });
    }
    void TearDown() override
    {
        bus().off(QStringLiteral("dioError"), _dioErrors);
        // Undoes suspendSessionKick(true) from the table test, so a later test still gets the real
        // sign-out when a session ends.
        DioClient::suspendSessionKick(false);
        DioClient::setApiTokenForTests(_buildToken);
    }

    // Runs the coroutine to completion through TestEnv::run and hands back its result, so each
    // test reads outcomes in straight-line code.
    QingdanResult run(QCoro::Task<QingdanResult> &&task) { return TestEnv::run(std::move(task)); }

    QStringList toasts() const { return ToastCapture::texts(&window); }

    // The ids of the demo customer's first list and of its first row.
    QString firstListId()
    {
        // A real round trip to the standin server, so it also lands in the request log; that is
        // why the table test clears the log after fetching the ids.
        QingdanRequests r(&window);
        const QingdanResult lists = run(r.myqingdan(kPhone));
        // value(0) gives an empty Json when no list comes back, textOf then yields empty text, and
        // the table test asserts against that.
        return QingdanResult::textOf(lists.entries("list").value().value(0), "id");
    }
    QString firstRowId(const QString &listId)
    {
        QingdanRequests r(&window);
        const QingdanResult rows = run(r.qingdanzuopin(kPhone, listId));
        return QingdanResult::textOf(rows.entries("data").value().value(0), "id");
    }
    // The path below the stand-in's base of an address it answered.
    QString pathOf(const QString &url) const { return QUrl(url).path(); }

    QWidget window;
    QStringList dioErrors;

private:
    // Stays 0 until SetUp registers the listener.
    EventBus::ListenerId _dioErrors = 0;
    QString _buildToken;
};

// One row per action: how to send it (given the demo list's and row's ids) and the fields the
// server must see first, in this order.
struct Row
{
    const char *name;
    // Sent with its case as written: "Qingdan" requests carry the API token, while "qingdan" and
    // "index" do not.
    const char *module;
    const char *action;
    // Builds the request from the demo ids. Lambdas that ignore an id take it as auto.
    std::function<QCoro::Task<QingdanResult>(QingdanRequests &, const QString &listId, const QString &rowId)> send;
    // Only the leading fields are listed. Anything the client appends after them, such as
    // "session_token", is checked separately.
    std::function<StandinFields(const QString &listId, const QString &rowId)> fields;
    // False only for customerlist, whose refusals raise no toast.
    bool showsToast = true;
};

// Lets gtest print a failing parameter by its name instead of a raw byte dump.
void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

// Prepends shopid and then token, so the sent order is token, shopid, then the rest;
// withToken({{"phone", p}}) expects token, shopid, phone.
StandinFields withToken(StandinFields rest)
{
    rest.prepend({QStringLiteral("shopid"), QStringLiteral("10086")});
    rest.prepend({QStringLiteral("token"), kApiToken});
    return rest;
}

// Puts customerphone first among the rest before withToken runs, giving token, shopid,
// customerphone, then the action's own fields.
StandinFields forCustomer(StandinFields rest)
{
    rest.prepend({QStringLiteral("customerphone"), kPhone});
    return withToken(rest);
}

// The rows also fix trimming. savecustomer and updatecustomer trim phone and name, and
// customerlist trims its keyword. addqingdan sends " 周末 清单 " with its spaces.
const Row kRows[] = {
    {"myqingdan", "Qingdan", "myqingdan", [](QingdanRequests &r, auto, auto) { return r.myqingdan(kPhone); },
     [](auto, auto) { return forCustomer({}); }},
    {"deleteqingdan", "Qingdan", "deleteqingdan",
     [](QingdanRequests &r, const QString &list, auto) { return r.deleteqingdan(kPhone, list); },
     [](const QString &list, auto) { return forCustomer({{"detailed_list_id", list}}); }},
    {"qingdanzuopin", "Qingdan", "qingdanzuopin",
     [](QingdanRequests &r, const QString &list, auto) { return r.qingdanzuopin(kPhone, list); },
     [](const QString &list, auto) { return forCustomer({{"detailed_list_id", list}}); }},
    {"deleteqingdanproduct", "Qingdan", "deleteqingdanproduct",
     [](QingdanRequests &r, auto, const QString &row) { return r.deleteqingdanproduct(kPhone, row); },
     [](auto, const QString &row) { return forCustomer({{"id", row}}); }},
    {"addqingdanzuopin", "Qingdan", "addqingdanzuopin",
     [](QingdanRequests &r, const QString &list, auto) { return r.addqingdanzuopin(kPhone, QStringLiteral("105"), list); },
     [](const QString &list, auto) { return forCustomer({{"product_id", "105"}, {"detailed_list_id", list}}); }},
    {"addqingdan", "Qingdan", "addqingdan",
     [](QingdanRequests &r, auto, auto) { return r.addqingdan(kPhone, QStringLiteral(" 周末 清单 ")); },
     [](auto, auto) { return forCustomer({{"name", " 周末 清单 "}}); }},
    {"checkphone", "Qingdan", "checkphone", [](QingdanRequests &r, auto, auto) { return r.checkphone(kPhone); },
     [](auto, auto) { return withToken({{"phone", kPhone}}); }},
    {"savecustomer", "Qingdan", "savecustomer",
     [](QingdanRequests &r, auto, auto) { return r.savecustomer(QStringLiteral(" 13700000001 "), QStringLiteral(" 李先生 ")); },
     [](auto, auto) { return withToken({{"phone", "13700000001"}, {"name", "李先生"}}); }},
    {"updatecustomer", "Qingdan", "updatecustomer",
     [](QingdanRequests &r, auto, auto) { return r.updatecustomer(QStringLiteral(" 13800138000"), QStringLiteral("王女士 ")); },
     [](auto, auto) { return withToken({{"phone", kPhone}, {"name", "王女士"}}); }},
    {"customerlist", "qingdan", "customerlist",
     [](QingdanRequests &r, auto, auto) { return r.customerlist(QStringLiteral(" 客户1 "), 2); },
     [](auto, auto) {
         // No token and no customer phone. The keyword is trimmed to "客户1", the page goes as text
         // "2", and the page size is always "50".
         return StandinFields{{"shopid", "10086"}, {"keyword", "客户1"}, {"page", "2"}, {"pagenumber", "50"}};
     },
     false},
    {"qingdanDetailedBase", "qingdan", "detailed_base",
     [](QingdanRequests &r, const QString &list, auto) { return r.qingdanDetailedBase(list); },
     [](const QString &list, auto) { return StandinFields{{"shopid", "10086"}, {"id", list}}; }},
    {"indexDetailedBase", "index", "detailed_base",
     [](QingdanRequests &r, auto, auto) {
         return r.indexDetailedBase(QString(), QStringLiteral("周末"), QStringLiteral("108,107,106"));
     },
     [](auto, auto) {
         // An empty id still goes out as an "id" field with empty text, ahead of the title and the
         // comma-separated work ids.
         return StandinFields{{"shopid", "10086"}, {"id", ""}, {"title", "周末"}, {"workids", "108,107,106"}};
     }},
};

class QingdanRequestRows : public QingdanRequestsTest, public ::testing::WithParamInterface<Row>
{
};

TEST_P(QingdanRequestRows, SendsItsFieldsInOrderAndJudgesEveryKindOfAnswer)
{
    const Row &row = GetParam();
    const QString module = QString::fromLatin1(row.module);
    const QString action = QString::fromLatin1(row.action);
    // The ids are fetched live because the standin server assigns them; both fetches happen before
    // the log is cleared below.
    const QString listId = firstListId();
    const QString rowId = firstRowId(listId);
    ASSERT_FALSE(listId.isEmpty());
    ASSERT_FALSE(rowId.isEmpty());
    // Clearing the requests and the log mirror means requestsFor and the final log check see only
    // what this row's sends produced.
    standin.clearRequests();
    LogCapture::clearMirror();
    QingdanRequests requests(&window);

    // The stand-in's own answer.
    EXPECT_EQ(run(row.send(requests, listId, rowId)).outcome(), Outcome::ok);
    const auto sent = standin.requestsFor(module, action);
    // One call makes exactly one request: no retry and no second request.
    ASSERT_EQ(sent.size(), 1);
    const StandinFields expected = row.fields(listId, rowId);
    // mid compares just the first expected.size() fields, so any extra fields after them are
    // allowed.
    EXPECT_EQ(sent.first().fields.mid(0, expected.size()), expected);
    EXPECT_EQ(sent.first().field(QStringLiteral("session_token")), kSessionToken);
    EXPECT_EQ(sent.first().hasField(QStringLiteral("token")), module == QLatin1String("Qingdan"));

    // A refusal, with and without a message, and the client's toast (except for the customer list).
    standin.script(module, action).reply({{"code", "0"}, {"msg", "不行"}}).once();
    const QingdanResult refused = run(row.send(requests, listId, rowId));
    EXPECT_EQ(refused.outcome(), Outcome::refused);
    EXPECT_EQ(refused.refusalText(), "不行");
    // A refusal with no "msg" falls back to the text "请求失败".
    standin.script(module, action).reply({{"code", 7}}).once();
    const QingdanResult bare = run(row.send(requests, listId, rowId));
    EXPECT_EQ(bare.outcome(), Outcome::refused);
    EXPECT_EQ(bare.refusalText(), "请求失败");
    // Both refusal texts, "不行" and the fallback, must be toasted over the window, except for
    // customerlist.
    EXPECT_EQ(toasts().contains(QStringLiteral("不行")), row.showsToast);
    EXPECT_EQ(toasts().contains(QStringLiteral("请求失败")), row.showsToast);

    // The number 1 is a success too: the code is compared as text.
    standin.script(module, action).reply({{"code", 1}}).once();
    EXPECT_EQ(run(row.send(requests, listId, rowId)).outcome(), Outcome::ok);

    // Transport and body failures are "failed", with the module on the bus.
    dioErrors.clear();
    // Three failures: an HTTP 500, a body that does not parse, and valid JSON that is an array
    // instead of an object. Each must publish the module name on "dioError", giving three entries
    // equal to module.
    standin.script(module, action).status(500).once();
    EXPECT_EQ(run(row.send(requests, listId, rowId)).outcome(), Outcome::failed);
    standin.script(module, action).brokenBody().once();
    EXPECT_EQ(run(row.send(requests, listId, rowId)).outcome(), Outcome::failed);
    standin.script(module, action).reply(Json::array({1, 2})).once();
    EXPECT_EQ(run(row.send(requests, listId, rowId)).outcome(), Outcome::failed);
    EXPECT_EQ(dioErrors, QStringList(3, module));

    // An ended session (the sign-out itself is held back here).
    DioClient::suspendSessionKick(true);
    // Code "2001" is the reply the client reads as an ended session.
    standin.script(module, action).reply({{"code", "2001"}, {"msg", "已在别处登录"}}).once();
    EXPECT_EQ(run(row.send(requests, listId, rowId)).outcome(), Outcome::sessionEnded);

    // The mirror holds everything logged since the clear in this test, including the failure
    // paths, so neither token may show up in any branch.
    const QString log = LogCapture::mirrorText();
    EXPECT_FALSE(log.contains(kApiToken));
    EXPECT_FALSE(log.contains(kSessionToken));
}

// Each instance is named after its row, for example myqingdan, so a failure names the action.
INSTANTIATE_TEST_SUITE_P(Table, QingdanRequestRows, ::testing::ValuesIn(kRows),
                         [](const auto &info) { return std::string(info.param.name); });

// An empty phone, blanks and "nohave" (the text left in a cleared customer key) all count as no
// customer.
TEST_F(QingdanRequestsTest, NoCustomerPhoneSendsNothing)
{
    QingdanRequests r(&window);
    for (const QString &phone : {QString(), QStringLiteral("   "), QStringLiteral("nohave")}) {
        EXPECT_EQ(run(r.myqingdan(phone)).outcome(), Outcome::notSent);
        EXPECT_EQ(run(r.deleteqingdan(phone, QStringLiteral("1"))).outcome(), Outcome::notSent);
        EXPECT_EQ(run(r.qingdanzuopin(phone, QStringLiteral("1"))).outcome(), Outcome::notSent);
        EXPECT_EQ(run(r.deleteqingdanproduct(phone, QStringLiteral("1"))).outcome(), Outcome::notSent);
        EXPECT_EQ(run(r.addqingdanzuopin(phone, QStringLiteral("108"), QStringLiteral("1"))).outcome(), Outcome::notSent);
        EXPECT_EQ(run(r.addqingdan(phone, QStringLiteral("新"))).outcome(), Outcome::notSent);
    }
    // checkphone is checked only with an empty phone.
    EXPECT_EQ(run(r.checkphone(QString())).outcome(), Outcome::notSent);
    // Nothing reached the server and no toast was shown, so refusing to send is silent.
    EXPECT_TRUE(standin.requests().isEmpty());
    EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(QingdanRequestsTest, StandinKeepsCustomersAndListsPerShop)
{
    QingdanRequests r(&window);
    // The demo customer: two lists, one holding a work outside the catalogue whose cover is served.
    const QingdanResult lists = run(r.myqingdan(kPhone));
    ASSERT_TRUE(lists.ok());
    const QList<Json> entries = lists.entries("list").value();
    ASSERT_EQ(entries.size(), 2);
    const QString second = QingdanResult::textOf(entries.at(1), "id");
    const QList<Json> rows = run(r.qingdanzuopin(kPhone, second)).entries("data").value();
    ASSERT_EQ(rows.size(), 2);
    // Product "999" lies outside the catalogue, yet its cover path must still be served with
    // non-empty bytes.
    EXPECT_EQ(QingdanResult::textOf(rows.at(1), "product_id"), "999");
    EXPECT_FALSE(standin.servedBytes(pathOf(QingdanResult::textOf(rows.at(1), "cover"))).isEmpty());

    // A known and an unknown phone; the unknown one is "1" without a member.
    EXPECT_EQ(QingdanResult::textOf(run(r.checkphone(kPhone)).object("member").value(), "name"), "王小姐");
    // An unknown phone still succeeds; only the "member" object is absent.
    const QingdanResult unknown = run(r.checkphone(QStringLiteral("13511112222")));
    EXPECT_TRUE(unknown.ok());
    EXPECT_FALSE(unknown.object("member").has_value());

    // A work added twice is refused with a reason; the count rises once.
    const QString first = QingdanResult::textOf(entries.at(0), "id");
    EXPECT_TRUE(run(r.addqingdanzuopin(kPhone, QStringLiteral("104"), first)).ok());
    const QingdanResult again = run(r.addqingdanzuopin(kPhone, QStringLiteral("104"), first));
    EXPECT_TRUE(again.refused());
    EXPECT_FALSE(again.msg().isEmpty());
    // The first list starts at 2 works, so one accepted add and one refused add leave it at 3.
    EXPECT_EQ(QingdanResult::integerOf(run(r.myqingdan(kPhone)).entries("list").value().at(0), "num"), 3);

    // Another shop sees none of it.
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("20001"));
    EXPECT_TRUE(run(r.myqingdan(kPhone)).entries("list").value().isEmpty());
    // The customer list is also kept per shop: total 0 for "20001".
    EXPECT_EQ(run(r.customerlist(QString(), 1)).integer("total"), 0);

    // Without the API token the list module refuses.
    DioClient::setApiTokenForTests(QString());
    EXPECT_TRUE(run(r.myqingdan(kPhone)).refused());
}

TEST_F(QingdanRequestsTest, DemoCustomerListPagesAndQrImages)
{
    QingdanRequests r(&window);
    QList<Json> members;
    for (int page = 1; page <= 3; ++page) {
        // customerlist asks for 50 per page, so a total of 120 arrives as 50, 50 and 20.
        const QingdanResult result = run(r.customerlist(QString(), page));
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.integer("total"), 120);
        members += result.entries("members").value();
    }
    ASSERT_EQ(members.size(), 120);
    QSet<QString> timeForms;
    int nameless = 0;
    for (const Json &member : members) {
        nameless += QingdanResult::textOf(member, "name").isEmpty() ? 1 : 0;
        const Json &time = member.at("create_time");
        const QString text = jsonText(time);
        // "0" is checked first, so a zero never counts as seconds. A JSON string is "text".
        // Otherwise the digit count decides: 1700000000 has 10 digits and is "s", 1700000000000
        // has 13 and is "ms".
        timeForms << (text == QLatin1String("0") ? QStringLiteral("zero")
                      : time.is_string()        ? QStringLiteral("text")
                      : text.size() > 10        ? QStringLiteral("ms")
                                                : QStringLiteral("s"));
    }
    EXPECT_GT(nameless, 0);
    // Every form must appear at least once, so the pages cover each time format a reader must cope
    // with.
    EXPECT_EQ(timeForms, (QSet<QString>{"zero", "text", "ms", "s"}));

    // A server list's QR image, and a local list's share: a new id, then the same one.
    const QString list = firstListId();
    const QString qr = run(r.qingdanDetailedBase(list)).text("img_url");
    // "\x89PNG" is the PNG file signature, so the QR address must serve real image bytes.
    EXPECT_TRUE(standin.servedBytes(pathOf(qr)).startsWith("\x89PNG"));
    const QingdanResult shared = run(r.indexDetailedBase(QString(), QStringLiteral("周末"), QStringLiteral("108")));
    const QString id = shared.text("id");
    ASSERT_FALSE(id.isEmpty());
    EXPECT_TRUE(standin.servedBytes(pathOf(shared.text("img_url"))).startsWith("\x89PNG"));
    // Passing back the id the server gave returns the same id even when the work ids change, while
    // an empty id with another title creates a different one.
    EXPECT_EQ(run(r.indexDetailedBase(id, QStringLiteral("周末"), QStringLiteral("108,107"))).text("id"), id);
    EXPECT_NE(run(r.indexDetailedBase(QString(), QStringLiteral("另一个"), QString())).text("id"), id);
}

TEST_F(QingdanRequestsTest, RepliesOfTheWrongShapeReadAsAbsent)
{
    QingdanRequests r(&window);
    standin.script(QStringLiteral("Qingdan"), QStringLiteral("myqingdan")).reply({{"code", "1"}, {"list", "none"}}).once();
    // entries gives nullopt when "list" is a string and not an array.
    EXPECT_FALSE(run(r.myqingdan(kPhone)).entries("list").has_value()) << "a list that is no array keeps the rows";
    standin.script(QStringLiteral("Qingdan"), QStringLiteral("myqingdan"))
        .reply({{"code", "1"}, {"list", Json::array({1, "x", nullptr, {{"id", 9}, {"name", "甲"}}})}})
        .once();
    // Of the four elements only the object survives. Its numeric id 9 reads as text "9", and a
    // missing "num" reads as 0.
    const QList<Json> list = run(r.myqingdan(kPhone)).entries("list").value();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(QingdanResult::textOf(list.first(), "id"), "9");
    EXPECT_EQ(QingdanResult::integerOf(list.first(), "num"), 0);
    standin.script(QStringLiteral("Qingdan"), QStringLiteral("checkphone")).reply({{"code", "1"}, {"member", "王"}}).once();
    // A "member" that is a string and not an object reads as absent.
    EXPECT_FALSE(run(r.checkphone(kPhone)).object("member").has_value());
    standin.script(QStringLiteral("qingdan"), QStringLiteral("customerlist")).reply({{"code", "1"}, {"total", "many"}}).once();
    // Non-numeric text for a number reads as 0, while a whole-valued double such as 12.0 reads as
    // the integer 12.
    EXPECT_EQ(run(r.customerlist(QString(), 1)).integer("total"), 0);
    standin.script(QStringLiteral("qingdan"), QStringLiteral("customerlist")).reply({{"code", "1"}, {"total", 12.0}}).once();
    EXPECT_EQ(run(r.customerlist(QString(), 1)).integer("total"), 12);
}

} // namespace
