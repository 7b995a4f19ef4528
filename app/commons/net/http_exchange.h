#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkRequest;

// One HTTP request awaited to its end and described as plain values, so that the server client's
// requests, its update check and the session probe classify failures by one rule.
class HttpExchange final
{
public:
    HttpExchange() = delete;

    // A reply body longer than this is refused while it arrives: no real reply comes near it (the
    // largest, a page of 50 works, stays far below a megabyte), and holding or parsing one of
    // tens of megabytes would hold the window.
    static constexpr qint64 kMaxReplyBytes = 32 * 1024 * 1024;

    struct Outcome
    {
        int status = 0; // the HTTP status, 0 when no response arrived
        QByteArray body;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorString;
        bool timedOut = false; // one of the limits ran out; a request cancelled otherwise is "transport"
        // The body passed kMaxReplyBytes and the request was ended there (logged as
        // "reply_too_large"): status holds the response's status, body stays empty.
        bool tooLarge = false;

        // "" when a response with a status up to maxAcceptedStatus arrived; otherwise the kind of
        // failure: "timeout", "server" (a status above maxAcceptedStatus or below 200), "offline"
        // (no connection could be made) or "transport" (anything else).
        QString failureKind(int maxAcceptedStatus) const;
        // "<error type name>:<error text>" for the log; statuses read "BadResponse:HTTP status N".
        QString errorText() const;
    };

    // How long each phase may go without progress before the request ends as "timeout": opening
    // the connection, then each pause while the request is sent, then each pause while the
    // response arrives (so a slow but flowing response is never cut off).
    struct Limits
    {
        int connectMs = 0;
        int sendMs = 0;
        int receiveMs = 0;
    };

    static QCoro::Task<Outcome> send(QNetworkAccessManager *connection, QNetworkRequest request, QByteArray body,
                                     Limits limits);
    // A multipart POST whose parts may stream from files, so a large upload is never held in
    // memory. Takes the parts (freed with the request); onSent gets bytes sent and bytes in all.
    static QCoro::Task<Outcome> sendParts(QNetworkAccessManager *connection, QNetworkRequest request,
                                          QHttpMultiPart *parts, Limits limits,
                                          std::function<void(qint64, qint64)> onSent = {});
    static QCoro::Task<Outcome> get(QNetworkAccessManager *connection, QNetworkRequest request, Limits limits);

private:
    static QCoro::Task<Outcome> _finish(QNetworkReply *reply, Limits limits);
};
