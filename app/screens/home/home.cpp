/*
 * Builds the home screen: a black page whose body holds a backdrop layer, the home buttons and a
 * version label, all wrapped by a function-menu scaffold that opens a side panel. The backdrop and
 * the home menu are set up from commonDatas at construction and again on every changed signal, and
 * each is rebuilt only when its deciding values differ. A start-up sequence is created and started
 * in the constructor, and its safe init runs once after the first event-loop turn. The sequence
 * can ask whether this route is current and can replace the screen with login. The route observer
 * is subscribed on each show and unsubscribed in the destructor before the sequence is disposed.
 */
#include "screens/home/home.h"

#include "commons/app_version.h"
#include "commons/net/dio_client.h"
#include "commons/ui/navigator.h"
#include "provider/common_datas.h"
#include "screens/artWork/art_settings_dialog.h"
#include "sync/home_catalogue_requests.h"
#include "screens/home/home_btn.h"
#include "screens/home/home_startup_sequence.h"
#include "screens/login.h"
#include "widgets/function_menu_scaffold.h"

#include <QDebug>
#include <QDesktopServices>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QResizeEvent>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Pixel gaps between the version label and the right and bottom edges, used by _placeVersionLabel.
constexpr int kVersionRightMargin = 14;
constexpr int kVersionBottomMargin = 12;

// Stands in for a component whose own screen part is not there yet: a named, empty layer.
QWidget *placeholder(const QString &objectName, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(objectName);
    // Mouse events pass through, so clicks reach the widgets beneath the placeholder layer.
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    return widget;
}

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
    // The scaffold receives the current panel flag, the body, a callback that opens or closes the
    // panel, and one that opens display settings. It is sized to the whole screen in resizeEvent.
    _scaffold = new FunctionMenuScaffold(_functionPanelOpen, _body, [this](bool show) { _changeMenuShowRight(show); },
                                         [this] { _openDisplaySettings(); }, this);

    _backdropLayer = new QWidget(_body);
    _backdropLayer->setObjectName(QStringLiteral("homeBackdropLayer"));
    // The layout belongs to _backdropLayer; _rebuildBackdropIfChanged adds the backdrop widget to
    // it and removes it again.
    new QVBoxLayout(_backdropLayer);
    _backdropLayer->layout()->setContentsMargins(0, 0, 0, 0);

    // The buttons' callback only ever opens the function panel.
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
    // Runs once here so a backdrop and menu exist before the first changed signal arrives.
    _rebuildBackdropIfChanged();
    _chooseHomeMenu();
    connect(&datas, &commonDatas::changed, this, [this] {
        _rebuildBackdropIfChanged();
        _chooseHomeMenu();
    });

    // The sequence gets a network client parented to this screen and two callbacks: one reports
    // whether this route is current, the other replaces the screen with login.
    _startup = HomeStartupSequence::create(DioClient(this), {[this] { return _routeIsCurrent(); },
                                                             [this] { _replaceWithLogin(); }});
    _startup->start();
    // The start-up and the talk bootstrap wait for the first frame; the update check does not.
    QTimer::singleShot(0, this, [this] { _afterFirstFrame(); });
}

Home::~Home()
{
    // Unsubscribing first leaves the observer no pointer to this widget while it is destroyed.
    appRouteObserver().unsubscribe(this);
    _startup->dispose();
}

void Home::_afterFirstFrame()
{
    // The guard keeps the start-up init to at most one run, however often this is called.
    if (_firstFrameSeen)
        return;
    _firstFrameSeen = true;
    // The returned task is not awaited here.
    auto run = _startup->safeStartupInit();
    Q_UNUSED(run)
}

void Home::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Called on every show, so the subscription follows the route the screen currently sits in.
    _subscribeToRouteObserver();
}

void Home::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The scaffold covers the whole screen, the body and backdrop layer follow the new size, and
    // then the label is placed again.
    _scaffold->setGeometry(rect());
    _body->resize(size());
    _backdropLayer->setGeometry(rect());
    _placeVersionLabel();
}

void Home::_placeVersionLabel()
{
    // adjustSize comes first so width() and height() fit the text. For example, a 60x14 label on a
    // 1920x1080 screen moves to (1846, 1054).
    _versionLabel->adjustSize();
    _versionLabel->move(width() - kVersionRightMargin - _versionLabel->width(),
                        height() - kVersionBottomMargin - _versionLabel->height());
    // Raising keeps the label above the backdrop layer and the buttons.
    _versionLabel->raise();
}

