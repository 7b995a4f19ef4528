#include "commons/net/http_exchange.h"

#include "commons/storage/app_logger.h"

#include <QHttpMultiPart>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

#include <limits>
#include <memory>

// The limits below replace the connection's own transfer time-out for these requests: that one
// ends a request as a plain cancellation, indistinguishable from one cancelled on purpose.
constexpr int kNoConnectionTimeout = std::numeric_limits<int>::max();

// Errors below 200 and the protocol errors come from the connection itself; the others only
// restate an HTTP status, which is judged on its own.
static bool isConnectionError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError
        && (error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolUnknownError
            || error == QNetworkReply::ProtocolFailure);
}

QString HttpExchange::Outcome::failureKind(int maxAcceptedStatus) const
{
    if (timedOut)
        return QStringLiteral("timeout");
    if (isConnectionError(error)) {
        switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
            return QStringLiteral("offline");
        default:
            return QStringLiteral("transport");
        }
    }
    if (status > 0)
        return (status >= 200 && status <= maxAcceptedStatus) ? QString() : QStringLiteral("server");
    return QStringLiteral("transport"); // finished without a status: nothing usable arrived
}

QString HttpExchange::Outcome::errorText() const
{
    if (timedOut)
        return QStringLiteral("TimeoutError:") + errorString;
    if (!isConnectionError(error) && status > 0)
        return QStringLiteral("BadResponse:HTTP status ") + QString::number(status);
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return QString::fromLatin1(name ? name : "UnknownError") + QLatin1Char(':') + errorString;
}

QCoro::Task<HttpExchange::Outcome> HttpExchange::send(QNetworkAccessManager *connection, QNetworkRequest request,
                                                      QByteArray body, Limits limits)
{
    request.setTransferTimeout(kNoConnectionTimeout);
    co_return co_await _finish(connection->post(request, body), limits);
}

QCoro::Task<HttpExchange::Outcome> HttpExchange::sendParts(QNetworkAccessManager *connection, QNetworkRequest request,
                                                           QHttpMultiPart *parts, Limits limits,
                                                           std::function<void(qint64, qint64)> onSent)
{
    request.setTransferTimeout(kNoConnectionTimeout);
    QNetworkReply *reply = connection->post(request, parts);
    parts->setParent(reply);
    if (onSent)
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, std::move(onSent));
    co_return co_await _finish(reply, limits);
}

QCoro::Task<HttpExchange::Outcome> HttpExchange::get(QNetworkAccessManager *connection, QNetworkRequest request,
                                                     Limits limits)
{
    request.setTransferTimeout(kNoConnectionTimeout);
    co_return co_await _finish(connection->get(request), limits);
}

namespace {

// Ends a request whose current phase makes no progress within its limit, and remembers that it
// did, so that this abort reads as a time-out while any other cancellation does not.
class PhaseWatch final : public QObject
{
public:
    PhaseWatch(QNetworkReply *reply, HttpExchange::Limits limits)
        : _reply(reply)
        , _limits(limits)
    {
        _timer.setSingleShot(true);
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] {
            fired = true;
            _reply->abort();
        });
        // Bytes leaving or the request being out means the connection is open.
        QObject::connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            if (!_requestSent && sent > 0)
                _timer.start(_limits.sendMs);
        });
        QObject::connect(reply, &QNetworkReply::requestSent, this, [this] { receiving(); });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this] { receiving(); });
        QObject::connect(reply, &QIODevice::readyRead, this, [this] { receiving(); });
        QObject::connect(reply, &QNetworkReply::downloadProgress, this, [this] { receiving(); });
        QObject::connect(reply, &QNetworkReply::finished, &_timer, &QTimer::stop);
        _timer.start(_limits.connectMs);
    }

    bool fired = false;

private:
    void receiving()
    {
        _requestSent = true;
        _timer.start(_limits.receiveMs);
    }

    QNetworkReply *_reply;
    HttpExchange::Limits _limits;
    QTimer _timer;
    bool _requestSent = false;
};

// Ends a request as soon as its body has grown past the largest reply taken, counting the bytes
// as they arrive, so that a huge reply is never held whole.
class SizeWatch final : public QObject
{
public:
    explicit SizeWatch(QNetworkReply *reply)
        : _reply(reply)
    {
        QObject::connect(reply, &QIODevice::readyRead, this, [this] { check(); });
    }

    bool cut = false;

private:
    void check()
    {
        const qint64 held = _reply->bytesAvailable();
        if (cut || held <= HttpExchange::kMaxReplyBytes)
            return;
        cut = true;
        AppLogger::warn(QStringLiteral("network"), QStringLiteral("reply_too_large bytes=%1 max=%2")
                                                       .arg(QString::number(held), QString::number(HttpExchange::kMaxReplyBytes)));
        // Ended after this signal has been handled: the request's end resumes its awaiter, which
        // lets go of this watch.
        QMetaObject::invokeMethod(_reply, [reply = _reply] { reply->abort(); }, Qt::QueuedConnection);
    }

    QNetworkReply *_reply;
};

} // namespace

QCoro::Task<HttpExchange::Outcome> HttpExchange::_finish(QNetworkReply *raw, Limits limits)
{
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw, [](QNetworkReply *r) { r->deleteLater(); });
    PhaseWatch watch(raw, limits);
    SizeWatch size(raw);
    co_await qCoro(reply.get()).waitForFinished();

    Outcome outcome;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    outcome.status = status.isValid() ? status.toInt() : 0;
    if (size.cut) {
        // Only the size was wrong: the status stands and no error is made up for the cut.
        outcome.tooLarge = true;
        co_return outcome;
    }
    outcome.error = reply->error();
    outcome.errorString = reply->errorString();
    outcome.timedOut = watch.fired || outcome.error == QNetworkReply::TimeoutError;
    if (outcome.timedOut)
        outcome.status = 0;
    else
        outcome.body = reply->readAll();
    co_return outcome;
}
