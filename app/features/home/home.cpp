#include "features/home/home.h"

#include "commons/app_version.h"
#include "commons/net/dio_client.h"
#include "commons/net/update_offer.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/diagnostic_export_service.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "provider/common_datas.h"
#include "features/works/art_settings_dialog.h"
#include "sync/home_catalogue_requests.h"
#include "features/home/force_update_dialog.h"
#include "features/home/home_btn.h"
#include "features/home/home_center_menu.h"
#include "features/home/home_menu.h"
#include "features/home/home_startup_sequence.h"
#include "features/home/swiper_pic.h"
#include "features/home/video_player_widget.h"
#include "commons/ui/screen_targets.h"
#include "widgets/pic_look_backdrop.h"
#include "widgets/styled_dialog_shell.h"
#include "widgets/styled_dialog_styles.h"
#include "features/talk/talk_recording_limit.h"
#include "features/talk/talk_session_controller.h"
#include "features/home/function_menu_scaffold.h"
#include "features/home/login_return.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QPushButton>
#include <QWindow>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QResizeEvent>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kVersionRightMargin = 14;
constexpr int kVersionBottomMargin = 12;

} // namespace

Home::Home(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Home"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#Home { background: black; }"));

    // The page that the function panel's frame slides aside.
    _body = new QWidget;
    _body->setObjectName(QStringLiteral("homeBody"));
    _scaffold = new FunctionMenuScaffold(_functionPanelOpen, _body, [this](bool show) { _changeMenuShowRight(show); },
                                         [this] { _openDisplaySettings(); }, this);

    _backdropLayer = new QWidget(_body);
    _backdropLayer->setObjectName(QStringLiteral("homeBackdropLayer"));
    new QVBoxLayout(_backdropLayer);
    _backdropLayer->layout()->setContentsMargins(0, 0, 0, 0);

    _homeButtons = new HomeBtn([this] { _changeMenuShowRight(true); }, _body);

    _versionLabel = new QLabel(AppVersion::current(), _body);
    _versionLabel->setObjectName(QStringLiteral("homeVersionLabel"));
    QFont font = _versionLabel->font();
    font.setPixelSize(10);
    font.setWeight(QFont::ExtraLight);
    _versionLabel->setFont(font);
    _versionLabel->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 140); background: transparent;"));
    auto *shadow = new QGraphicsDropShadowEffect(_versionLabel);
    shadow->setColor(QColor(0, 0, 0, 140));
    shadow->setOffset(0, 1);
    shadow->setBlurRadius(6);
    _versionLabel->setGraphicsEffect(shadow);

    commonDatas &datas = commonDatas::instance();
    _rebuildBackdropIfChanged();
    _chooseHomeMenu();
    connect(&datas, &commonDatas::changed, this, [this] {
        _rebuildBackdropIfChanged();
        _chooseHomeMenu();
    });

    _startup = HomeStartupSequence::create(DioClient(this), {[this] { return _routeIsCurrent(); },
                                                             [this] { _replaceWithLogin(); },
                                                             [this] { return _routeIsTopScreen(); }});
    _startup->start();
    // The start-up and the talk bootstrap wait for the first frame; the update check does not.
    QTimer::singleShot(0, this, [this] { _afterFirstFrame(); });

    QPointer<Home> self(this);
    _talkAudioListener = bus().on(QStringLiteral("talkAudioExclusive"), [self](const Json &payload) {
        if (self)
            self->_onTalkAudioExclusive(payload);
    });
    QCoro::Task<> check = _checkUpdate();
    Q_UNUSED(check)
    qApp->installEventFilter(this);
}

Home::~Home()
{
    qApp->removeEventFilter(this);
    bus().off(QStringLiteral("talkAudioExclusive"), _talkAudioListener);
    appRouteObserver().unsubscribe(this);
    _startup->dispose();
}

void Home::_afterFirstFrame()
{
    if (_firstFrameSeen)
        return;
    _firstFrameSeen = true;
    auto run = _startup->safeStartupInit();
    Q_UNUSED(run)
    QCoro::Task<> talk = _bootstrapTalkSession();
    Q_UNUSED(talk)
}

void Home::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first page of a navigator is shown while it is being added, before its route exists.
    QMetaObject::invokeMethod(this, &Home::_subscribeToRouteObserver, Qt::QueuedConnection);
}

