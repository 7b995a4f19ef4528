#include "standin_client.h"

#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QNetworkRequest>
#include <qcoro/qcoronetworkreply.h>

namespace {

QNetworkRequest makeRequest(const QString &url, int timeoutMs)
{
    QNetworkRequest request{QUrl(url)};
    // A timeout of 0 or less leaves Qt's default transfer timeout in place; postMultipart always
    // passes 0.
    if (timeoutMs > 0)
        request.setTransferTimeout(timeoutMs);
    return request;
}

QCoro::Task<ClientAnswer> finish(QNetworkReply *reply)
{
    QElapsedTimer clock;
    clock.start();
    co_await reply;
    ClientAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    answer.body = reply->readAll();
    answer.error = reply->error();
    answer.elapsedMs = clock.elapsed();
    // The answer already holds copies of everything it needs, so the reply can be deleted once
    // control returns to the event loop.
    reply->deleteLater();
    co_return answer;
}

} // namespace

QCoro::Task<ClientAnswer> StandinClient::get(const QString &url, int timeoutMs)
{
    return finish(m_manager.get(makeRequest(url, timeoutMs)));
}

QCoro::Task<ClientAnswer> StandinClient::postForm(const QString &url, const QByteArray &body, int timeoutMs)
{
    QNetworkRequest request = makeRequest(url, timeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    return finish(m_manager.post(request, body));
}

QCoro::Task<ClientAnswer> StandinClient::postMultipart(const QString &url, QHttpMultiPart *multipart)
{
    QNetworkReply *reply = m_manager.post(makeRequest(url, 0), multipart);
    // Parenting the multipart to the reply keeps it alive while it uploads and deletes it together
    // with the reply.
    multipart->setParent(reply);
    return finish(reply);
}
