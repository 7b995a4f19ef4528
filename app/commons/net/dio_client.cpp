#include "commons/net/dio_client.h"
#include "commons/net/sign_in_session.h"
#include "commons/net/server_answers.h"

#include "build_settings.h"
#include "commons/storage/app_logger.h"
#include "commons/event_bus.h"
#include "commons/json_depth.h"
#include "commons/shown_text.h"
#include "commons/net/http_exchange.h"
#include "commons/net/media_download_service.h"
#include "commons/net/process_network.h"
#include "commons/ui/navigator.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/app_toast.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

const QString DioClient::kKickNotice = QStringLiteral("该设备已被移除登录权限，当前账号已自动退出。如需继续使用，请重新登录");

namespace {

// A body of this size or more is parsed on a worker so the window keeps answering (one beyond any
// real reply never arrives whole: the exchange refuses it while it is received).
constexpr qsizetype kInlineParseBytes = 64 * 1024;

QCoro::Task<std::optional<Json>> parseOffThreadIfLarge(QByteArray body, std::optional<Json> (*parse)(const QByteArray &))
{
    if (body.size() < kInlineParseBytes)
        co_return parse(body);
    // The value comes back by pointer: a future's result is copied out, which for a large reply
    // costs as much as the parse.
    QFuture<std::shared_ptr<std::optional<Json>>> parsing =
        QtConcurrent::run([body, parse] { return std::make_shared<std::optional<Json>>(parse(body)); });
    const std::shared_ptr<std::optional<Json>> parsed = co_await parsing;
    co_return std::move(*parsed);
}

// The shared connection: an unreachable server is given up after the connect limit, while a server
// that answers slowly gets the receive limit between two pieces of its reply.
constexpr HttpExchange::Limits kSharedLimits{.connectMs = 12000, .sendMs = 12000, .receiveMs = 25000};
constexpr HttpExchange::Limits kSessionLimits{.connectMs = 6000, .sendMs = 6000, .receiveMs = 6000};
constexpr int kErrorTextLimit = 220;

struct Settings
{
    QString serverUrl = QString::fromUtf8(kestrova::build::kServerUrl);
    QString updateUrl = QString::fromUtf8(kestrova::build::kUpdateUrl);
    QString apiToken = QString::fromUtf8(kestrova::build::kApiToken);
    HttpExchange::Limits sharedLimits = kSharedLimits;
    HttpExchange::Limits sessionLimits = kSessionLimits;
    QPointer<QNetworkAccessManager> shared;
    QPointer<QNetworkAccessManager> session;
};

Settings &settings()
{
    static Settings s;
    return s;
}

QString traceText(const QString &traceId) { return traceId.isEmpty() ? QStringLiteral("-") : traceId; }

QString valueText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float:
        return dumpJson(Json(value.toDouble()));
    default:
        return value.toString();
    }
}

QByteArray formEncode(const QString &text) { return QUrl::toPercentEncoding(text, " ").replace(' ', '+'); }

// HTML form encoding; an absent value goes as the bare name.
QByteArray encodeForm(const DioClient::FormFields &fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += formEncode(name);
        if (value.isValid())
            body += '=' + formEncode(valueText(value));
    }
    return body;
}

QNetworkRequest formRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    return request;
}

bool isStored(const QString &value) { return value != QLatin1String("nohave") && !value.trimmed().isEmpty(); }

// Values of the caller's fields that must never be echoed into a log line or a toast.
QStringList secretFieldValues(const DioClient::FormFields &fields)
{
    QStringList values;
    for (const auto &[name, value] : fields) {
        const QString key = name.toLower();
        if (key == QLatin1String("password") || key == QLatin1String("session_token") || key == QLatin1String("token"))
            values << valueText(value);
    }
    return values;
}

int indexOfField(const DioClient::FormFields &fields, const QString &name)
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].first == name)
            return i;
    return -1;
}

} // namespace

DioClient::DioClient(QWidget *context)
    : _context(context)
    , _entryAddress(serverUrl() + QStringLiteral("index.php?g=Localg"))
{
}

// ---- build settings and connections -------------------------------------------------------

