#include "commons/net/http_exchange.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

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

QCoro::Task<HttpExchange::Outcome> HttpExchange::send(QNetworkAccessManager *connection, QNetworkRequest request, QByteArray body)
{
    co_return co_await _finish(connection->post(request, body));
}

QCoro::Task<HttpExchange::Outcome> HttpExchange::get(QNetworkAccessManager *connection, QNetworkRequest request)
{
    co_return co_await _finish(connection->get(request));
}

QCoro::Task<HttpExchange::Outcome> HttpExchange::_finish(QNetworkReply *raw)
{
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw, [](QNetworkReply *r) { r->deleteLater(); });
    // The connection's transfer time-out aborts the reply, which then reads as a cancellation;
    // nothing else here cancels a request, so a cancellation means the time-out fired.
    co_await qCoro(reply.get()).waitForFinished();

    Outcome outcome;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    outcome.status = status.isValid() ? status.toInt() : 0;
    outcome.error = reply->error();
    outcome.errorString = reply->errorString();
    outcome.timedOut = outcome.error == QNetworkReply::OperationCanceledError || outcome.error == QNetworkReply::TimeoutError;
    if (outcome.timedOut)
        outcome.status = 0;
    else
        outcome.body = reply->readAll();
    co_return outcome;
}
