#include "support/fresh_process_state.h"

#include "commons/net/dio_client.h"
#include "commons/net/server_answers.h"
#include "widgets/download_activity_set.h"
#include "commons/net/home_refresh_coordinator.h"
#include "commons/platform/credential_store.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/cache_storage_info.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/image_cache.h"
#include "commons/ui/navigator.h"
#include "commons/ui/window_help.h"
#include "features/downloads/down_load.h"
#include "features/home/home_startup_guards.h"
#include "features/media/unified_video_player.h"
#include "features/media/video_playback_bar.h"
#include "features/talk/talk_events.h"
#include "features/talk/talk_session_control.h"
#include "features/talk/talk_session_controller.h"
#include "features/talk/talk_session_recovery.h"
#include "features/viewer/pic_look.h"
#include "provider/animation_effect_settings.h"
#include "provider/app_global.h"
#include "provider/common_datas.h"
#include "provider/nav_font_settings.h"
#include "support/leftover_work.h"
#include "support/test_env.h"
#include "sync/download_refresh_all.h"
#include "sync/home_catalogue_requests.h"
#include "sync/refresh_all_remote_chain.h"
#include "widgets/guarded_navigation.h"
#include "widgets/key_board_event_container.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace {

void deleteWindowsLeftOpen()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<QPointer<QWidget>> windows;
    for (QWidget *window : QApplication::topLevelWidgets())
        windows << window;
    for (const QPointer<QWidget> &window : windows)
        delete window.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

FreshProcessState::FreshProcessState(QString root)
    : _root(std::move(root)), _sessionBus(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
{
}

void FreshProcessState::OnTestStart(const testing::TestInfo &)
{
    // The stores finish with the folder they were reading before it changes. The logger goes
    // last: a store that fails its final write logs it, and the mirror file opened for that line
    // would otherwise stay the one in the previous test's folder.
    SharedHelper::resetForTests();
    AppLogger::resetForTests();
    TestEnv::pointHomeAt(_root + QStringLiteral("/test-%1").arg(++_count));
    qputenv("DBUS_SESSION_BUS_ADDRESS", _sessionBus);

    commonDatas::resetForTests();
    AppGlobal::instance().setShopTypes(std::nullopt);
    NavFontSettings::resetForTests();
    AnimationEffectSettings::resetForTests();
    DioClient::resetForTests();
    ServerAnswers::instance().resetForTests();
    DownloadActivitySet::resetForTests();
    // Keychain entries outlive the process; a service of each test's own keeps one test's stored
    // password from being read by the next.
    CredentialStore::setServiceForTests(QStringLiteral("kestrova-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(_count));
    HomeRefreshCoordinator::resetForTests();
    HomeRefreshCoordinator::setClockForTests(nullptr);
    HomeStartupGuards::resetForTests();
    HomeCatalogueRequests::setHomeStartupWorksLimitsForTests(std::nullopt);
    DownloadRefreshAll::setDurationsForTests(std::nullopt, std::nullopt);
    RefreshAllRemoteChain::setDelaysForTests(std::nullopt, std::nullopt);
    CacheStorageInfo::setDfForTests(std::nullopt, std::nullopt);
    DownLoad::setCountIntervalForTests(std::nullopt);
    TalkSessionController::setTimeScaleForTests(1.0);
    TalkSessionController::setExitHandlerForTests(nullptr);
    TalkSessionRecovery::setRetryPausesForTests(0, 0);
    GuardedNavigation::setClockForTests(nullptr);
    KeyBoardEventContainer::setClockForTests(nullptr);
    WindowHelp::resetForTests();
    PicLook::setClockForTests(nullptr);
    VideoPlaybackBar::setClockForTests(nullptr);
    UnifiedVideoPlayer::setClockForTests(nullptr);
    ImageCache &images = ImageCache::instance();
    images.clear();
    images.setMaximumSizeBytes(ImageCache::defaultMaximumSizeBytes);
    images.setMaximumSize(ImageCache::defaultMaximumSize);
}

void FreshProcessState::OnTestEnd(const testing::TestInfo &)
{
    deleteWindowsLeftOpen();
    // Its screens and its server are gone by now, so a request still under way fails at once.
    LeftoverWork::settle();
    deleteWindowsLeftOpen();
    Navigator::setGlobal(nullptr);
    // The talk controller a test made lives on the application object; the next test starts
    // without one, as a new process would.
    TalkEvents::bind(nullptr);
    if (TalkSessionControl *talk = TalkSessionControl::current(); talk != TalkSessionControl::installNotifier())
        delete talk;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
