#include "main/app_main.h"

#include "commons/ui/image_cache.h"
#include "commons/ui/window_manager.h"
#include "main/my_app.h"
#include "provider/animation_effect_settings.h"
#include "provider/nav_font_settings.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

constexpr qint64 kImageCacheBytes = 335544320; // 320 MiB
constexpr int kImageCacheCount = 220;

void limitImageCache()
{
    ImageCache::instance().setMaximumSizeBytes(kImageCacheBytes);
    ImageCache::instance().setMaximumSize(kImageCacheCount);
}

QCoro::Task<> showAndFocus(QPointer<QWidget> window)
{
    WindowManager &manager = WindowManager::instance();
    if (manager.window() != window.data())
        manager.attach(window);
    co_await manager.waitUntilReadyToShow();
    if (!window)
        co_return;
    manager.show();
    manager.focus(); // not waited for
}

void runApp(QWidget *window)
{
    auto *layout = window->layout();
    if (!layout) {
        layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(new MyApp(window));
}

QCoro::Task<> startUp(QPointer<QWidget> window)
{
    co_await AnimationEffectSettings::ensureLoaded();
    co_await NavFontSettings::ensureLoaded();
    limitImageCache();
    co_await showAndFocus(window);
    if (!window)
        co_return;
    // The app-wide state objects (commonDatas, the talk controller) are made on their first use.
    runApp(window);
}

} // namespace

void appMain(QWidget *mainWindow)
{
    // Runs on by itself; every step after a wait checks that the window is still there.
    startUp(QPointer<QWidget>(mainWindow));
}
