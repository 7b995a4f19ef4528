#pragma once

#include "features/media/unified_video_player.h"
#include "features/media/video_position_throttle.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

class VideoPlaybackBar;

// Joins a video page's player to its playback bar: the bar's play, pause and seek reach the
// player, and what the player reports (playing, duration, positions at the throttle's pace) goes
// back to the bar.
class VideoBarLink final : public QObject
{
    Q_OBJECT
public:
    // Makes the bar on page.
    explicit VideoBarLink(QWidget *page);

    VideoPlaybackBar *bar() const { return _bar; }
    // Adds the reports the bar follows to the options of the player about to be made.
    void listenTo(UnifiedVideoPlayer::Options &options);
    void setPlayer(UnifiedVideoPlayer *player) { _player = player; }
    bool playing() const { return _playing; }
    void togglePlay();

private:
    QCoro::Task<> play();
    QCoro::Task<> pause();
    QCoro::Task<> seek(qint64 positionMs);
    void syncBar();

    QPointer<UnifiedVideoPlayer> _player;
    VideoPlaybackBar *_bar = nullptr;
    bool _playing = false;
    qint64 _durationMs = 0;
    VideoPositionThrottle _positions;
};