void Home::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _scaffold->setGeometry(rect());
    _body->resize(size());
    _backdropLayer->setGeometry(rect());
    _placeVersionLabel();
}

void Home::_placeVersionLabel()
{
    _versionLabel->adjustSize();
    _versionLabel->move(width() - kVersionRightMargin - _versionLabel->width(),
                        height() - kVersionBottomMargin - _versionLabel->height());
    _versionLabel->raise();
}

void Home::_subscribeToRouteObserver()
{
    Route *route = Navigator::routeOf(this);
    if (!route || !route->isPage())
        return;
    appRouteObserver().unsubscribe(this);
    appRouteObserver().subscribe(this, route);
}

// The backdrop is made anew only when what it shows changes, so the video is not restarted by
// unrelated changes of the app state.
void Home::_rebuildBackdropIfChanged()
{
    const commonDatas &datas = commonDatas::instance();
    const QPair<bool, QString> key{datas.isLocalIndexVideo(), datas.indexVideoUrl()};
    if (_backdropKey == key)
        return;
    _backdropKey = key;
    // The chrome over the old backdrop looks for the new one at its next paint.
    delete _chromeBackdrop;
    if (_backdrop) {
        _backdropLayer->layout()->removeWidget(_backdrop);
        delete _backdrop;
    }
    const bool video = key.first && !key.second.isEmpty();
    if (video) {
        auto *holder = new VideoPlayerWidget(key.second, _backdropLayer);
        _videoHolderKey = holder;
        _backdrop = holder;
        _chromeBackdrop = new PicLookBackdrop(holder->frameSurface(), _body);
        holder->publishTo(_chromeBackdrop);
    } else {
        auto *carousel = new SwiperPic(_backdropLayer);
        _backdrop = carousel;
        // The menus and the buttons float over the carousel in _body: it publishes for them.
        _chromeBackdrop = new PicLookBackdrop(carousel, _body);
        carousel->publishTo(_chromeBackdrop);
    }
    _backdropLayer->layout()->addWidget(_backdrop);
    if (_homeMenu)
        _homeMenu->raise();
}

void Home::_chooseHomeMenu()
{
    const QString wanted = commonDatas::instance().bannertype() == QLatin1String("0") ? QStringLiteral("HomeMenu")
                                                                                       : QStringLiteral("HomeCenterMenu");
    if (_homeMenu && _homeMenu->objectName() == wanted)
        return;
    delete _homeMenu;
    if (wanted == QLatin1String("HomeMenu"))
        _homeMenu = new HomeMenu(_backdropLayer);
    else
        _homeMenu = new HomeCenterMenu(_backdropLayer);
    _homeMenu->show();
    _homeMenu->raise();
}

void Home::_changeMenuShowRight(bool show)
{
    if (show == _functionPanelOpen)
        return;
    _functionPanelOpen = show;
    _scaffold->setOpen(show);
    Q_EMIT functionPanelChanged(show);
    update();
}

void Home::_openDisplaySettings()
{
    ArtSettingsDialog::show(this); // not waited for
}

QCoro::Task<> Home::_emitStartupPayloadsBatched(QList<QPair<QString, Json>> entries)
{
    co_await HomeCatalogueRequests::emitPayloadsPaced(std::move(entries));
}

QCoro::Task<> Home::_fallbackToLoginOnStartupError(QString stage, QString error, QString stack)
{
    auto startup = _startup;
    co_await startup->fallbackToLoginOnStartupError(stage, error, stack);
}

// The address comes from the server: only a web address may reach the system's opener, never a
// file, a custom scheme or a program launcher.
bool Home::_launchUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        AppLogger::warn(QStringLiteral("home"), QStringLiteral("launch_url_refused scheme=%1 url=%2")
                                                    .arg(scheme.isEmpty() ? QStringLiteral("-") : scheme, url));
        qDebug().noquote() << QStringLiteral("无法打开URL: ") + url;
        return false;
    }
    if (!QDesktopServices::openUrl(parsed)) {
        qDebug().noquote() << QStringLiteral("无法打开URL: ") + url;
        return false;
    }
    return true;
}

VideoPlayerWidget *Home::videoHolder() const { return _videoHolderKey.data(); }

void Home::didPushNext()
{
    if (_videoHolderKey)
        _videoHolderKey->releaseForBackground();
}

