#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>
#include <qcoro/qcorotask.h>

class QHttpMultiPart;

// What a plain Qt client saw of one exchange with the stand-in.
struct ClientAnswer
{
    int status = 0; // 0 when no status line arrived
    QByteArray contentType;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    qint64 elapsedMs = 0;
};

// A QNetworkAccessManager driven with QCoro, as the app's own client does.
class StandinClient
{
public:
    QCoro::Task<ClientAnswer> get(const QString &url, int timeoutMs = 0);
    QCoro::Task<ClientAnswer> postForm(const QString &url, const QByteArray &body, int timeoutMs = 0);
    QCoro::Task<ClientAnswer> postMultipart(const QString &url, QHttpMultiPart *multipart);

private:
    QNetworkAccessManager m_manager;
};
