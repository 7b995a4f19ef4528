/*
 * Routes every request the HTTP layer hands over, records it, and writes back one reply. receive()
 * logs the request under a mutex, emits requestReceived, then asks the scripts in creation order;
 * a matching script's reply replaces the normal answer. Otherwise answer() sends paths ending in
 * index.php to a handler keyed by lower-cased group/module/action, and every other path to the
 * files table. A served file can be held as bytes, a local path read on each request, width-keyed
 * sizes (made on first request when generated), or parts joined on demand. The constructor
 * installs every registered module, so routes exist before start().
 */
#include "shop_standin.h"

#include "standin_http_server.h"
#include "standin_module_registry.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMutexLocker>
#include <QRegularExpression>
#include <exception>

namespace {

// Lower-cases all three parts, so "Localg", "Qingdan", "myQingdan" gives
// "localg/qingdan/myqingdan"; setHandler and answerEntry both go through it, which is what makes
// routes ignore letter case.
QString routeKey(const QString &group, const QString &module, const QString &action)
{
    return group.toLower() + QLatin1Char('/') + module.toLower() + QLatin1Char('/') + action.toLower();
}

// "works/a.jpg" and "/works/a.jpg" both become "/works/a.jpg", so serving and fileUrl agree
// whichever form a caller uses.
QString normalisedPath(const QString &urlPath)
{
    return urlPath.startsWith(QLatin1Char('/')) ? urlPath : QLatin1Char('/') + urlPath;
}

// Any path ending in "/index.php" counts as the entry, e.g. "/shop/index.php", not only the root
// one.
bool isEntryPath(const QString &path)
{
    return path == QLatin1String("/index.php") || path.endsWith(QLatin1String("/index.php"));
}

// Decides by file-name extension only, never by content; an unknown extension gets
// application/octet-stream.
QByteArray contentTypeFor(const QString &name)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    return type.isValid() ? type.name().toUtf8() : QByteArrayLiteral("application/octet-stream");
}

// Sums the sizes first so the result is allocated once instead of growing with each appended part.
QByteArray joined(const QList<QByteArray> &parts)
{
    qsizetype size = 0;
    for (const QByteArray &part : parts)
        size += part.size();
    QByteArray whole;
    whole.reserve(size);
    for (const QByteArray &part : parts)
        whole.append(part);
    return whole;
}

} // namespace

// Registering the metatype lets StandinRequest be passed through queued signal connections such as
// requestReceived across threads.
ShopStandin::ShopStandin(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<StandinRequest>();
    // The HTTP layer calls back into receive() for each parsed request, together with the socket
    // the reply must go to.
    m_http = new StandinHttpServer(
        [this](const StandinRequest &request, QTcpSocket *socket) { receive(request, socket); }, this);
    // Every module registers its handlers here, so a later setHandler for the same route replaces
    // the module's one.
    StandinModuleRegistry::installAll(*this);
}

ShopStandin::~ShopStandin() = default;

quint16 ShopStandin::start(quint16 port)
{
    return m_http->listenOnLoopback(port);
}

void ShopStandin::setKeepAlive(bool keep)
{
    m_http->setKeepAlive(keep);
}

void ShopStandin::setPacedLine(qint64 bytesPerSecond, int answerDelayMs)
{
    m_http->setPacedLine(bytesPerSecond, answerDelayMs);
}

QList<qint64> ShopStandin::slowBodiesWritten() const
{
    return m_http->slowBodiesWritten();
}

quint16 ShopStandin::port() const
{
    return m_http->listeningPort();
}

QHostAddress ShopStandin::serverAddress() const
{
    return m_http->listeningAddress();
}

QString ShopStandin::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

QString ShopStandin::entryUrl(const QString &module, const QString &action, const QString &group) const
{
    return baseUrl() + QStringLiteral("index.php?g=%1&m=%2&a=%3").arg(group, module, action);
}