void Home::didPopNext()
{
    if (_videoHolderKey)
        _videoHolderKey->restoreForForeground();
}

// ---- update check ---------------------------------------------------------------------------

QCoro::Task<> Home::_checkUpdate()
{
    QPointer<Home> self(this);
    const QString keynumber = SharedHelper::getString(QStringLiteral("keynumber"));
    SharedHelper::setInt(QStringLiteral("last_check_time"), QDateTime::currentMSecsSinceEpoch());
    DioClient client(this);
    QCoro::Task<PostResult> request = client.postCheckUpdate(keynumber);
    const PostResult reply = co_await std::move(request);
    if (!self)
        co_return;
    const std::optional<UpdateOffer> offer = UpdateOffer::fromReply(reply);
    if (offer)
        _showUpdateDialog(offer->version, offer->url, offer->message);
}

void Home::_showUpdateDialog(const QString &versionMac, const QString &url, const QString &message)
{
    if (_updateDialogShowing)
        return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        navigator = Navigator::global();
    if (!navigator)
        return;
    _updateDialogShowing = true;
    auto *dialog = new ForceUpdateDialog(versionMac, url, message, [](const QString &address) { _launchUrl(address); });
    Route *route = navigator->pushDialog(QStringLiteral("forceUpdate"), dialog);
    QPointer<Home> self(this);
    connect(route, &Route::finished, this, [self] {
        if (self)
            self->_updateDialogShowing = false;
    });
}

// ---- hotkeys, diagnostics export, talk hooks ------------------------------------------------

// Every key event reaches the application's filters once per widget it passes on its way up, but
// only once at its window: that one is the raw key-down.
bool Home::eventFilter(QObject *watched, QEvent *event)
{
    if (watched->isWindowType()) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            // A held key's repeats are no key-downs.
            auto *key = static_cast<QKeyEvent *>(event);
            if (!key->isAutoRepeat() && _keysReachHome(watched))
                _handleKeyEvent(key);
            break;
        }
        case QEvent::KeyRelease: {
            auto *key = static_cast<QKeyEvent *>(event);
            if (!key->isAutoRepeat())
                _heldKeys.remove(key->key());
            break;
        }
        case QEvent::FocusOut:
            _heldKeys.clear(); // a key let go elsewhere sends us no release
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The filter hears the whole application: keys of another window are not Home's, nor are those
// of a run whose Home has left the history.
bool Home::_keysReachHome(const QObject *window) const
{
    if (window != this->window()->windowHandle())
        return false;
    const Route *route = Navigator::routeOf(this);
    return route && route->isActive();
}

// A key typed into a dialog's or a text field's, or pressed while another screen covers Home, is
// not meant for Home's own keys.
bool Home::_hotkeysApply() const
{
    if (_routeIsCurrent() != true)
        return false;
    const QWidget *focus = QApplication::focusWidget();
    return !focus || !focus->testAttribute(Qt::WA_InputMethodEnabled);
}

void Home::_handleKeyEvent(QKeyEvent *event)
{
    if (_hotkeysApply()) {
        _heldKeys.insert(event->key());
        if (_heldKeys.contains(Qt::Key_V)) {
            QCoro::Task<> check = _checkUpdate();
            Q_UNUSED(check)
        }
    }
    // The export is asked for from whatever lies over Home, the download center included; its
    // result shows over that.
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods.testFlag(Qt::ControlModifier) && mods.testFlag(Qt::ShiftModifier) && event->key() == Qt::Key_D) {
        QCoro::Task<> exporting = _exportDiagnosticsBundle();
        Q_UNUSED(exporting)
    }
}