QString DioClient::serverUrl() { return settings().serverUrl; }
QString DioClient::apiToken() { return settings().apiToken; }
QString DioClient::updateUrl() { return settings().updateUrl; }

void DioClient::setServerUrlForTests(const QString &serverUrl)
{
    settings().serverUrl = serverUrl;
    settings().updateUrl = serverUrl + QStringLiteral("index.php?g=publicapi&m=version&a=checkvostel");
}

void DioClient::setApiTokenForTests(const QString &token) { settings().apiToken = token; }

void DioClient::setTimeoutsForTests(int sharedMs, int sessionMs)
{
    settings().sharedLimits = {.connectMs = sharedMs, .sendMs = sharedMs, .receiveMs = sharedMs};
    settings().sessionLimits = {.connectMs = sessionMs, .sendMs = sessionMs, .receiveMs = sessionMs};
    if (settings().shared)
        settings().shared->setTransferTimeout(sharedMs);
    if (settings().session)
        settings().session->setTransferTimeout(sessionMs);
}

// Requests made through HttpExchange keep their limits themselves; the connection's transfer
// time-out only guards requests made on it directly.
QNetworkAccessManager *DioClient::dio()
{
    if (!settings().shared) {
        settings().shared = ProcessNetwork::create();
        settings().shared->setTransferTimeout(settings().sharedLimits.receiveMs);
    }
    return settings().shared;
}

QNetworkAccessManager *DioClient::sessionConnection()
{
    if (!settings().session) {
        settings().session = ProcessNetwork::create();
        settings().session->setTransferTimeout(settings().sessionLimits.receiveMs);
    }
    return settings().session;
}

HttpExchange::Limits DioClient::sharedLimits() { return settings().sharedLimits; }

// ---- shared rules ---------------------------------------------------------------------------

QString DioClient::redactSecrets(QString text, const QStringList &extra)
{
    QStringList secrets = extra;
    secrets << SharedHelper::getString(QStringLiteral("session_token")) << apiToken();
    for (const QString &secret : std::as_const(secrets)) {
        if (isStored(secret) && secret.trimmed().size() >= 4)
            text.replace(secret, QStringLiteral("***"));
    }
    return text;
}

QString DioClient::shownMessage(const Json &reply)
{
    // Twice what is shown: a secret that starts among the shown characters is then masked whole.
    const auto it = reply.is_object() ? reply.find("msg") : reply.end();
    return it == reply.end() || it->is_null() ? QString() : shownJsonText(*it, 2 * kShownTextMaxChars);
}

QString DioClient::shortenError(const QString &text)
{
    QString oneLine = text;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (oneLine.size() <= kErrorTextLimit)
        return oneLine;
    return oneLine.left(kErrorTextLimit) + QStringLiteral("...");
}

DioClient::FormFields DioClient::_withSessionFields(const FormFields &fields, bool include)
{
    FormFields out = fields;
    if (!include)
        return out;
    const QString token = SharedHelper::getString(QStringLiteral("session_token"));
    const QString keynumber = SharedHelper::getString(QStringLiteral("keynumber"));
    const QString username = SharedHelper::getString(QStringLiteral("username"));

    if (isStored(token)) {
        const int at = indexOfField(out, QStringLiteral("session_token"));
        if (at >= 0)
            out[at].second = token;
        else
            out.append({QStringLiteral("session_token"), token});
    }
    // The caller's own shop id and user name win; only a missing or absent one is filled in.
    const auto fillIfAbsent = [&out](const QString &name, const QString &stored) {
        if (!isStored(stored))
            return;
        const int at = indexOfField(out, name);
        if (at < 0)
            out.append({name, stored});
        else if (!out[at].second.isValid())
            out[at].second = stored;
    };
    fillIfAbsent(QStringLiteral("shopid"), keynumber);
    fillIfAbsent(QStringLiteral("username"), username);
    return out;
}

bool DioClient::_isAuthExempt(const QString &module, const QString &action)
{
    const QString a = action.toLower();
    return module.toLower() == QLatin1String("login") && (a == QLatin1String("dologin") || a == QLatin1String("checksession"));
}