QString ShopStandin::fileUrl(const QString &urlPath) const
{
    // "/media/x.jpg" and "media/x.jpg" both give base + "media/x.jpg", because the path is
    // normalised and its leading slash dropped.
    return baseUrl() + normalisedPath(urlPath).mid(1);
}

void ShopStandin::setHandler(const QString &group, const QString &module, const QString &action, Handler handler)
{
    // QHash::insert replaces an existing entry, so the latest registration for a route wins.
    m_handlers.insert(routeKey(group, module, action), std::move(handler));
}

void ShopStandin::serveFile(const QString &urlPath, const QByteArray &bytes, const QByteArray &contentType)
{
    const QString path = normalisedPath(urlPath);
    m_files.insert(path, {bytes, QString(), contentType.isEmpty() ? contentTypeFor(path) : contentType});
}

void ShopStandin::serveLocalFile(const QString &urlPath, const QString &filePath)
{
    const QString path = normalisedPath(urlPath);
    m_files.insert(path, {QByteArray(), filePath, contentTypeFor(filePath)});
}

void ShopStandin::serveFileSizes(const QString &urlPath, const QMap<int, QByteArray> &bytesByWidth,
                                 const QByteArray &contentType)
{
    const QString path = normalisedPath(urlPath);
    // The width-0 entry doubles as the plain bytes, which servedBytes returns and answerFile falls
    // back to for an unknown width.
    m_files.insert(path, {bytesByWidth.value(0), QString(), contentType.isEmpty() ? contentTypeFor(path) : contentType,
                          bytesByWidth});
}

void ShopStandin::serveFileParts(const QString &urlPath, const QList<QByteArray> &parts, const QByteArray &contentType)
{
    const QString path = normalisedPath(urlPath);
    ServedFile file{QByteArray(), QString(), contentType.isEmpty() ? contentTypeFor(path) : contentType, {}};
    file.parts = parts;
    m_files.insert(path, std::move(file));
}

void ShopStandin::serveGeneratedSizes(const QString &urlPath, std::function<QMap<int, QByteArray>()> make,
                                      const QByteArray &contentType)
{
    const QString path = normalisedPath(urlPath);
    ServedFile file{QByteArray(), QString(), contentType.isEmpty() ? contentTypeFor(path) : contentType, {}};
    // Sizes stay empty until the first request, so servedBytes gives empty bytes for such a path
    // until then.
    file.make = std::move(make);
    m_files.insert(path, std::move(file));
}

QByteArray ShopStandin::servedBytes(const QString &urlPath) const
{
    // value() yields a default ServedFile for an unknown path, so the result is empty rather than
    // an error.
    const ServedFile file = m_files.value(normalisedPath(urlPath));
    return file.parts.isEmpty() ? file.bytes : joined(file.parts);
}

StandinScript &ShopStandin::script(const QString &module, const QString &action)
{
    // std::list keeps earlier elements in place on push_back, so the reference returned here stays
    // valid as more scripts are added.
    m_scripts.push_back(StandinScript::forAction(module, action));
    return m_scripts.back();
}

StandinScript &ShopStandin::scriptPath(const QString &pathPrefix)
{
    m_scripts.push_back(StandinScript::forPathPrefix(pathPrefix));
    return m_scripts.back();
}

void ShopStandin::clearScripts()
{
    m_scripts.clear();
}

QList<StandinRequest> ShopStandin::requests() const
{
    // Returns a copy made under the lock, so a reader on another thread never sees the log
    // mid-append.
    QMutexLocker lock(&m_logMutex);
    return m_log;
}

QList<StandinRequest> ShopStandin::requestsFor(const QString &module, const QString &action) const
{
    QMutexLocker lock(&m_logMutex);
    QList<StandinRequest> matching;
    for (const StandinRequest &request : m_log) {
        // Compares module and action case-insensitively like the routes; the group is not
        // compared.
        if (request.module.compare(module, Qt::CaseInsensitive) == 0
            && request.action.compare(action, Qt::CaseInsensitive) == 0)
            matching << request;
    }
    return matching;
}

void ShopStandin::clearRequests()
{
    QMutexLocker lock(&m_logMutex);
    m_log.clear();
}

