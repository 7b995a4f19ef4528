/*
 * Wraps one UnifiedVideoPlayer for a path in a zero-margin layout, with its tap set to emit
 * "homeMenuIndex" -1 and its loading, error and released placeholders set to empty widgets. Each
 * forwarding method checks the QPointer first, so it does nothing once the player is gone.
 */
#include "features/home/video_player_widget.h"

#include "commons/event_bus.h"
#include "features/media/unified_video_player.h"

#include <QVBoxLayout>

namespace {
// Each call builds a fresh widget, since each placeholder is placed on its own.
QWidget *emptyView() { return new QWidget; }
} // namespace

VideoPlayerWidget::VideoPlayerWidget(const QString &path, QWidget *parent)
    : QWidget(parent)
    , _path(path)
{
    setObjectName(QStringLiteral("VideoPlayerWidget"));
    setAccessibleName(QStringLiteral("首页视频"));
    UnifiedVideoPlayer::Options options;
    options.onTap = [] { bus().emit(QStringLiteral("homeMenuIndex"), -1); };
    options.loadingPlaceholder = emptyView;
    options.errorBuilder = [](const QString &) { return emptyView(); };
    options.releasedPlaceholder = emptyView;
    _player = new UnifiedVideoPlayer(path, true, std::move(options), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_player);
}

// With no player this returns null.
QWidget *VideoPlayerWidget::frameSurface() const { return _player ? _player->frameSurface() : nullptr; }

void VideoPlayerWidget::publishTo(PicLookBackdrop *backdrop)
{
    if (_player)
        _player->publishFramesTo(backdrop);
}

void VideoPlayerWidget::releaseForBackground()
{
    if (_player)
        _player->releaseForBackground();
}

void VideoPlayerWidget::restoreForForeground()
{
    if (_player)
        _player->restoreForForeground();
}
