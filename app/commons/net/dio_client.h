#pragma once

#include "commons/json_util.h"
#include "commons/net/http_exchange.h"
#include "commons/net/media_download_service.h"
#include "commons/net/post_result.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// The named options of DioClient::post: post(m, a, fields, {.showErrorToast = false}).
struct DioPostOptions
{
    bool handleKick = true;
    bool showErrorToast = true;
    QString traceId; // empty: none
};

// The client of the shop's management server. Every screen or dialog that calls the server makes
// its own instance, bound to itself so that failure toasts show over it; the connections, the
// session monitor and the handling of an ended session are shared by all instances.
class DioClient final
{
public:
    // Form fields in the order they are sent. An invalid QVariant (QVariant()) is an absent value,
    // sent as the bare field name; booleans go as "true"/"false", numbers in their plain form.
    using FormFields = QList<QPair<QString, QVariant>>;
    using ProgressCallback = MediaDownloadService::ProgressCallback;

    using PostOptions = DioPostOptions;

    // Shown when the server gives no usable reason for an ended session.
    static const QString kKickNotice;

    explicit DioClient(QWidget *context = nullptr);

    // "<server address>index.php?g=Localg"; the talk audio upload builds its address from it.
    QString entryAddress() const { return _entryAddress; }

    // One form-encoded POST to "<entry>&m=<module>&a=<action>" with the session fields added.
    // Gives the reply for status 200 with a JSON object body (whatever its code), else "failed".
    QCoro::Task<PostResult> post(QString module, QString action, FormFields fields = {}, PostOptions options = {});

    // Media downloads go through the download service; these only forward. "success" or "failed".
    QCoro::Task<QString> downloadImage(QString url, QString targetPath, ProgressCallback onProgress = {});
    QCoro::Task<QString> downloadVideo(QString url, QString targetPath, ProgressCallback onProgress = {});

    // GET of the update-check address with the enterprise ID; the reply on status 200, else
    // "failed". No toast, no bus event, no session handling.
    QCoro::Task<PostResult> postCheckUpdate(QString shopId);

    // The shared connection (every post, the update check, the talk audio upload) and the
    // session connection (only the session probe). Made on first use, never freed.
    static QNetworkAccessManager *dio();
    static QNetworkAccessManager *sessionConnection();
    // What a request on the shared connection may wait: 12 s to connect, 12 s per pause while
    // sending, 25 s per pause while receiving.
    static HttpExchange::Limits sharedLimits();

    // Build settings, overridable so that tests can point the client at a stand-in server.
    static QString serverUrl();
    static QString apiToken();
    static QString updateUrl();
    static void setServerUrlForTests(const QString &serverUrl); // also moves the update check there
    static void setApiTokenForTests(const QString &token);
    static void setTimeoutsForTests(int sharedMs, int sessionMs);
    // The build settings, the limits and a stopped session monitor again, as in a fresh process.
    static void resetForTests();

    // Session monitor and ended sessions; all on the UI thread.
    static void startSessionMonitor();
    static void stopSessionMonitor();
    static bool isSessionMonitorRunning();
    static QCoro::Task<bool> probeSessionAndKick(bool kick = true);
    static QCoro::Task<> handleKickedOffline(QString message);
    // Awaited when a session ends, before the sign-out: the talk layer stops a running talk here.
    // Returns true, so a registration can initialise a static.
    static bool setSessionEndHook(std::function<QCoro::Task<>()> hook);
    static void suspendSessionKick(bool suspended);
    static bool isSessionKickSuspended();

    // Secrets (stored session token, API token, and the given extra values) replaced by "***".
    static QString redactSecrets(QString text, const QStringList &extra = {});
    // A reply's `msg` as text ("" when none), converted only as far as a toast or a notice can
    // show it, so a message of megabytes costs no more than a short one.
    static QString shownMessage(const Json &reply);
    // An error text on one line, at most 220 characters followed by "...".
    static QString shortenError(const QString &text);

private:
    static FormFields _withSessionFields(const FormFields &fields, bool include);
    static bool _isAuthExempt(const QString &module, const QString &action);
    static std::optional<Json> _parseResponseBody(const QByteArray &body);
    static QString _transportErrorMessage(const QString &kind);
    static void _toast(const QPointer<QWidget> &context, const QString &text);
    static QCoro::Task<> _navigateToLogin(QString message);

    QPointer<QWidget> _context;
    QString _entryAddress;
};