// The request is logged and signalled before any answer is made, so a test sees it even when a
// script holds or faults the reply.
void ShopStandin::receive(const StandinRequest &request, QTcpSocket *socket)
{
    {
        QMutexLocker lock(&m_logMutex);
        m_log.append(request);
    }
    Q_EMIT requestReceived(request);

    const StandinScript::Effect effect = takeScriptEffect(request);
    // A scripted reply stands in for the route's own answer, so its handler does not run.
    const StandinReply reply = effect.reply ? *effect.reply : answer(request);
    // The script's effect is applied to either reply, and HEAD requests are flagged so the body is
    // left out.
    m_http->respond(socket, effect.applyTo(reply), effect, request.method == "HEAD");
}

StandinScript::Effect ShopStandin::takeScriptEffect(const StandinRequest &request)
{
    // Scripts are tried in the order they were made; the first whose matches() holds decides, and
    // later ones are not consulted.
    for (StandinScript &script : m_scripts) {
        if (script.matches(request))
            return script.take();
    }
    return {};
}

StandinReply ShopStandin::answer(const StandinRequest &request)
{
    if (isEntryPath(request.path))
        return answerEntry(request);
    return answerFile(request);
}

StandinReply ShopStandin::answerEntry(const StandinRequest &request) const
{
    const auto handler = m_handlers.constFind(routeKey(request.group, request.module, request.action));
    if (handler == m_handlers.constEnd()) {
        // The not-found reply names the route as a query string, so a missing handler is visible
        // in the answer.
        return StandinReply::notFound(QStringLiteral("g=%1&m=%2&a=%3")
                                          .arg(request.group, request.module, request.action));
    }
    // A handler that throws, e.g. a JSON type error from nlohmann, becomes a JSON reply with
    // status 500 and the exception's text instead of escaping the server.
    try {
        return (*handler)(request);
    } catch (const std::exception &error) {
        return StandinReply::json({{"code", 500}, {"msg", std::string("handler failed: ") + error.what()}}, 500);
    }
}

StandinReply ShopStandin::answerFile(const StandinRequest &request)
{
    const auto found = m_files.find(request.path);
    if (found == m_files.end())
        return StandinReply::notFound(request.path);
    // Generated sizes are made once; clearing make means later requests reuse the stored sizes,
    // and bytes takes the width-0 entry.
    if (found->make) {
        found->sizes = found->make();
        found->bytes = found->sizes.value(0);
        found->make = nullptr;
    }
    const auto file = found;
    if (!file->sizes.isEmpty()) {
        // Finds "w_" after the start or a ",", "/", "&" or "?", so a query
        // "process=image/resize,w_300" asks for 300; a width not stored falls back to the width-0
        // bytes.
        static const QRegularExpression width(QStringLiteral("(?:^|[,/&?])w_([0-9]+)"));
        const QRegularExpressionMatch match = width.match(request.query);
        const int asked = match.hasMatch() ? match.captured(1).toInt() : 0;
        return StandinReply::raw(file->sizes.value(asked, file->bytes), file->contentType);
    }
    // Parts are joined afresh on each request; the stored parts stay in pieces.
    if (!file->parts.isEmpty())
        return StandinReply::raw(joined(file->parts), file->contentType);
    if (file->localPath.isEmpty())
        return StandinReply::raw(file->bytes, file->contentType);
    // A local file is read on every request, so changes on disk show up; a file that cannot be
    // opened answers not found.
    QFile local(file->localPath);
    if (!local.open(QIODevice::ReadOnly))
        return StandinReply::notFound(request.path);
    return StandinReply::raw(local.readAll(), file->contentType);
}

int ShopStandin::heldCount() const { return m_http->heldCount(); }

void ShopStandin::releaseHeld() { m_http->releaseHeld(); }

void ShopStandin::setOfferedVersion(const QString &version) { m_offeredVersion = version; }

QString ShopStandin::offeredVersion() const { return m_offeredVersion; }
