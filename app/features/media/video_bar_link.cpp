/*
 * Builds the playback bar for a page and wires it both ways: the bar's controls become coroutines
 * that forward to the player given through setPlayer, and listenTo installs player callbacks that
 * store playing, duration and throttled position before pushing them to the bar. listenTo must run
 * on the options before the player is made, and setPlayer after it; until then bar taps do
 * nothing.
 */
#include "features/media/video_bar_link.h"

#include "features/media/video_playback_bar.h"

VideoBarLink::VideoBarLink(QWidget *page) : QObject(page)
{
    _bar = new VideoPlaybackBar([this] { return play(); }, [this] { return pause(); },
                                [this](qint64 ms) { return seek(ms); }, page);
}

void VideoBarLink::listenTo(UnifiedVideoPlayer::Options &options)
{
    // The callbacks live inside the player and can outlive this link; the guarded pointer turns
    // later calls into no-ops.
    QPointer<VideoBarLink> self(this);
    options.onPlayingChanged = [self](bool playing) {
        if (!self)
            return;
        self->_playing = playing;
        self->syncBar();
    };
    options.onDurationChanged = [self](qint64 ms) {
        if (!self)
            return;
        self->_durationMs = ms;
        self->syncBar();
    };
    options.onPositionChanged = [self](qint64 ms) {
        // Only positions the throttle accepts refresh the bar; playing and duration changes always
        // do.
        if (self && self->_positions.accept(ms))
            self->syncBar();
    };
}

void VideoBarLink::togglePlay()
{
    auto toggling = _playing ? pause() : play();
    Q_UNUSED(toggling)
}

void VideoBarLink::syncBar()
{
    // A duration under a millisecond is none yet: the bar then shows no length.
    _bar->setArguments(_playing, double(_positions.shownMs()), _durationMs >= 1 ? double(_durationMs) : 0.0);
}

QCoro::Task<> VideoBarLink::play()
{
    if (_player)
        _player->play();
    co_return;
}

QCoro::Task<> VideoBarLink::pause()
{
    if (_player)
        _player->pause();
    co_return;
}

QCoro::Task<> VideoBarLink::seek(qint64 positionMs)
{
    if (_player)
        _player->seekTo(positionMs);
    co_return;
}
