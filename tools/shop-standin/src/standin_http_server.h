#pragma once

#include "standin_reply.h"
#include "standin_request.h"
#include "standin_line_pacer.h"
#include "standin_script.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <functional>

class QTcpServer;
class QTcpSocket;

// The wire side of the stand-in: listens on loopback only, turns each received request into a
// StandinRequest, and writes answers as raw HTTP/1.1 so that faults (a late answer, a body cut
// short, a dropped connection) can be produced byte by byte.
class StandinHttpServer final : public QAbstractHttpServer
{
    Q_OBJECT
public:
    using RequestSink = std::function<void(const StandinRequest &, QTcpSocket *)>;

    explicit StandinHttpServer(RequestSink sink, QObject *parent = nullptr);

    // Listens on 127.0.0.1; port 0 picks a free one. Returns the port, or 0 when it fails.
    quint16 listenOnLoopback(quint16 port);
    QHostAddress listeningAddress() const;
    quint16 listeningPort() const;

    // Kept alive, a connection carries one request after another, as the shop's server does;
    // otherwise (the default) it closes after every answer.
    void setKeepAlive(bool keep) { m_keepAlive = keep; }
    // Answers go out as over a shop's line: each waits answerDelayMs before its first byte, and
    // all share bytesPerSecond (<= 0: as fast as loopback allows, the default).
    void setPacedLine(qint64 bytesPerSecond, int answerDelayMs) { m_pacer.configure(bytesPerSecond, answerDelayMs); }

    // Writes the answer, applying the transport faults of effect. A connection closes after an
    // answer with a transport fault even when kept alive, so a client never reads a fault of one
    // answer into the next.
    void respond(QTcpSocket *socket, const StandinReply &reply, const StandinScript::Effect &effect,
                 bool headOnly);
    // Writes the answers kept back by a held script, in the order they were asked for.
    void releaseHeld();
    int heldCount() const { return int(m_held.size()); }

    // For each body written slowly so far, in order: the bytes of it written to the connection
    // until it was all out or the client hung up. May be read from any thread.
    QList<qint64> slowBodiesWritten() const;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void writeAnswer(QPointer<QTcpSocket> socket, const StandinReply &reply,
                     const StandinScript::Effect &effect, bool headOnly);
    void writeSlowly(QTcpSocket *socket, const QByteArray &body, const StandinScript::Effect &effect);
    static void acknowledgeEachRead(QTcpSocket *socket);

    struct HeldAnswer
    {
        QPointer<QTcpSocket> socket;
        StandinReply reply;
        StandinScript::Effect effect;
        bool headOnly;
    };

    RequestSink m_sink;
    QTcpServer *m_tcpServer = nullptr;
    QList<HeldAnswer> m_held;
    bool m_keepAlive = false;
    StandinLinePacer m_pacer{this}; // a child, so it moves with the server to its thread
    mutable QMutex m_slowMutex;
    QList<qint64> m_slowWritten;
};
