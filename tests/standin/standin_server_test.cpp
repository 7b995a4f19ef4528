#include "standin_client.h"
#include "standin_module_registry.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QHttpMultiPart>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

namespace {

// Builds StandinFields from a brace list, so expectations read as ordered name and value pairs.
StandinFields pairs(std::initializer_list<QPair<QString, QString>> list)
{
    return StandinFields(list);
}

// One raw connection to the stand-in, so a test sees exactly what travels over it.
class RawConnection
{
public:
    // Waits up to 10 s for the connection; if it never comes, isOpen is false and postFields
    // returns only what readAll yields.
    explicit RawConnection(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 10000);
    }

    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool waitForClose()
    {
        return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, 10000);
    }

    // Posts a form to echo/fields and returns what came back once the answer (head and body) is
    // complete or the connection closed.
    QByteArray postFields(const QByteArray &form)
    {
        // Written by hand with an exact Content-Length and no Connection header, so any Connection
        // header in the answer is the server's own choice.
        m_socket.write("POST /index.php?g=Localg&m=echo&a=fields HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                       + QByteArray::number(form.size()) + "\r\n\r\n" + form);
        QByteArray answer;
        // Gathers bytes until the socket closes or the body is complete. Example: if the head ends
        // at index 100 and Content-Length is 30, it is done once 134 bytes have arrived. A missing
        // Content-Length counts as 0.
        const auto complete = [&] {
            answer += m_socket.readAll();
            if (!isOpen())
                return true;
            const qsizetype headEnd = answer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return false;
            const qsizetype at = answer.indexOf("Content-Length: ");
            // 16 is the length of "Content-Length: "; the value runs from there up to the next CR
            // LF.
            const qsizetype length = at < 0 ? 0 : answer.mid(at + 16, answer.indexOf("\r\n", at) - at - 16).toLongLong();
            return answer.size() >= headEnd + 4 + length;
        };
        // After 10 s this returns whatever has arrived so far, so a stalled answer shows as a
        // partial one in the test's message.
        QTest::qWaitFor(complete, 10000);
        return answer;
    }

private:
    QTcpSocket m_socket;
};

} // namespace

// A module file registers itself; every new server carries its routes.
SHOP_STANDIN_MODULE(standinTestEcho)
{
    // Lists the names from fieldNames in their order as a JSON array, so a test sees both which
    // fields were parsed and in what order.
    server.setHandler(QStringLiteral("Localg"), QStringLiteral("echo"), QStringLiteral("fields"),
                      [](const StandinRequest &request) {
                          nlohmann::ordered_json names = nlohmann::ordered_json::array();
                          for (const QString &name : request.fieldNames())
                              names.push_back(name.toStdString());
                          return StandinReply::json({{"code", 1}, {"names", names}});
                      });
}

class StandinServerTest : public StandinFixture
{
protected:
    StandinClient client;
};

TEST_F(StandinServerTest, FormPostIsLoggedWithItsFieldsInOrder)
{
    // Counts requestReceived emissions; the test expects exactly one for one request.
    QSignalSpy received(&standin, &ShopStandin::requestReceived);
    // The form covers percent-encoded UTF-8 with '+', a field with no '=' and one with an empty
    // value; the expectations below show that the bare field reads as a null string and the empty
    // one as an empty, non-null string.
    const ClientAnswer answer = TestEnv::run(client.postForm(standin.entryUrl("echo", "fields"),
                                                             "zeta=1&alpha=%E4%B8%AD+%E6%96%87&bare&empty="));

    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"code":1,"names":["zeta","alpha","bare","empty"]})");
    ASSERT_EQ(standin.requests().size(), 1);
    EXPECT_EQ(received.count(), 1);

    const StandinRequest request = standin.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/index.php");
    EXPECT_EQ(request.query, "g=Localg&m=echo&a=fields");
    EXPECT_EQ(request.group, "Localg");
    EXPECT_EQ(request.module, "echo");
    EXPECT_EQ(request.action, "fields");
    EXPECT_EQ(request.fields, pairs({{"zeta", "1"}, {"alpha", "中 文"}, {"bare", QString()}, {"empty", ""}}));
    EXPECT_TRUE(request.field("bare").isNull());
    EXPECT_FALSE(request.field("empty").isNull());
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_TRUE(request.receivedAt.isValid());

    // Module names are matched without regard to case here ("ECHO" finds the echo request).
    EXPECT_EQ(standin.requestsFor("ECHO", "fields").size(), 1);
    EXPECT_TRUE(standin.requestsFor("echo", "other").isEmpty());
    standin.clearRequests();
    EXPECT_TRUE(standin.requests().isEmpty());
}

TEST_F(StandinServerTest, RoutesByGroupModuleAndActionForGetAndPost)
{
    // Two handlers share module and action but differ in group, so the group is part of the route
    // key.
    standin.setHandler("publicapi", "version", "checkvostel", [](const StandinRequest &request) {
        return StandinReply::json({{"from", "publicapi"}, {"shopid", request.queryValue("shopid").toStdString()}});
    });
    standin.setHandler("Localg", "version", "checkvostel", [](const StandinRequest &) {
        return StandinReply::json({{"from", "Localg"}});
    });

    // %20 in the query is decoded by queryValue, so the handler sees "S 01".
    const ClientAnswer update =
        TestEnv::run(client.get(standin.baseUrl() + "index.php?g=publicapi&m=version&a=checkvostel&shopid=S%2001"));
    // Module and action in mixed case still reach the Localg handler.
    const ClientAnswer entry = TestEnv::run(client.postForm(standin.entryUrl("Version", "CHECKVOSTEL"), "x=1"));

    EXPECT_EQ(update.body, R"({"from":"publicapi","shopid":"S 01"})");
    EXPECT_EQ(entry.body, R"({"from":"Localg"})");
    const auto logged = standin.requests();
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged[0].method, "GET");
    EXPECT_EQ(logged[0].group, "publicapi");
    EXPECT_TRUE(logged[0].fields.isEmpty());
    EXPECT_EQ(logged[1].module, "Version"); // logged as sent
}