QCoro::Task<> Home::_exportDiagnosticsBundle()
{
    QPointer<Home> self(this);
    AppLogger::info(QStringLiteral("diag"), QStringLiteral("manual export requested"));
    QCoro::Task<DiagnosticExportService::Result> exporting = DiagnosticExportService::exportBundle();
    const DiagnosticExportService::Result result = co_await std::move(exporting);
    QString title;
    QString text;
    if (result.ok) {
        AppLogger::info(QStringLiteral("diag"), QStringLiteral("manual export done path=") + result.path);
        title = QStringLiteral("诊断包已导出");
        text = QStringLiteral("导出目录：\n") + result.path;
    } else {
        AppLogger::error(QStringLiteral("diag"), QStringLiteral("manual export failed"), result.error);
        title = QStringLiteral("导出失败");
        text = QStringLiteral("诊断包导出失败：") + result.error;
    }
    if (!self)
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        navigator = Navigator::global();
    if (!navigator)
        co_return;

    const QString fontType = SharedHelper::getString(QStringLiteral("fonttype"));
    auto *body = new QLabel(text);
    body->setObjectName(QStringLiteral("diagnosticsExportText"));
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->setFont(dialogFont(fontType, 14, QFont::Normal));
    auto *ok = new QPushButton(QStringLiteral("确定"));
    ok->setObjectName(QStringLiteral("diagnosticsExportOk"));
    ok->setAccessibleName(ok->text());
    ok->setFont(styledDialogButtonTextStyle(fontType));
    ok->setStyleSheet(styledDialogFilledButtonStyle());
    StyledDialogShell::Options options;
    options.title = title;
    options.child = body;
    options.footer = ok;
    options.fontType = fontType;
    // The folder's dialog also closes on a tap beside it; a failure is acknowledged by "确定" alone.
    options.closeButton = result.ok;
    auto *shell = new StyledDialogShell(std::move(options));
    shell->setObjectName(QStringLiteral("diagnosticsExportDialog"));
    Route *route = navigator->pushDialog(QStringLiteral("diagnosticsExport"), shell, {}, result.ok);
    QPointer<Route> shown(route);
    connect(ok, &QPushButton::clicked, route, [shown] {
        if (shown && shown->navigator())
            shown->navigator()->removeRoute(shown);
    });
    QCoro::Task<QVariant> closed = route->popped();
    co_await std::move(closed);
}

// The talk controller takes the home screen's server client, refreshes the recording limit when
// the account records talks, and takes up what an earlier run left unfinished (once per process).
QCoro::Task<> Home::_bootstrapTalkSession()
{
    const QString luyin = SharedHelper::getString(QStringLiteral("is_open_luyin"));
    const QPointer<TalkSessionController> talk = TalkSessionController::instance();
    if (!talk)
        co_return;
    const DioClient client(this);
    talk->attachApi(client);
    if (luyin == QLatin1String("1")) {
        QCoro::Task<std::optional<int>> refreshing = TalkRecordingLimit::refreshFromServer(client);
        co_await std::move(refreshing);
    }
    if (!talk)
        co_return;
    QCoro::Task<> bootstrapping = talk->bootstrap();
    co_await std::move(bootstrapping);
}

void Home::_onTalkAudioExclusive(const Json &payload)
{
    const bool exclusive = payload.is_boolean() && payload.get<bool>();
    const QString tag = QStringLiteral("home");
    AppLogger::info(tag, QStringLiteral("talk_audio_exclusive=") + logFlag(exclusive));
    QCoro::Task<> flushed = AppLogger::flush();
    Q_UNUSED(flushed)
    if (exclusive) {
        AppLogger::info(tag, QStringLiteral("talk_audio_exclusive_releaseForBackground"));
        if (_videoHolderKey)
            _videoHolderKey->releaseForBackground();
        AppLogger::info(tag, QStringLiteral("talk_audio_exclusive_releaseForBackground_done"));
        return;
    }
    if (_routeIsCurrent() == false)
        return;
    AppLogger::info(tag, QStringLiteral("talk_audio_exclusive_restoreForForeground"));
    if (_videoHolderKey)
        _videoHolderKey->restoreForForeground();
}

std::optional<bool> Home::_routeIsCurrent() const
{
    Route *route = Navigator::routeOf(this);
    if (!route)
        return std::nullopt;
    return route->isCurrent();
}

std::optional<bool> Home::_routeIsTopScreen() const
{
    Route *route = Navigator::routeOf(this);
    if (!route)
        return std::nullopt;
    const Navigator *navigator = route->navigator();
    if (!route->isActive() || !navigator)
        return false;
    const QList<Route *> routes = navigator->routes();
    for (qsizetype i = routes.indexOf(route) + 1; i < routes.size(); ++i) {
        if (routes.at(i)->isPage())
            return false;
    }
    return true;
}

// Home's own route is replaced, once the dialogs over it are closed: replacing the top route would
// turn a dialog into the sign-in screen and leave this Home running beneath it.
void Home::_replaceWithLogin() { LoginReturn::replaceWithLogin(this); }
