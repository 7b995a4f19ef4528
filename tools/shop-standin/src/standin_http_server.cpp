#include "standin_http_server.h"

#include "standin_body_parser.h"

#include <QHttpServerRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <utility>

#if defined(Q_OS_LINUX)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "UNKNOWN";
    }
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

bool statusAllowsBody(int status)
{
    return status >= 200 && status != 204 && status != 304;
}

// Bytes announced beyond what a truncated answer sends, so the client waits for more and then
// sees the connection close.
constexpr qsizetype kTruncationShortfall = 1024;

StandinRequest toStandinRequest(const QHttpServerRequest &request)
{
    StandinRequest out;
    out.receivedAt = QDateTime::currentDateTime();
    out.method = methodName(request.method());
    const QUrl url = request.url();
    out.path = url.path();
    if (!out.path.startsWith(QLatin1Char('/')))
        out.path.prepend(QLatin1Char('/'));
    out.query = url.query(QUrl::FullyEncoded);
    out.queryFields = StandinBodyParser::parseFormEncoded(out.query.toUtf8());
    out.group = out.queryValue(QStringLiteral("g"));
    out.module = out.queryValue(QStringLiteral("m"));
    out.action = out.queryValue(QStringLiteral("a"));
    out.headers = request.headers();
    out.body = request.body();
    if (out.method != "GET" && out.method != "HEAD")
        StandinBodyParser::parseBody(out);
    return out;
}

} // namespace

StandinHttpServer::StandinHttpServer(RequestSink sink, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_sink(std::move(sink))
{
}

quint16 StandinHttpServer::listenOnLoopback(quint16 port)
{
    if (m_tcpServer)
        return m_tcpServer->serverPort();
    auto *tcpServer = new QTcpServer(this);
    // Loopback is the only address this server ever listens on: it answers with test
    // accounts and takes uploads, which must not be reachable from the network.
    if (!tcpServer->listen(QHostAddress::LocalHost, port)) {
        qWarning("shop-standin: cannot listen on 127.0.0.1:%u: %s", unsigned(port),
                 qPrintable(tcpServer->errorString()));
        delete tcpServer;
        return 0;
    }
    bind(tcpServer);
    m_tcpServer = tcpServer;
    return tcpServer->serverPort();
}

QHostAddress StandinHttpServer::listeningAddress() const
{
    return m_tcpServer ? m_tcpServer->serverAddress() : QHostAddress();
}

quint16 StandinHttpServer::listeningPort() const
{
    return m_tcpServer ? m_tcpServer->serverPort() : 0;
}

bool StandinHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    if (!request.remoteAddress().isLoopback()) {
        socket->abort();
        return true;
    }
    if (m_keepAlive)
        acknowledgeEachRead(socket);
    m_sink(toStandinRequest(request), socket);
    return true;
}

void StandinHttpServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    // handleRequest takes every request; nothing reaches here.
    socket->abort();
}

void StandinHttpServer::respond(QTcpSocket *socket, const StandinReply &reply,
                                const StandinScript::Effect &effect, bool headOnly)
{
    QPointer<QTcpSocket> guard(socket);
    if (effect.held) {
        m_held.append({guard, reply, effect, headOnly});
        return;
    }
    const int delayMs = effect.delayMs + (m_pacer.isActive() ? m_pacer.answerDelayMs() : 0);
    if (delayMs > 0) {
        QTimer::singleShot(delayMs, this, [this, guard, reply, effect, headOnly] {
            writeAnswer(guard, reply, effect, headOnly);
        });
        return;
    }
    writeAnswer(guard, reply, effect, headOnly);
}

void StandinHttpServer::releaseHeld()
{
    const QList<HeldAnswer> held = std::exchange(m_held, {});
    for (const HeldAnswer &answer : held) {
        StandinScript::Effect effect = answer.effect;
        effect.held = false;
        respond(answer.socket, answer.reply, effect, answer.headOnly);
    }
}

void StandinHttpServer::writeAnswer(QPointer<QTcpSocket> socket, const StandinReply &reply,
                                    const StandinScript::Effect &effect, bool headOnly)
{
    // The client may have given up while the answer was held back.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (effect.closeConnection) {
        socket->disconnectFromHost();
        return;
    }
    const bool withBody = statusAllowsBody(reply.status);
    const QByteArray body = withBody ? reply.body : QByteArray();
    const bool truncated = effect.bodyFault == StandinScript::BodyFault::Truncated;
    const qsizetype announced = truncated ? body.size() + kTruncationShortfall : body.size();

    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (withBody) {
        head += "Content-Type: " + reply.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(announced) + "\r\n";
    }
    const bool keep = m_keepAlive && !headOnly && !truncated && effect.bodyFault != StandinScript::BodyFault::Slow;
    const bool plain = !headOnly && !truncated && effect.bodyFault != StandinScript::BodyFault::Slow;
    head += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (plain && m_pacer.isActive()) {
        m_pacer.send(socket, head + body, !keep);
        return;
    }
    if (keep) {
        socket->write(head + body);
        return;
    }
    socket->write(head);
    if (headOnly) {
        socket->disconnectFromHost();
        return;
    }
    if (effect.bodyFault == StandinScript::BodyFault::Slow) {
        writeSlowly(socket, body, effect);
        return;
    }
    socket->write(truncated ? body.left(body.size() / 2) : body);
    socket->disconnectFromHost();
}

QList<qint64> StandinHttpServer::slowBodiesWritten() const
{
    const QMutexLocker lock(&m_slowMutex);
    return m_slowWritten;
}

void StandinHttpServer::acknowledgeEachRead(QTcpSocket *socket)
{
    static const char *const kMarked = "standinAcknowledges";
    if (socket->property(kMarked).isValid())
        return;
    socket->setProperty(kMarked, true);
    // Answers go out whole, without waiting for the client to acknowledge earlier bytes.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
#if defined(Q_OS_LINUX) && defined(TCP_QUICKACK)
    // The client (QNetworkAccessManager) writes a request body in 16 KiB pieces without
    // TCP_NODELAY, so each piece waits until the earlier ones are acknowledged. Over loopback a
    // piece is far smaller than a segment (64 KiB), and on a connection past its first exchange
    // the kernel delays that acknowledgement by up to 40 ms: a kept-alive connection would crawl
    // where a real network (segments of 1.5 KiB, which such pieces fill) does not. Acknowledging
    // at once after every read keeps it as fast as a fresh connection.
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        const int on = 1;
        setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    });
#endif
}

void StandinHttpServer::writeSlowly(QTcpSocket *socket, const QByteArray &body,
                                    const StandinScript::Effect &effect)
{
    // The timer belongs to the socket, so it stops when the client hangs up.
    auto *timer = new QTimer(socket);
    auto offset = std::make_shared<qsizetype>(0);
    qsizetype slot = 0;
    {
        const QMutexLocker lock(&m_slowMutex);
        slot = m_slowWritten.size();
        m_slowWritten.append(0);
    }
    QObject::connect(timer, &QTimer::timeout, socket, [this, slot, socket, timer, body, offset, chunk = effect.slowChunkBytes] {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        const QByteArray piece = body.mid(*offset, chunk);
        socket->write(piece);
        *offset += piece.size();
        {
            const QMutexLocker lock(&m_slowMutex);
            m_slowWritten[slot] = *offset;
        }
        if (*offset >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start(effect.slowIntervalMs);
}