TEST_F(StandinServerTest, UnknownRouteAnswers404WithJson)
{
    const ClientAnswer entry = TestEnv::run(client.postForm(standin.entryUrl("nosuch", "thing"), "a=1"));
    const ClientAnswer path = TestEnv::run(client.get(standin.fileUrl("missing/file.jpg")));

    // A routed entry and a plain file path both fail the same way: status 404 with a JSON object
    // whose code is 404.
    for (const ClientAnswer &answer : {entry, path}) {
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.error, QNetworkReply::ContentNotFoundError);
        const auto json = nlohmann::ordered_json::parse(answer.body.toStdString(), nullptr, false);
        ASSERT_TRUE(json.is_object()) << answer.body.toStdString();
        EXPECT_EQ(json.value("code", 0), 404);
    }
}

TEST_F(StandinServerTest, MultipartBodyGivesTextFieldsAndFileParts)
{
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    const auto addPart = [multipart](const QByteArray &disposition, const QByteArray &bytes) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
        part.setBody(bytes);
        multipart->append(part);
    };
    // A 22-byte pattern holding CR LF and a dashed line, repeated 1000 times (22000 bytes): the
    // parser must split only on the real boundary and keep the file bytes exact.
    const QByteArray audio = QByteArray("\x00\x01\r\n--not-a-boundary\r\n\xff", 22).repeated(1000);
    addPart(R"(form-data; name="session_id")", "t-42");
    addPart(R"(form-data; name="audio"; filename="talk.m4a")", audio);
    addPart(R"(form-data; name="note")", "讲单");

    TestEnv::run(client.postMultipart(standin.entryUrl("Talksession", "audio"), multipart));

    ASSERT_EQ(standin.requests().size(), 1);
    const StandinRequest request = standin.requests().first();
    // Text parts become fields in their order with the file part left out; the file part is kept
    // in files with its name and file name.
    EXPECT_EQ(request.fields, pairs({{"session_id", "t-42"}, {"note", "讲单"}}));
    ASSERT_EQ(request.files.size(), 1);
    EXPECT_EQ(request.files[0].name, "audio");
    EXPECT_EQ(request.files[0].fileName, "talk.m4a");
    EXPECT_EQ(request.file("audio"), audio);
}

TEST_F(StandinServerTest, ClosesEachConnectionAfterItsAnswerUnlessKeptAlive)
{
    // By default the answer carries Connection: close and the server then closes the socket.
    RawConnection closing(standin.port());
    const QByteArray only = closing.postFields("a=1");
    EXPECT_TRUE(only.contains("Connection: close")) << only.toStdString();
    EXPECT_TRUE(closing.waitForClose());

    // With keep-alive on, two posts on one socket each get a complete answer and the socket stays
    // open.
    standin.setKeepAlive(true);
    RawConnection kept(standin.port());
    const QByteArray first = kept.postFields("a=1&b=2");
    EXPECT_TRUE(first.contains("Connection: keep-alive")) << first.toStdString();
    EXPECT_TRUE(first.endsWith(R"({"code":1,"names":["a","b"]})")) << first.toStdString();
    const QByteArray second = kept.postFields("c=3");
    EXPECT_TRUE(second.endsWith(R"({"code":1,"names":["c"]})")) << second.toStdString();
    EXPECT_TRUE(kept.isOpen());

    // A transport fault still ends the connection, so its half answer cannot run into the next.
    standin.script("echo", "fields").truncatedBody().once();
    const QByteArray cut = kept.postFields("d=4");
    EXPECT_TRUE(cut.contains("Connection: close")) << cut.toStdString();
    EXPECT_TRUE(kept.waitForClose());
    // Four requests in all: one on the closing connection, then two and the truncated one on the
    // kept connection.
    EXPECT_EQ(standin.requestsFor("echo", "fields").size(), 4);
}

// A paced line holds each answer back, then lets its bytes out no faster than its rate; what
// arrives is the whole answer, and a connection not kept alive still closes after it.
TEST_F(StandinServerTest, APacedLineDelaysEachAnswerAndDeliversItWhole)
{
    constexpr int kDelayMs = 50;
    constexpr int kBytesPerSecond = 2000;
    standin.setPacedLine(kBytesPerSecond, kDelayMs);
    // The timer starts before connecting, so the measured time also includes the connection setup;
    // the check below is only a lower bound.
    QElapsedTimer elapsed;
    elapsed.start();
    RawConnection connection(standin.port());
    const QByteArray answer = connection.postFields("a=1&b=2");

    EXPECT_TRUE(answer.endsWith(R"({"code":1,"names":["a","b"]})")) << answer.toStdString();
    // The lower bound is the delay plus the time to send every byte after the first at the set
    // rate; for a 300-byte answer that is 50 + 1000*299/2000 = 199 ms (integer division).
    EXPECT_GE(elapsed.elapsed(), kDelayMs + 1000 * (answer.size() - 1) / kBytesPerSecond);
    EXPECT_TRUE(connection.waitForClose());
}

TEST_F(StandinServerTest, ListensOnLoopbackOnly)
{
    EXPECT_EQ(standin.serverAddress(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(standin.baseUrl(), QStringLiteral("http://127.0.0.1:%1/").arg(standin.port()));
}