std::optional<Json> DioClient::_parseResponseBody(const QByteArray &body)
{
    const QByteArray trimmed = body.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Too deep a reply is refused before the parser sees it (logged there), like any malformed one.
    if (!acceptJsonDepth(trimmed.constBegin(), trimmed.constEnd()))
        return std::nullopt;
    try {
        Json value = Json::parse(trimmed.constBegin(), trimmed.constEnd());
        if (value.is_object())
            return value;
    } catch (const std::exception &e) {
        AppLogger::warn(QStringLiteral("network"),
                        QStringLiteral("parse_response_failed err=") + shortenError(redactSecrets(QString::fromUtf8(e.what()))));
    }
    return std::nullopt;
}

QString DioClient::_transportErrorMessage(const QString &kind)
{
    if (kind == QLatin1String("timeout"))
        return QStringLiteral("网络超时，请检查网络后重试");
    if (kind == QLatin1String("offline"))
        return QStringLiteral("网络连接失败，请检查网络后重试");
    if (kind == QLatin1String("server"))
        return QStringLiteral("服务器异常，请稍后重试");
    return QStringLiteral("网络异常，请稍后重试");
}

void DioClient::_toast(const QPointer<QWidget> &context, const QString &text)
{
    // A screen that has closed meanwhile is left out; the toast then shows over the window.
    AppToast::show(text, context.data());
}

namespace {

// failureKind: the exchange's failure kind, "" when it got a reply; a status the caller did not
// accept ("server") is still an answer unless the server itself failed.
void noteServerAnswer(const QString &failureKind, int status)
{
    if ((!failureKind.isEmpty() && failureKind != QLatin1String("server")) || status >= 500)
        ServerAnswers::instance().noteUnanswered();
    else if (status == 200)
        ServerAnswers::instance().noteAnswered();
}

// An ended session reported by the answer to a request of an earlier sign-in speaks of that
// sign-in's token, not of the account signed in now, which must not be signed out for it.
QCoro::Task<> kickIfStillSignedIn(SignInSession::Ticket sentUnder, QString message)
{
    if (!sentUnder.isCurrent()) {
        AppLogger::info(QStringLiteral("auth"), QStringLiteral("kicked_offline ignored reason=signed_out"));
        co_return;
    }
    QCoro::Task<> handling = DioClient::handleKickedOffline(std::move(message));
    co_await std::move(handling);
}

// A failure of a request or probe sent under a sign-in that has ended since concerns an account
// no longer signed in: the next one's screens hear nothing of it (no "dioError", no toast, no
// warning), one line says so. line: what the warning would have said.
bool dropFailureOfEndedSignIn(const SignInSession::Ticket &sentUnder, const QString &tag, const QString &line)
{
    if (sentUnder.isCurrent())
        return false;
    AppLogger::info(tag, QStringLiteral("%1 reason=signed_out").arg(line));
    return true;
}

bool dropRequestFailureOfEndedSignIn(const SignInSession::Ticket &sentUnder, const QString &detail)
{
    return dropFailureOfEndedSignIn(sentUnder, QStringLiteral("network"), QStringLiteral("request_failure_dropped ") + detail);
}

} // namespace

// ---- post -----------------------------------------------------------------------------------

