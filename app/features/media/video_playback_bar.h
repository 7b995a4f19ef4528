#pragma once

#include "features/media/video_bar_position_filter.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class PicLookChromeIconButton;
class QGraphicsOpacityEffect;
class QPropertyAnimation;
class VideoSeekSlider;

// The playback row over a video: a round play/pause button and a seek slider. It never touches
// the player: the page hands it what the player reported and three controls. While the user drags,
// and for a short window after the seek, positions that would pull the thumb back are dropped.
// The bar places itself in its parent (28 px from the left, the given insets right and bottom,
// 40 px high) and keeps every click on its area to itself.
class VideoPlaybackBar final : public QWidget
{
    Q_OBJECT
public:
    using Control = std::function<QCoro::Task<>()>;
    using SeekControl = std::function<QCoro::Task<>(qint64 positionMs)>;

    static constexpr int kLeft = 28;
    static constexpr int kHeight = 40;
    static constexpr int kGap = 12;
    static constexpr double kIdleOpacity = 0.14;
    static constexpr int kFadeMs = 200;

    VideoPlaybackBar(Control onPlay, Control onPause, SeekControl onSeek, QWidget *parent);

    // The page's latest report, in milliseconds (fractions allowed; whole milliseconds count).
    void setArguments(bool isPlaying, double positionMs, double durationMs);
    void setInsets(double rightInset, double bottomInset);

    bool isDragging() const { return _dragging; }
    bool isHovered() const { return _hovered; }
    qint64 shownPositionMs() const { return _shownMs; }
    qint64 durationMs() const { return _durationMs; }
    // What the slider shows: the drag value while dragging, else the shown position, within 0…d.
    qint64 sliderValue() const;
    double sliderOpacity() const;

    // New bars read time from this clock (milliseconds); null restores the steady clock.
    static void setClockForTests(VideoBarPositionFilter::Clock clock);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    friend class VideoPlaybackBarTestPeer;

    // The drag's end: seek to the value, resume when it played before. Public for the page's own
    // keyboard seeking and for tests.
    QCoro::Task<> _finishScrub(double valueMs);

    void _onTapButton();
    void _startDrag();
    void _moveDrag(int value);
    void _place();
    void _syncSlider();
    void _fadeTo(double opacity);
    void _updateFade();

    Control _onPlay;
    Control _onPause;
    SeekControl _onSeek;
    VideoBarPositionFilter _filter;

    bool _isPlaying = false;
    qint64 _durationMs = 0;
    qint64 _shownMs = 0;
    bool _dragging = false;
    double _dragValue = 0;
    bool _wasPlayingAtDragStart = false;
    bool _hovered = false;
    double _rightInset = 0;
    double _bottomInset = 0;

    PicLookChromeIconButton *_button = nullptr;
    VideoSeekSlider *_slider = nullptr;
    QGraphicsOpacityEffect *_sliderOpacity = nullptr;
    QPropertyAnimation *_fade = nullptr;
};
