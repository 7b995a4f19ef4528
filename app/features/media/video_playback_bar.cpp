/*
 * Lays out a play/pause button and a seek slider in a row pinned to the bottom of its parent,
 * visible only while a duration of at least 1 ms is known. setArguments takes player state, passes
 * positions through VideoBarPositionFilter and mirrors them into the slider, which is left alone
 * while dragged. A drag pauses a playing video; on release _finishScrub seeks, resumes if needed,
 * then commits the target. The slider fades between idle and full opacity with hover and drag, and
 * parent resizes reposition the bar.
 */
#include "features/media/video_playback_bar.h"

#include "commons/storage/app_logger.h"
#include "widgets/pic_look_chrome_icon_button.h"
#include "features/media/video_seek_slider.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <cmath>
#include <exception>

namespace {

// One clock for all bars: each bar copies it into its filter when constructed, so a test clock
// must be set before the bar is made; left empty, the filter uses its steady default.
VideoBarPositionFilter::Clock &testClock()
{
    static VideoBarPositionFilter::Clock clock;
    return clock;
}

// Truncates toward zero: 1234.9 becomes 1234.
qint64 wholeMs(double ms) { return qint64(std::trunc(ms)); }

QString describe(const std::exception &e) { return QString::fromUtf8(e.what()); }

} // namespace

void VideoPlaybackBar::setClockForTests(VideoBarPositionFilter::Clock clock) { testClock() = std::move(clock); }

VideoPlaybackBar::VideoPlaybackBar(Control onPlay, Control onPause, SeekControl onSeek, QWidget *parent)
    : QWidget(parent)
    , _onPlay(std::move(onPlay))
    , _onPause(std::move(onPause))
    , _onSeek(std::move(onSeek))
    , _filter(testClock())
{
    setObjectName(QStringLiteral("videoPlaybackBar"));
    // Together with the accepting mouse handlers below, this keeps clicks on the bar from reaching
    // the parent.
    setAttribute(Qt::WA_NoMousePropagation);
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kGap);
    _button = new PicLookChromeIconButton(PicLookChromeIconKind::play, [this] { _onTapButton(); },
                                          QStringLiteral("播放"), kHeight, this);
    _button->setObjectName(QStringLiteral("videoPlayPauseButton"));
    _button->setAccessibleName(QStringLiteral("播放"));
    _slider = new VideoSeekSlider(this);
    _slider->setFixedHeight(kHeight);
    _sliderOpacity = new QGraphicsOpacityEffect(_slider);
    _sliderOpacity->setOpacity(kIdleOpacity);
    _slider->setGraphicsEffect(_sliderOpacity);
    _fade = new QPropertyAnimation(_sliderOpacity, "opacity", this);
    _fade->setDuration(kFadeMs);
    row->addWidget(_button, 0, Qt::AlignVCenter);
    row->addWidget(_slider, 1, Qt::AlignVCenter);

    connect(_slider, &QSlider::sliderPressed, this, [this] { _startDrag(); });
    connect(_slider, &QSlider::sliderMoved, this, [this](int value) { _moveDrag(value); });
    connect(_slider, &QSlider::sliderReleased, this, [this] {
        auto finishing = _finishScrub(_slider->value());
        Q_UNUSED(finishing)
    });
    // Watching the parent's resizes keeps the bar pinned to its bottom edge.
    if (parent)
        parent->installEventFilter(this);
    // Stays hidden until setArguments learns a duration.
    hide();
}

qint64 VideoPlaybackBar::sliderValue() const
{
    // During a drag the thumb's own value counts; the result is held within 0 and the duration, so
    // 5200 with a duration of 5000 gives 5000.
    const qint64 value = _dragging ? qint64(std::llround(_dragValue)) : _shownMs;
    return qBound<qint64>(0, value, qMax<qint64>(0, _durationMs));
}

double VideoPlaybackBar::sliderOpacity() const { return _sliderOpacity->opacity(); }

void VideoPlaybackBar::setArguments(bool isPlaying, double positionMs, double durationMs)
{
    if (_isPlaying != isPlaying) {
        _isPlaying = isPlaying;
        const QString tip = isPlaying ? QStringLiteral("暂停") : QStringLiteral("播放");
        _button->setKind(isPlaying ? PicLookChromeIconKind::pause : PicLookChromeIconKind::play, tip);
        _button->setAccessibleName(tip);
    }
    _durationMs = wholeMs(durationMs);
    setVisible(_durationMs >= 1);
    if (!_dragging) {
        // While dragging, reported positions are not taken, so the thumb stays where the pointer
        // put it.
        if (std::optional<qint64> shown = _filter.offer(wholeMs(positionMs), _shownMs))
            _shownMs = *shown;
    }
    _syncSlider();
    _place();
}

void VideoPlaybackBar::setInsets(double rightInset, double bottomInset)
{
    _rightInset = rightInset;
    _bottomInset = bottomInset;
    _place();
}