QCoro::Task<PostResult> DioClient::post(QString module, QString action, FormFields fields, PostOptions options)
{
    // Everything this request needs is copied now: the owning screen may close while it waits.
    const QPointer<QWidget> context = _context;
    QElapsedTimer stopwatch;
    stopwatch.start();
    const QString api = module + QLatin1Char('/') + action;
    const QString trace = traceText(options.traceId);
    const QUrl url(_entryAddress + QStringLiteral("&m=") + module + QStringLiteral("&a=") + action);

    const FormFields sent = _withSessionFields(fields, !_isAuthExempt(module, action));
    const SignInSession::Ticket sentUnder = SignInSession::pin();
    const QStringList secrets = secretFieldValues(sent);

    // Arguments are built before the co_await: GCC 12 may destroy temporaries inside one twice.
    QCoro::Task<HttpExchange::Outcome> exchange = HttpExchange::send(dio(), formRequest(url), encodeForm(sent), settings().sharedLimits);
    const HttpExchange::Outcome outcome = co_await std::move(exchange);
    const auto elapsed = [&stopwatch] { return QString::number(stopwatch.elapsed()); };
    // detail: "api=… kind=… …" of the failure line.
    const auto fail = [&](const QString &detail, const QString &toast) {
        if (dropRequestFailureOfEndedSignIn(sentUnder, detail))
            return PostResult::failed();
        AppLogger::warn(QStringLiteral("network"), QStringLiteral("request_failed ") + detail);
        bus().emit(QStringLiteral("dioError"), Json(module.toStdString()));
        if (options.showErrorToast)
            _toast(context, toast);
        return PostResult::failed();
    };

    const QString kind = outcome.failureKind(299);
    noteServerAnswer(kind, outcome.status);
    if (!kind.isEmpty()) {
        co_return fail(QStringLiteral("api=%1 kind=%2 elapsed_ms=%3 trace_id=%4 error=%5")
                           .arg(api, kind, elapsed(), trace, shortenError(redactSecrets(outcome.errorText(), secrets))),
                       _transportErrorMessage(kind));
    }

    if (outcome.status != 200) {
        const QString status = QString::number(outcome.status);
        co_return fail(QStringLiteral("api=%1 kind=server http_status=%2 elapsed_ms=%3 trace_id=%4")
                           .arg(api, status, elapsed(), trace),
                       QStringLiteral("网络请求失败（%1），请稍后重试").arg(status));
    }

    QCoro::Task<std::optional<Json>> parsing = parseOffThreadIfLarge(outcome.body, &DioClient::_parseResponseBody);
    std::optional<Json> reply = co_await std::move(parsing);
    if (!reply) {
        co_return fail(QStringLiteral("api=%1 kind=parse elapsed_ms=%2 trace_id=%3").arg(api, elapsed(), trace),
                       QStringLiteral("服务器返回异常，请稍后重试"));
    }

    const auto codeIt = reply->find("code");
    const bool hasCode = codeIt != reply->end() && !codeIt->is_null();
    const QString code = hasCode ? jsonText(*codeIt) : QString();
    if (code == QLatin1String("1")) {
        AppLogger::info(QStringLiteral("network"),
                        QStringLiteral("request_ok api=%1 method=POST elapsed_ms=%2 trace_id=%3").arg(api, elapsed(), trace));
        co_return PostResult::reply(outcome.status, outcome.body, std::move(reply));
    }

    const QString refusal = QStringLiteral("api=%1 kind=server biz_code=%2 elapsed_ms=%3 trace_id=%4")
                                .arg(api, hasCode ? redactSecrets(code, secrets) : QStringLiteral("null"), elapsed(), trace);
    const bool dropped = dropRequestFailureOfEndedSignIn(sentUnder, refusal);
    if (!dropped)
        AppLogger::warn(QStringLiteral("network"), QStringLiteral("request_failed ") + refusal);
    const QString msg = shownMessage(*reply);
    if (code == QLatin1String("2001")) {
        if (options.handleKick) {
            QCoro::Task<> handling = kickIfStillSignedIn(sentUnder, msg.isEmpty() ? kKickNotice : msg);
            co_await std::move(handling);
        }
    } else if (options.showErrorToast && !dropped) {
        _toast(context, msg.isEmpty() ? QStringLiteral("请求失败") : redactSecrets(msg, secrets));
    }
    co_return PostResult::reply(outcome.status, outcome.body, std::move(reply));
}

// ---- downloads ------------------------------------------------------------------------------

QCoro::Task<QString> DioClient::downloadImage(QString url, QString targetPath, ProgressCallback onProgress)
{
    QCoro::Task<QString> download = MediaDownloadService::instance().downloadImageWithProgress(
        std::move(url), std::move(targetPath), std::move(onProgress));
    co_return co_await std::move(download);
}

QCoro::Task<QString> DioClient::downloadVideo(QString url, QString targetPath, ProgressCallback onProgress)
{
    QCoro::Task<QString> download = MediaDownloadService::instance().downloadVideoWithProgress(
        std::move(url), std::move(targetPath), std::move(onProgress));
    co_return co_await std::move(download);
}

// ---- update check ---------------------------------------------------------------------------

namespace {

// The caller reads the update reply only when it is an object; anything else offers nothing.
std::optional<Json> updateReplyObject(const QByteArray &body)
{
    std::optional<Json> parsed = parseJson(body.trimmed());
    if (parsed && parsed->is_object())
        return parsed;
    return std::nullopt;
}

} // namespace

