#pragma once

#include "commons/event_bus.h"
#include "commons/ui/app_route_observer.h"
#include "commons/json_util.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

class FunctionMenuScaffold;
class HomeStartupSequence;
class PicLookBackdrop;
class QKeyEvent;
class QLabel;
class VideoPlayerWidget;

// The home screen: the backdrop (home video or carousel) with the home menu over it, the home
// buttons at the top right and the version label at the bottom right. Each Home runs the start-up
// sequence that fetches the catalogue (throttled across screens) and returns to Login when that
// start-up fails while its phase is open.
class Home final : public QWidget, public RouteAware
{
    Q_OBJECT
public:
    explicit Home(QWidget *parent = nullptr);
    ~Home() override;

    // The screen's start-up driver; tests and the hotkeys reach it here.
    HomeStartupSequence &startup() const { return *_startup; }
    bool isFunctionPanelOpen() const { return _functionPanelOpen; }

    bool isUpdateDialogShowing() const { return _updateDialogShowing; }

    // The index-video holder while the backdrop is the video, else null.
    VideoPlayerWidget *videoHolder() const;

    void didPushNext() override;
    void didPopNext() override;

Q_SIGNALS:
    // The function-panel flag changed (the panel frame redraws from it).
    void functionPanelChanged(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class HomeTestPeer;

    // Opens or closes the right function panel; nothing when already in that state.
    void _changeMenuShowRight(bool show);
    void _openDisplaySettings();
    // Emits each (event, payload) pair in order, 40 ms apart.
    QCoro::Task<> _emitStartupPayloadsBatched(QList<QPair<QString, Json>> entries);
    QCoro::Task<> _fallbackToLoginOnStartupError(QString stage, QString error, QString stack = {});
    // Opens an http or https address with the system; false (and logged) for anything else or
    // when the system cannot open it.
    static bool _launchUrl(const QString &url);

    // The update check, at every start and on the V key; opens the forced-update prompt when the
    // server offers a newer version.
    QCoro::Task<> _checkUpdate();
    void _showUpdateDialog(const QString &versionMac, const QString &url, const QString &message);

    // Raw key-downs in Home's window while Home is on the history. V held checks for an update
    // while Home is the current route and no text field has the focus; Ctrl+Shift+D exports the
    // diagnostics whatever covers Home.
    bool _keysReachHome(const QObject *window) const;
    bool _hotkeysApply() const;
    void _handleKeyEvent(QKeyEvent *event);
    QCoro::Task<> _exportDiagnosticsBundle();
    QCoro::Task<> _bootstrapTalkSession();
    void _onTalkAudioExclusive(const Json &payload);

    void _afterFirstFrame();
    void _subscribeToRouteObserver();
    void _rebuildBackdropIfChanged();
    void _chooseHomeMenu();
    void _placeVersionLabel();
    std::optional<bool> _routeIsCurrent() const;
    // No page lies over Home's route (dialogs may); nullopt while it has none.
    std::optional<bool> _routeIsTopScreen() const;
    void _replaceWithLogin();

    std::shared_ptr<HomeStartupSequence> _startup;
    bool _functionPanelOpen = false;
    bool _firstFrameSeen = false;

    QWidget *_body = nullptr;
    FunctionMenuScaffold *_scaffold = nullptr;
    QWidget *_backdropLayer = nullptr;
    QWidget *_backdrop = nullptr;
    // What the chrome over the backdrop blurs: the carousel's picture or the video's frame.
    QPointer<PicLookBackdrop> _chromeBackdrop;
    QWidget *_homeMenu = nullptr;
    QWidget *_homeButtons = nullptr;
    QLabel *_versionLabel = nullptr;
    std::optional<QPair<bool, QString>> _backdropKey; // (isLocalIndexVideo, indexVideoUrl) shown
    QPointer<VideoPlayerWidget> _videoHolderKey;
    bool _updateDialogShowing = false;
    QSet<int> _heldKeys;
    EventBus::ListenerId _talkAudioListener = 0;
};
