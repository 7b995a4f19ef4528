#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QNetworkRequest;

// One HTTP request awaited to its end and described as plain values, so that the server client's
// requests, its update check and the session probe classify failures by one rule.
class HttpExchange final
{
public:
    HttpExchange() = delete;

    struct Outcome
    {
        int status = 0; // the HTTP status, 0 when no response arrived
        QByteArray body;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorString;
        bool timedOut = false;

        // "" when a response with a status up to maxAcceptedStatus arrived; otherwise the kind of
        // failure: "timeout", "server" (a status above maxAcceptedStatus or below 200), "offline"
        // (no connection could be made) or "transport" (anything else).
        QString failureKind(int maxAcceptedStatus) const;
        // "<error type name>:<error text>" for the log; statuses read "BadResponse:HTTP status N".
        QString errorText() const;
    };

    static QCoro::Task<Outcome> send(QNetworkAccessManager *connection, QNetworkRequest request, QByteArray body);
    static QCoro::Task<Outcome> get(QNetworkAccessManager *connection, QNetworkRequest request);

private:
    static QCoro::Task<Outcome> _finish(QNetworkReply *reply);
};