QCoro::Task<PostResult> DioClient::postCheckUpdate(QString shopId)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    // The enterprise ID is typed by the user: it goes as an encoded query value, never raw.
    QUrl url(updateUrl());
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("shopid"));
    query.addQueryItem(QStringLiteral("shopid"), QString::fromUtf8(QUrl::toPercentEncoding(shopId)));
    url.setQuery(query);

    QCoro::Task<HttpExchange::Outcome> exchange = HttpExchange::get(dio(), formRequest(url), settings().sharedLimits);
    const HttpExchange::Outcome outcome = co_await std::move(exchange);
    const QString elapsed = QString::number(stopwatch.elapsed());

    const QString kind = outcome.failureKind(299);
    if (!kind.isEmpty()) {
        AppLogger::warn(QStringLiteral("network"),
                        QStringLiteral("request_failed api=check_update kind=%1 elapsed_ms=%2 trace_id=- error=%3")
                            .arg(kind, elapsed, shortenError(redactSecrets(outcome.errorText()))));
        co_return PostResult::failed();
    }
    if (outcome.status != 200) {
        AppLogger::warn(QStringLiteral("network"),
                        QStringLiteral("request_failed api=check_update kind=server http_status=%1 elapsed_ms=%2 trace_id=-")
                            .arg(QString::number(outcome.status), elapsed));
        co_return PostResult::failed();
    }
    if (outcome.tooLarge) {
        AppLogger::warn(QStringLiteral("network"),
                        QStringLiteral("request_failed api=check_update kind=parse elapsed_ms=%1 trace_id=-").arg(elapsed));
        co_return PostResult::failed();
    }
    AppLogger::info(QStringLiteral("network"),
                    QStringLiteral("request_ok api=check_update method=GET elapsed_ms=%1 trace_id=-").arg(elapsed));
    QCoro::Task<std::optional<Json>> parsing = parseOffThreadIfLarge(outcome.body, &updateReplyObject);
    std::optional<Json> object = co_await std::move(parsing);
    co_return PostResult::reply(outcome.status, outcome.body, std::move(object));
}

// ---- session monitor and ended sessions -----------------------------------------------------

namespace {

constexpr int kProbeIntervalMs = 2000;
constexpr int kKickHoldMs = 2000;
constexpr int kNavigateAttempts = 10;
constexpr int kNavigateRetryMs = 200;
constexpr int kProbeBodyLimit = 300;
// What of a probe's body is converted to be quoted: enough bytes for the quoted characters (at
// most four bytes each) and for a secret that starts among them to be masked whole.
constexpr qsizetype kProbeQuotedBytes = 4096;

struct SessionState
{
    QTimer *monitor = nullptr;
    bool kickSuspended = false;
    bool probeInFlight = false;
    bool kickHandling = false;
    // Counts the resets: a kick's hold that ends after a reset belongs to the state before it.
    quint64 generation = 0;
};

SessionState &session()
{
    static SessionState s;
    return s;
}

std::function<QCoro::Task<>()> &sessionEndHook()
{
    static std::function<QCoro::Task<>()> hook = []() -> QCoro::Task<> { co_return; };
    return hook;
}

// Login with the notice as the only screen left; false while there is no navigator yet.
bool showLoginOverEverything(const QString &message)
{
    Navigator *navigator = Navigator::global();
    if (!navigator)
        return false;
    QWidget *login = Navigator::buildRoute(QStringLiteral("login"), {{QStringLiteral("message"), message}});
    if (!login)
        return false;
    navigator->pushAndRemoveAll(QStringLiteral("login"), login);
    return true;
}


// A quoted reply body: one line, capped, and with every secret blanked out. Only its first bytes
// are read, so a long reply costs no more than a short one.
QString quotedBody(const QByteArray &body)
{
    QString text = DioClient::redactSecrets(QString::fromUtf8(body.left(kProbeQuotedBytes)));
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text.size() > kProbeBodyLimit)
        text = text.left(kProbeBodyLimit) + QStringLiteral("...");
    return text;
}

