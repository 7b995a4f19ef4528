// How requests on the shared connection end when they cannot finish: which limit applies when,
// and that a request cancelled on purpose is not mistaken for a time-out.
#include "commons/net/http_exchange.h"
#include "dio_test_fixture.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <gtest/gtest.h>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A loopback port whose connections are never completed: the listener's accept queue is full,
// so the kernel drops every further handshake instead of answering or refusing it.
class UnansweredPort
{
public:
    UnansweredPort()
    {
        _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (::bind(_listener, reinterpret_cast<sockaddr *>(&address), size) != 0 || ::listen(_listener, 0) != 0
            || ::getsockname(_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        port = ntohs(address.sin_port);
        // One connection fills the queue of a backlog of 0; a second makes sure.
        for (int i = 0; i < 2; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof(address));
            _fillers.push_back(filler);
        }
        ::usleep(200 * 1000);
    }
    ~UnansweredPort()
    {
        for (int fd : _fillers)
            ::close(fd);
        ::close(_listener);
    }

    quint16 port = 0;

private:
    int _listener = -1;
    std::vector<int> _fillers;
};

class DioLimitsTest : public DioTestFixture
{
};

TEST_F(DioLimitsTest, UnreachableServerEndsAtTheConnectLimitAndASilentOneAtTheReceiveLimit)
{
    // The shipped limits, not test values: 12 s to connect, 25 s without a byte of the answer.
    UnansweredPort unanswered;
    ASSERT_NE(unanswered.port, 0);
    signIn();
    standin.script("index", "cate").delay(60000);
    DioClient client(navigator);

    qint64 connectElapsed = -1;
    qint64 silentElapsed = -1;
    QString connectKind;
    auto both = [&]() -> QCoro::Task<PostResult> {
        QElapsedTimer stopwatch;
        stopwatch.start();
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/index.php").arg(unanswered.port)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        auto connecting = HttpExchange::send(DioClient::dio(), request, QByteArray("a=1"), DioClient::sharedLimits());
        auto silent = client.post("index", "cate");
        const HttpExchange::Outcome outcome = co_await std::move(connecting);
        connectElapsed = stopwatch.elapsed();
        connectKind = outcome.failureKind(299);
        PostResult result = co_await std::move(silent);
        silentElapsed = stopwatch.elapsed();
        co_return result;
    };
    const PostResult result = TestEnv::run(both());

    EXPECT_EQ(connectKind, "timeout");
    EXPECT_GE(connectElapsed, 11500);
    EXPECT_LT(connectElapsed, 20000);
    EXPECT_TRUE(result.isFailed());
    EXPECT_GE(silentElapsed, 24500);
    EXPECT_LT(silentElapsed, 45000);
    EXPECT_TRUE(hasLine("[WARN][network] request_failed api=index/cate kind=timeout elapsed_ms={ms} trace_id=- "
                        "error=TimeoutError:{*}"))
        << logLines().join('\n').toStdString();
    EXPECT_EQ(toasts(), QStringList{"网络超时，请检查网络后重试"});
}

TEST_F(DioLimitsTest, ARequestCancelledOnPurposeIsATransportFailure)
{
    signIn();
    standin.script("index", "cate").delay(30000);
    QObject::connect(&standin, &ShopStandin::requestReceived, &standin, [] {
        for (QNetworkReply *reply : DioClient::dio()->findChildren<QNetworkReply *>())
            reply->abort();
    });
    DioClient client(navigator);
    const PostResult result = TestEnv::run(client.post("index", "cate"));

    EXPECT_TRUE(result.isFailed());
    EXPECT_TRUE(hasLine("[WARN][network] request_failed api=index/cate kind=transport elapsed_ms={ms} trace_id=- "
                        "error=OperationCanceledError:{*}"))
        << logLines().join('\n').toStdString();
    EXPECT_EQ(toasts(), QStringList{"网络异常，请稍后重试"});
    EXPECT_EQ(dioErrors, QStringList{"index"});
}

} // namespace