void Home::_subscribeToRouteObserver()
{
    Route *route = Navigator::routeOf(this);
    // Only page routes are observed; a missing or non-page route leaves the current subscription
    // as it is.
    if (!route || !route->isPage())
        return;
    // Unsubscribing before subscribing prevents a double subscription when the screen is shown
    // again.
    appRouteObserver().unsubscribe(this);
    appRouteObserver().subscribe(this, route);
}

// The backdrop is made anew only when what it shows changes, so the video is not restarted by
// unrelated changes of the app state.
void Home::_rebuildBackdropIfChanged()
{
    const commonDatas &datas = commonDatas::instance();
    // The key pairs the local-video flag with the video URL, and no other part of the app state
    // triggers a rebuild.
    const QPair<bool, QString> key{datas.isLocalIndexVideo(), datas.indexVideoUrl()};
    if (_backdropKey == key)
        return;
    _backdropKey = key;
    if (_backdrop) {
        // The old backdrop is taken out of the layout before it is deleted.
        _backdropLayer->layout()->removeWidget(_backdrop);
        delete _backdrop;
    }
    // A video is used only when the flag is set and the URL is non-empty; a set flag with an empty
    // URL falls back to the picture swiper.
    const bool video = key.first && !key.second.isEmpty();
    _backdrop = placeholder(video ? QStringLiteral("VideoPlayerWidget") : QStringLiteral("SwiperPic"), _backdropLayer);
    // The swiper gets an empty path.
    _backdrop->setProperty("videoPath", video ? key.second : QString());
    _backdropLayer->layout()->addWidget(_backdrop);
    // The menu shares the same layer, so a backdrop added later would cover it; raising the menu
    // keeps it on top.
    if (_homeMenu)
        _homeMenu->raise();
}

void Home::_chooseHomeMenu()
{
    // A bannertype of "0" picks HomeMenu, and any other value picks HomeCenterMenu.
    const QString wanted = commonDatas::instance().bannertype() == QLatin1String("0") ? QStringLiteral("HomeMenu")
                                                                                       : QStringLiteral("HomeCenterMenu");
    // The object name records which menu exists, so a matching name means nothing needs
    // rebuilding.
    if (_homeMenu && _homeMenu->objectName() == wanted)
        return;
    // On the first call _homeMenu is null, and deleting null does nothing.
    delete _homeMenu;
    _homeMenu = placeholder(wanted, _backdropLayer);
    _homeMenu->setGeometry(_backdropLayer->rect());
    _homeMenu->raise();
}

void Home::_changeMenuShowRight(bool show)
{
    // Repeated requests for the same state return early, so the signal fires only on a real
    // change.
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
    // Hands the entries over for paced emission and completes when that completes.
    co_await HomeCatalogueRequests::emitPayloadsPaced(std::move(entries));
}

QCoro::Task<> Home::_fallbackToLoginOnStartupError(QString stage, QString error, QString stack)
{
    // The await goes through a local handle rather than through the member.
    auto startup = _startup;
    co_await startup->fallbackToLoginOnStartupError(stage, error, stack);
}

void Home::_launchUrl(const QString &url)
{
    // A failure to open the URL is only logged; nothing is shown to the user.
    if (!QDesktopServices::openUrl(QUrl(url)))
        qDebug().noquote() << QStringLiteral("无法打开URL: ") + url;
}

// The home video holder releases and restores its player here once it exists.
void Home::didPushNext() {}
void Home::didPopNext() {}

std::optional<bool> Home::_routeIsCurrent() const
{
    Route *route = Navigator::routeOf(this);
    // With no route the result is nullopt, which lets the caller tell "unknown" apart from "not
    // current".
    if (!route)
        return std::nullopt;
    return route->isCurrent();
}

void Home::_replaceWithLogin()
{
    Navigator *navigator = Navigator::of(this);
    // Falls back to the global navigator when this screen has none; if neither exists, nothing
    // happens.
    if (!navigator)
        navigator = Navigator::global();
    if (navigator)
        navigator->pushReplacement(QStringLiteral("login"), new Login());
}