void VideoPlaybackBar::_syncSlider()
{
    // Signals are blocked so these programmatic changes emit nothing.
    const QSignalBlocker quiet(_slider);
    // QSlider ranges are int, so a duration above INT_MAX ms (about 24.8 days) is cut there.
    _slider->setRange(0, int(qMin<qint64>(qMax<qint64>(0, _durationMs), INT_MAX)));
    if (!_dragging)
        _slider->setValue(int(sliderValue()));
}

void VideoPlaybackBar::_place()
{
    if (!parentWidget())
        return;
    const QSize area = parentWidget()->size();
    // The rounded insets are subtracted from the parent's width; a negative result becomes zero.
    const int width = qMax(0, area.width() - kLeft - int(std::lround(_rightInset)));
    setGeometry(kLeft, area.height() - int(std::lround(_bottomInset)) - kHeight, width, kHeight);
    // Raising keeps the bar above siblings stacked after it.
    raise();
}

void VideoPlaybackBar::_onTapButton()
{
    // The tap follows the last reported state: pause while playing, play otherwise.
    Control &control = _isPlaying ? _onPause : _onPlay;
    if (control) {
        auto running = control();
        Q_UNUSED(running)
    }
}

void VideoPlaybackBar::_startDrag()
{
    _wasPlayingAtDragStart = _isPlaying;
    // A playing video is paused for the drag, and the flag remembers to resume it after the seek.
    if (_wasPlayingAtDragStart && _onPause) {
        auto pausing = _onPause();
        Q_UNUSED(pausing)
    }
    _dragging = true;
    _dragValue = double(_shownMs);
    _updateFade();
}

void VideoPlaybackBar::_moveDrag(int value) { _dragValue = value; }

QCoro::Task<> VideoPlaybackBar::_finishScrub(double valueMs)
{
    // Duration, callbacks and the resume flag are copied before the first await, since the bar may
    // change or be destroyed while the seek runs; self tells whether it still exists.
    QPointer<VideoPlaybackBar> self(this);
    const qint64 d = _durationMs;
    if (d <= 0)
        co_return;
    // The rounded value is clamped to the duration: 5400.6 with a duration of 5000 becomes 5000.
    const qint64 target = qBound<qint64>(0, qint64(std::llround(valueMs)), d);
    // Arming the filter before seeking drops stale positions that arrive during the seek.
    _filter.startSeek(target);
    const bool resume = _wasPlayingAtDragStart;
    SeekControl seek = _onSeek;
    Control play = _onPlay;
    try {
        if (seek) {
            auto seeking = seek(target);
            co_await std::move(seeking);
        }
        if (resume && self && play) {
            auto playing = play();
            co_await std::move(playing);
        }
    } catch (const std::exception &e) {
        // A failed seek or play is only logged; the drag state below is still reset.
        AppLogger::warn(QStringLiteral("video"), QStringLiteral("seek_failed page=VideoPlaybackBar ms=%1 error=%2")
                                                     .arg(target)
                                                     .arg(describe(e)));
    }
    if (!self)
        co_return;
    // The drag ends only after the awaits, so reports arriving meanwhile cannot move the thumb;
    // the target is then shown at once.
    _dragging = false;
    _shownMs = target;
    _syncSlider();
    _updateFade();
}

void VideoPlaybackBar::_fadeTo(double opacity)
{
    // A fade already running toward the same end is left alone instead of restarting.
    if (qFuzzyCompare(_fade->endValue().toDouble(), opacity) && _fade->state() == QAbstractAnimation::Running)
        return;
    _fade->stop();
    // Starting from the current opacity lets a reversed fade continue smoothly.
    _fade->setStartValue(_sliderOpacity->opacity());
    _fade->setEndValue(opacity);
    _fade->start();
}

void VideoPlaybackBar::_updateFade() { _fadeTo(_dragging || _hovered ? 1.0 : kIdleOpacity); }

bool VideoPlaybackBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _place();
    return QWidget::eventFilter(watched, event);
}

void VideoPlaybackBar::enterEvent(QEnterEvent *event)
{
    if (!_hovered) {
        _hovered = true;
        _updateFade();
    }
    QWidget::enterEvent(event);
}

void VideoPlaybackBar::leaveEvent(QEvent *event)
{
    // A leave during a drag keeps the hover flag, so the slider stays fully opaque while it is
    // dragged.
    if (!_dragging && _hovered) {
        _hovered = false;
        _updateFade();
    }
    QWidget::leaveEvent(event);
}

// Accepting every press, release and double-click keeps them from reaching the page beneath.
void VideoPlaybackBar::mousePressEvent(QMouseEvent *event) { event->accept(); }
void VideoPlaybackBar::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }
void VideoPlaybackBar::mouseDoubleClickEvent(QMouseEvent *event) { event->accept(); }