// Server texts that only say "signed in elsewhere", or arrive unconverted, give way to the notice.
QString usableKickMessage(const QString &message)
{
    if (message.contains(QStringLiteral("\\u")) || message.contains(QStringLiteral("异地登录"))
        || message.contains(QStringLiteral("其它设备登录")) || message.trimmed().isEmpty())
        return DioClient::kKickNotice;
    return message;
}

} // namespace

void DioClient::startSessionMonitor()
{
    if (session().monitor) {
        session().monitor->stop();
        session().monitor->deleteLater(); // may be the timer whose tick is running now
    }
    session().monitor = new QTimer();
    session().monitor->setInterval(kProbeIntervalMs);
    QObject::connect(session().monitor, &QTimer::timeout, [] { probeSessionAndKick(); });
    session().monitor->start();
    probeSessionAndKick();
    AppLogger::info(QStringLiteral("auth"), QStringLiteral("session_monitor_started interval_s=2"));
}

void DioClient::stopSessionMonitor()
{
    if (session().monitor) {
        session().monitor->stop();
        session().monitor->deleteLater();
        session().monitor = nullptr;
    }
    AppLogger::info(QStringLiteral("auth"), QStringLiteral("session_monitor_stopped"));
}

bool DioClient::isSessionMonitorRunning() { return session().monitor != nullptr; }

void DioClient::suspendSessionKick(bool suspended)
{
    session().kickSuspended = suspended;
    AppLogger::info(QStringLiteral("auth"), QStringLiteral("session_kick_suspended=") + logFlag(suspended));
}

bool DioClient::isSessionKickSuspended() { return session().kickSuspended; }

void DioClient::resetForTests()
{
    Settings &s = settings();
    s.serverUrl = Settings().serverUrl;
    s.updateUrl = Settings().updateUrl;
    s.apiToken = Settings().apiToken;
    s.sharedLimits = kSharedLimits;
    s.sessionLimits = kSessionLimits;
    if (s.shared)
        s.shared->setTransferTimeout(kSharedLimits.receiveMs);
    if (s.session)
        s.session->setTransferTimeout(kSessionLimits.receiveMs);
    if (session().monitor) {
        session().monitor->stop();
        session().monitor->deleteLater();
    }
    const quint64 generation = session().generation;
    session() = SessionState();
    session().generation = generation + 1;
}

