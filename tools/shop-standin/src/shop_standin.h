#pragma once

#include "standin_reply.h"
#include "standin_request.h"
#include "standin_script.h"

#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <functional>
#include <list>

class QTcpSocket;
class StandinHttpServer;

// A stand-in for the shop's server, for tests and local runs. It listens on 127.0.0.1 only,
// routes "index.php?g=<group>&m=<module>&a=<action>" to handlers that the module files
// register, serves media files by path, logs every request it receives, and lets a test script
// answers and faults per (module, action) or per path prefix.
//
// Handlers, files and scripts are set up from the thread the server lives on; the request log
// may be read from any thread.
class ShopStandin final : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<StandinReply(const StandinRequest &)>;

    explicit ShopStandin(QObject *parent = nullptr);
    ~ShopStandin() override;
    ShopStandin(const ShopStandin &) = delete;
    ShopStandin &operator=(const ShopStandin &) = delete;

    // Listens on 127.0.0.1:port (0 picks a free port). Returns the port, or 0 when it fails.
    quint16 start(quint16 port = 0);
    // Keeps connections open between requests, as the shop's server does; off by default, so
    // every answer closes its connection.
    void setKeepAlive(bool keep);
    // Answers as over a shop's line: answerDelayMs before each answer's first byte, and
    // bytesPerSecond shared by all connections (<= 0: loopback speed, the default).
    void setPacedLine(qint64 bytesPerSecond, int answerDelayMs);
    quint16 port() const;
    QHostAddress serverAddress() const;
    // "http://127.0.0.1:<port>/"
    QString baseUrl() const;
    // "<base>index.php?g=<group>&m=<module>&a=<action>"
    QString entryUrl(const QString &module, const QString &action,
                     const QString &group = QStringLiteral("Localg")) const;
    // "<base><path without its leading slash>"
    QString fileUrl(const QString &urlPath) const;

    // Group, module and action are matched without regard to letter case, as the shop's
    // server does; a later registration for the same route replaces the earlier one.
    void setHandler(const QString &group, const QString &module, const QString &action, Handler handler);

    // Serves bytes (or a local file, read when asked for) at a path such as "/works/a.jpg",
    // whatever query follows it: a resize query answers the original image.
    void serveFile(const QString &urlPath, const QByteArray &bytes, const QByteArray &contentType = {});
    void serveLocalFile(const QString &urlPath, const QString &filePath);
    // Serves prepared sizes of one image, as the shop's object store scales on a resize query:
    // "w_<n>" in the query answers the bytes stored under n, any other request those under 0.
    void serveFileSizes(const QString &urlPath, const QMap<int, QByteArray> &bytesByWidth,
                        const QByteArray &contentType = {});
    // Serves the parts as one file, joined only when it is asked for (here or by a request), so a
    // file that arrives in many pieces costs no copy per piece.
    void serveFileParts(const QString &urlPath, const QList<QByteArray> &parts, const QByteArray &contentType = {});
    // serveFileSizes for sizes that are costly to make: made by make() when the path is first
    // asked for, then kept.
    void serveGeneratedSizes(const QString &urlPath, std::function<QMap<int, QByteArray>()> make,
                             const QByteArray &contentType = {});
    // The bytes served at a path by serveFile; empty when none.
    QByteArray servedBytes(const QString &urlPath) const;

    // Scripts apply in the order they were made; the first one that matches a request and is
    // not used up decides its answer.
    StandinScript &script(const QString &module, const QString &action);
    StandinScript &scriptPath(const QString &pathPrefix);
    void clearScripts();
    // The answers that held scripts keep back: how many wait, and letting them all go.
    int heldCount() const;
    void releaseHeld();

    // The desktop version the update check names (this build's own by default, so no prompt).
    void setOfferedVersion(const QString &version);
    QString offeredVersion() const;

    // For each body written slowly (StandinScript::slowBody) so far, in order: the bytes written
    // until it was all out or the client hung up.
    QList<qint64> slowBodiesWritten() const;

    QList<StandinRequest> requests() const;
    QList<StandinRequest> requestsFor(const QString &module, const QString &action) const;
    void clearRequests();

Q_SIGNALS:
    void requestReceived(const StandinRequest &request);

private:
    struct ServedFile
    {
        QByteArray bytes;
        QString localPath;
        QByteArray contentType;
        QMap<int, QByteArray> sizes;
        std::function<QMap<int, QByteArray>()> make; // sizes made on the first request
        QList<QByteArray> parts;                     // or the bytes in pieces, joined when asked for
    };

    void receive(const StandinRequest &request, QTcpSocket *socket);
    StandinReply answer(const StandinRequest &request);
    StandinReply answerEntry(const StandinRequest &request) const;
    StandinReply answerFile(const StandinRequest &request);
    StandinScript::Effect takeScriptEffect(const StandinRequest &request);

    StandinHttpServer *m_http = nullptr;
    QHash<QString, Handler> m_handlers;
    QHash<QString, ServedFile> m_files;
    std::list<StandinScript> m_scripts; // a list, so references handed out stay valid

    QString m_offeredVersion = QStringLiteral("26.09.29");
    mutable QMutex m_logMutex;
    QList<StandinRequest> m_log;
};