QCoro::Task<bool> DioClient::probeSessionAndKick(bool kick)
{
    if (session().kickSuspended) {
        AppLogger::info(QStringLiteral("auth"), QStringLiteral("session_probe skipped kick_suspended"));
        co_return true;
    }
    if (session().probeInFlight)
        co_return true;
    session().probeInFlight = true;
    const auto done = qScopeGuard([] { session().probeInFlight = false; });

    const QString token = SharedHelper::getString(QStringLiteral("session_token"));
    const QString keynumber = SharedHelper::getString(QStringLiteral("keynumber"));
    const QString username = SharedHelper::getString(QStringLiteral("username"));
    const QString isLogin = SharedHelper::getString(QStringLiteral("isLogin"));

    if (isLogin != QLatin1String("yes")) {
        stopSessionMonitor();
        co_return false;
    }
    if (!isStored(token)) {
        AppLogger::warn(QStringLiteral("auth"), QStringLiteral("session_probe missing_token"));
        if (kick) {
            QCoro::Task<> handling = handleKickedOffline(kKickNotice);
            co_await std::move(handling);
        }
        co_return false;
    }

    const QUrl url(serverUrl() + QStringLiteral("index.php?g=Localg&m=login&a=checksession"));
    const FormFields fields = {{QStringLiteral("shopid"), keynumber},
                               {QStringLiteral("username"), username},
                               {QStringLiteral("session_token"), token}};
    const SignInSession::Ticket sentUnder = SignInSession::pin();
    QCoro::Task<HttpExchange::Outcome> exchange = HttpExchange::send(sessionConnection(), formRequest(url), encodeForm(fields), settings().sessionLimits);
    const HttpExchange::Outcome outcome = co_await std::move(exchange);
    noteServerAnswer(outcome.failureKind(499), outcome.status);

    if (!outcome.failureKind(499).isEmpty()) {
        const QString error = shortenError(redactSecrets(outcome.errorText()));
        if (!dropFailureOfEndedSignIn(sentUnder, QStringLiteral("auth"), QStringLiteral("session_probe_failure_dropped error=") + error))
            AppLogger::warn(QStringLiteral("auth"), QStringLiteral("session_probe error=%1 keep_alive").arg(error));
        co_return true;
    }
    AppLogger::info(QStringLiteral("auth"), QStringLiteral("session_probe http=%1 raw=%2 shopid=%3 user=%4")
                                                .arg(QString::number(outcome.status), quotedBody(outcome.body), keynumber, username));

    QCoro::Task<std::optional<Json>> parsing = parseOffThreadIfLarge(outcome.body, &DioClient::_parseResponseBody);
    const std::optional<Json> reply = co_await std::move(parsing);
    if (!reply) {
        if (!dropFailureOfEndedSignIn(sentUnder, QStringLiteral("auth"), QStringLiteral("session_probe_failure_dropped parse_failed")))
            AppLogger::warn(QStringLiteral("auth"), QStringLiteral("session_probe parse_failed keep_alive"));
        co_return true;
    }
    const QString code = jsonString(*reply, "code");
    if (code == QLatin1String("1"))
        co_return true;

    const auto codeIt = reply->find("code");
    const bool hasCode = codeIt != reply->end() && !codeIt->is_null();
    const QString msg = shownMessage(*reply);
    const QString message = msg.isEmpty() ? kKickNotice : msg;
    AppLogger::warn(QStringLiteral("auth"), QStringLiteral("session_probe kicked code=%1 msg=%2")
                                                .arg(hasCode ? redactSecrets(code) : QStringLiteral("null"),
                                                     shortenError(redactSecrets(message))));
    if (kick) {
        QCoro::Task<> handling = kickIfStillSignedIn(sentUnder, message);
        co_await std::move(handling);
    }
    co_return false;
}

bool DioClient::setSessionEndHook(std::function<QCoro::Task<>()> hook)
{
    sessionEndHook() = std::move(hook);
    return true;
}

QCoro::Task<> DioClient::handleKickedOffline(QString message)
{
    if (session().kickSuspended) {
        AppLogger::warn(QStringLiteral("auth"), QStringLiteral("kicked_offline suppressed msg=") + shortenError(redactSecrets(message)));
        co_return;
    }
    if (session().kickHandling)
        co_return;
    session().kickHandling = true;
    // Further kicks stay out until a while after this one ended, whatever happens below.
    const auto release = qScopeGuard([generation = session().generation] {
        QTimer::singleShot(kKickHoldMs, [generation] {
            if (session().generation == generation)
                session().kickHandling = false;
        });
    });
    stopSessionMonitor();

    try {
        // The notice quotes the server: masked before the token it may hold is forgotten below.
        const QString notice = redactSecrets(usableKickMessage(message));
        AppLogger::warn(QStringLiteral("auth"), QStringLiteral("kicked_offline msg=") + shortenError(notice));
        QCoro::Task<> stopTalk = sessionEndHook()();
        co_await std::move(stopTalk);
        SharedHelper::setString(QStringLiteral("isLogin"), QStringLiteral("no"));
        SharedHelper::removeValue(QStringLiteral("session_token"));
        SignInSession::end(Json("kicked"));
        QCoro::Task<> navigation = _navigateToLogin(notice);
        co_await std::move(navigation);
    } catch (const std::exception &e) {
        AppLogger::warn(QStringLiteral("auth"), QStringLiteral("kicked_offline_failed err=") + shortenError(redactSecrets(QString::fromUtf8(e.what()))));
    }
}

QCoro::Task<> DioClient::_navigateToLogin(QString message)
{
    for (int attempt = 0; attempt < kNavigateAttempts; ++attempt) {
        if (showLoginOverEverything(message)) {
            AppLogger::info(QStringLiteral("auth"), QStringLiteral("kicked_offline navigated attempt=") + QString::number(attempt));
            co_return;
        }
        QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(kNavigateRetryMs));
        co_await std::move(pause);
    }
    AppLogger::warn(QStringLiteral("auth"), QStringLiteral("kicked_offline navigator_null give_up"));
}
