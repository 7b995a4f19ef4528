/*
 * Plays one local video file in a widget that switches between a loading view, the video surface,
 * an error view and a released placeholder. Every start (construction, a new source, a return to
 * the foreground) runs _startInit. It checks the file on a worker thread, then creates a
 * QMediaPlayer, waits for it to load or fail, and installs it as _player. A token raised by each
 * start and each teardown lets a superseded or disposed start drop its result. Once ready, the
 * player's signals feed _onVideoPlayerTick, which passes duration, playing state and throttled
 * positions to the Options callbacks; _rebuild picks the view from the released, errored and ready
 * flags.
 */
#include "features/media/unified_video_player.h"

#include "commons/async_completer.h"
#include "commons/storage/app_logger.h"
#include "commons/system_family.h"
#include "features/media/video_frame_view.h"
#include "widgets/loading_spinner.h"

#include <QAudioOutput>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorofuture.h>

namespace {

const QString kTag = QStringLiteral("video");
const QString kEngineObjectName = QStringLiteral("unifiedVideoEngine");

// Numbers each player for its log lines; the count of created engines is read through
// enginesCreated.
int g_allocInstanceSeq = 0;
int g_enginesCreated = 0;
UnifiedVideoPlayer::Clock g_clock;

// A clock set through setClockForTests replaces the steady clock for the position-report throttle.
std::chrono::steady_clock::time_point now() { return g_clock ? g_clock() : std::chrono::steady_clock::now(); }

// The NaN that _reportedAspectRatio returns for an unknown size fails isfinite, so callers fall
// back to the default ratio.
bool isUsableRatio(double ratio) { return std::isfinite(ratio) && ratio > 0; }

// The default loading look: a white arc turning on black.
QWidget *defaultSpinner()
{
    auto *spinner = new LoadingSpinner;
    spinner->setFixedSize(36, 36);
    spinner->setRing(28, 3, QColor(255, 255, 255, 200));
    return spinner;
}

QWidget *centred(QWidget *content)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content, 0, Qt::AlignCenter);
    return box;
}

QWidget *defaultErrorView(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("videoErrorText"));
    // The player's error names the file or address it failed on.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setContentsMargins(24, 0, 24, 0);
    QFont font = label->font();
    font.setPixelSize(14);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 179); background: transparent;"));
    return label;
}

} // namespace

UnifiedVideoPlayer::UnifiedVideoPlayer(const QString &sourcePath, bool muted, Options options, QWidget *parent)
    : QWidget(parent)
    , _sourcePath(sourcePath)
    , _muted(muted)
    , _options(std::move(options))
    , _instance(++g_allocInstanceSeq)
{
    setObjectName(QStringLiteral("UnifiedVideoPlayer"));
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);

    _pages = new QStackedLayout(this);
    _pages->setContentsMargins(0, 0, 0, 0);
    _surfaceBox = new QWidget(this);
    _surfaceBox->setObjectName(QStringLiteral("videoSurfaceBox"));
    _surface = new VideoFrameView(_surfaceBox);
    _surface->setObjectName(QStringLiteral("videoSurface"));
    // Presses pass through the surface to this widget, whose press and release handlers detect
    // taps.
    _surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The filter watches the box's resizes so the surface can be re-centred.
    _surfaceBox->installEventFilter(this);
    _pages->addWidget(_surfaceBox);
    // Nothing is ready yet, so this shows the loading view.
    _rebuild();

    _setPhase(QStringLiteral("init_state"),
              QStringLiteral("backend=auto platform=%1 sourcePath=%2")
                  .arg(systemFamilyName(), _sourcePath.isEmpty() ? QStringLiteral("null") : _sourcePath));
    // The start runs without being awaited; from here on it is guarded by the token and the
    // QPointer checks.
    QCoro::Task<> init = _startInit();
    Q_UNUSED(init)
}

QWidget *UnifiedVideoPlayer::frameSurface() const { return _surface; }

void UnifiedVideoPlayer::publishFramesTo(PicLookBackdrop *backdrop) { _surface->publishTo(backdrop); }

UnifiedVideoPlayer::~UnifiedVideoPlayer()
{
    _setPhase(QStringLiteral("dispose"));
    // Set before teardown, so _rebuild and _emitError do nothing and any pending start finds
    // itself no longer current.
    _disposed = true;
    _teardownEngine(false);
}

int UnifiedVideoPlayer::enginesCreated() { return g_enginesCreated; }

QString UnifiedVideoPlayer::engineName(Engine engine)
{
    // Only one engine kind exists: a live player or none.
    return engine == Engine::videoPlayer ? QStringLiteral("_Engine.videoPlayer") : QStringLiteral("_Engine.none");
}

void UnifiedVideoPlayer::setClockForTests(Clock clock) { g_clock = std::move(clock); }

// ---- configuration --------------------------------------------------------------------------

void UnifiedVideoPlayer::setSourcePath(const QString &sourcePath)
{
    // Setting the same path again does not reload, and a disposed player ignores new paths.
    if (sourcePath == _sourcePath || _disposed)
        return;
    _sourcePath = sourcePath;
    _setPhase(QStringLiteral("did_update_widget_reinit"), QStringLiteral("sourceChanged=true backendChanged=false"));
    // Teardown raises the token, so a start still waiting for the old file abandons its result.
    _teardownEngine(false);
    _resetForNewSource();
    QCoro::Task<> init = _startInit();
    Q_UNUSED(init)
}

void UnifiedVideoPlayer::setMuted(bool muted)
{
    if (muted == _muted)
        return;
    _muted = muted;
    // Muting on a player without audio output attaches none; unmuting attaches one when it is
    // missing.
    setVolume(muted ? 0 : 100);
}

void UnifiedVideoPlayer::_resetForNewSource()
{
    _ready = false;
    _lastPlaying = false;
    _lastPositionMs = 0;
    _lastDurationMs = 0;
    _lastPositionReportAt.reset();
    _aspectRatio = kDefaultAspectRatio;
    _errored = false;
    _errorText.clear();
    _rebuild();
}

// ---- operations -----------------------------------------------------------------------------

void UnifiedVideoPlayer::play()
{
    if (_released || _errored || !_player)
        return;
    _player->play();
    // Failures show up through error() and not through a return value, so the state is checked
    // right after the call.
    if (_player->error() != QMediaPlayer::NoError)
        AppLogger::warn(kTag, QStringLiteral("play_failed engine=%1 error=%2").arg(engineName(_engine), _player->errorString()));
}

void UnifiedVideoPlayer::pause()
{
    if (_released || _errored || !_player)
        return;
    _player->pause();
    if (_player->error() != QMediaPlayer::NoError)
        AppLogger::warn(kTag, QStringLiteral("pause_failed engine=%1 error=%2").arg(engineName(_engine), _player->errorString()));
}

void UnifiedVideoPlayer::seekTo(qint64 positionMs)
{
    if (_released || _errored || !_player)
        return;
    // On a source that cannot seek, the request is only logged and the position stays.
    if (!_player->isSeekable()) {
        AppLogger::warn(kTag, QStringLiteral("seek_failed engine=%1 ms=%2 error=not seekable")
                                  .arg(engineName(_engine), QString::number(positionMs)));
        return;
    }
    _player->setPosition(positionMs);
}

void UnifiedVideoPlayer::setVolume(double v)
{
    // The value is clamped to 0–100 and mapped to 0–1, so 50 gives 0.5; with no player the call
    // does nothing.
    const double clamped = std::clamp(v, 0.0, 100.0);
    if (!_player)
        return;
    QAudioOutput *audio = _player->audioOutput();
    if (!audio) {
        // A silent request on a player without output opens no sound device.
        if (clamped == 0.0)
            return; // silent already
        audio = new QAudioOutput(_player);
        _player->setAudioOutput(audio);
    }
    audio->setVolume(float(clamped / 100.0));
}

void UnifiedVideoPlayer::releaseForBackground()
{
    if (_released || _disposed)
        return;
    _released = true;
    _setPhase(QStringLiteral("release_for_background"));
    // The released flag is already set, so after the player is freed _rebuild shows the released
    // placeholder.
    _teardownEngine(true);
    _rebuild();
}

void UnifiedVideoPlayer::restoreForForeground()
{
    if (!_released || _disposed)
        return;
    _released = false;
    // The error is cleared, so a file that failed before is tried again on return.
    _errored = false;
    _errorText.clear();
    _ready = false;
    _setPhase(QStringLiteral("restore_for_foreground"));
    _rebuild();
    QCoro::Task<> init = _startInit();
    Q_UNUSED(init)
}

// ---- initialisation -------------------------------------------------------------------------

bool UnifiedVideoPlayer::_isStillCurrent(int token) const { return !_disposed && token == _initToken && !_released; }

QCoro::Task<> UnifiedVideoPlayer::_startInit()
{
    QPointer<UnifiedVideoPlayer> self(this);
    // Each start takes a fresh token; a later start or teardown makes this one stale.
    const int token = ++_initToken;
    if (_sourcePath.isEmpty()) {
        _setPhase(QStringLiteral("start_init_no_path"));
        co_return;
    }
    const QString path = QDir::cleanPath(_sourcePath);
    _setPhase(QStringLiteral("start_init_check_file"), QStringLiteral("path=") + path);

    // The file check runs on a worker thread so a slow disk does not hold up the UI.
    QFuture<bool> existsCheck = QtConcurrent::run([path] { return QFileInfo(path).isFile(); });
    const bool exists = co_await existsCheck;
    // A null pointer means the widget was destroyed during the wait, so no member may be touched.
    if (!self)
        co_return;
    if (!_isStillCurrent(token)) {
        _setPhase(QStringLiteral("start_init_aborted_after_exists"),
                  QStringLiteral("disposed=%1 mounted=true released=%2").arg(logFlag(_disposed), logFlag(_released)));
        co_return;
    }
    if (!exists) {
        _emitError(kMissingFileText);
        co_return;
    }

    QFuture<qint64> sizeCheck = QtConcurrent::run([path]() -> qint64 {
        QFileInfo info(path);
        // The result is -1 when the file vanished between the two checks; only exactly 0 counts as
        // empty, so -1 goes on to the player.
        return info.exists() ? info.size() : -1;
    });
    const qint64 size = co_await sizeCheck;
    if (!self)
        co_return;
    _setPhase(QStringLiteral("start_init_file_ok"),
              QStringLiteral("size=") + (size < 0 ? QStringLiteral("null") : QString::number(size)));
    if (size == 0) {
        _emitError(kEmptyFileText);
        co_return;
    }
    QCoro::Task<> setup = _initVideoPlayer(path, token);
    co_await std::move(setup);
}

QCoro::Task<> UnifiedVideoPlayer::_initVideoPlayer(QString path, int token)
{
    QPointer<UnifiedVideoPlayer> self(this);
    // Parented to this widget, so the player goes with the widget even in the middle of the wait.
    auto *player = new QMediaPlayer(this);
    player->setObjectName(kEngineObjectName);
    ++g_enginesCreated;
    // A muted player holds no audio output: opening the sound device costs more than the whole
    // first frame, and the home video is muted. One is attached when a volume is first asked for.
    if (!_muted)
        player->setAudioOutput(new QAudioOutput(player));

    // "" once loaded, else the failure's text. The player's end also ends the wait, so a
    // disposal never leaves this task suspended for good.
    auto loaded = AsyncCompleter<QString>::create();
    // The waiting object owns the status and error connections and the timeout; deleting it after
    // the wait cuts all three.
    auto *waiting = new QObject(player);
    connect(player, &QMediaPlayer::mediaStatusChanged, waiting, [loaded, player](QMediaPlayer::MediaStatus status) {
        switch (status) {
        case QMediaPlayer::LoadedMedia:
        // Buffering and end of media also mean the media has loaded far enough to play.
        case QMediaPlayer::BufferingMedia:
        case QMediaPlayer::BufferedMedia:
        case QMediaPlayer::EndOfMedia:
            loaded->complete(QString());
            break;
        case QMediaPlayer::InvalidMedia:
            loaded->complete(player->errorString().isEmpty() ? kInitFailedText : player->errorString());
            break;
        default:
            break;
        }
    });
    connect(player, &QMediaPlayer::errorOccurred, waiting, [loaded](QMediaPlayer::Error, const QString &text) {
        loaded->complete(text.isEmpty() ? kInitFailedText : text);
    });
    // This connection has no context object, so it lasts as long as the player and ends the wait
    // when the player is destroyed.
    connect(player, &QObject::destroyed, [loaded] { loaded->complete(kInitFailedText); });
    // If neither a status nor an error arrives in time, the wait ends with the failure text.
    QTimer::singleShot(kEngineInitTimeoutMs, waiting, [loaded] { loaded->complete(kInitFailedText); });
    // The surface joins before the source: linking it into a pipeline that has already
    // prerolled costs a second preroll before the first frame.
    player->setVideoOutput(_surface->videoSink());
    player->setSource(QUrl::fromLocalFile(path));

    QString failure = co_await loaded->wait();
    if (!self)
        co_return; // the player went with its owner
    delete waiting;
    // A stale start discards its player, which never becomes _player.
    if (!_isStillCurrent(token)) {
        _disposePlayer(player);
        co_return;
    }
    // A loaded status can arrive while the player still reports an error; the error then wins.
    if (failure.isEmpty() && player->error() != QMediaPlayer::NoError)
        failure = player->errorString().isEmpty() ? kInitFailedText : player->errorString();
    if (!failure.isEmpty()) {
        _disposePlayer(player);
        _emitError(failure);
        co_return;
    }

    player->setLoops(QMediaPlayer::Infinite);
    // The output exists only if one was attached, so a muted player may skip this.
    if (QAudioOutput *audio = player->audioOutput())
        audio->setVolume(_muted ? 0.0f : 1.0f);

    _player = player;
    _engine = Engine::videoPlayer;
    _lastPlaying = false;
    // Listeners are connected only for an installed player, and the flag tells teardown to
    // disconnect them.
    _attachListener();
    // _ready is set before _rebuild, so the ready view is chosen.
    _ready = true;
    // A superseded engine that shared the surface during its own wait may have let go of it.
    if (player->videoSink() != _surface->videoSink())
        player->setVideoOutput(_surface->videoSink());
    // The size may not be known yet; the default ratio holds until a tick reports a usable one.
    const double reported = _reportedAspectRatio();
    _aspectRatio = isUsableRatio(reported) ? reported : kDefaultAspectRatio;
    _lastDurationMs = player->duration();
    _rebuild();
    if (_options.onDurationChanged)
        _options.onDurationChanged(_lastDurationMs);
    // The duration callback may replace or tear down the player, so the player is checked again
    // before autoplay.
    if (!self || _player != player)
        co_return;
    player->play();
    if (player->error() != QMediaPlayer::NoError)
        AppLogger::warn(kTag, QStringLiteral("video_player_autoplay_failed error=") + player->errorString());
}

void UnifiedVideoPlayer::_attachListener()
{
    QMediaPlayer *player = _player;
    connect(player, &QMediaPlayer::positionChanged, this, &UnifiedVideoPlayer::_onVideoPlayerTick);
    connect(player, &QMediaPlayer::durationChanged, this, &UnifiedVideoPlayer::_onVideoPlayerTick);
    connect(player, &QMediaPlayer::playbackStateChanged, this, &UnifiedVideoPlayer::_onVideoPlayerTick);
    connect(player, &QMediaPlayer::metaDataChanged, this, &UnifiedVideoPlayer::_onVideoPlayerTick);
    // Queued: the sink announces a new size while it still holds its own lock, and the tick
    // asks the sink for that size.
    connect(_surface->videoSink(), &QVideoSink::videoSizeChanged, this, &UnifiedVideoPlayer::_onVideoPlayerTick,
            Qt::QueuedConnection);
    _listenerAttached = true;
}

double UnifiedVideoPlayer::_reportedAspectRatio() const
{
    QSize size;
    if (_player && _player->videoSink() == _surface->videoSink())
        size = _surface->videoSink()->videoSize();
    if (!size.isValid() && _player)
        size = _player->metaData().value(QMediaMetaData::Resolution).toSize();
    if (size.width() <= 0 || size.height() <= 0)
        return std::nan("");
    return double(size.width()) / double(size.height());
}

void UnifiedVideoPlayer::_onVideoPlayerTick()
{
    if (!_player || _disposed)
        return;
    const double reported = _reportedAspectRatio();
    // Only the default ratio is replaced: once a real ratio is taken, later size reports do not
    // reshape the surface.
    if (_aspectRatio == kDefaultAspectRatio && isUsableRatio(reported) && reported != _aspectRatio) {
        _aspectRatio = reported;
        _placeSurface();
    }
    const qint64 duration = _player->duration();
    if (duration != _lastDurationMs) {
        _lastDurationMs = duration;
        if (_options.onDurationChanged)
            _options.onDurationChanged(duration);
        // A callback may tear the engine down, for instance by setting a new source, so _player is
        // checked again.
        if (!_player)
            return;
    }
    const bool playing = _player->playbackState() == QMediaPlayer::PlayingState;
    if (playing != _lastPlaying) {
        _lastPlaying = playing;
        if (_options.onPlayingChanged)
            _options.onPlayingChanged(playing);
        if (!_player)
            return;
        _rebuild();
    }
    const auto at = now();
    // Positions are reported at most once per interval: a tick sooner than
    // kPositionReportIntervalMs after the last report is skipped.
    if (!_lastPositionReportAt || at - *_lastPositionReportAt >= std::chrono::milliseconds(kPositionReportIntervalMs)) {
        const qint64 position = _player->position();
        // Only a report starts the interval: an unchanged position must not hold back the next.
        if (position != _lastPositionMs) {
            _lastPositionReportAt = at;
            _lastPositionMs = position;
            if (_options.onPositionChanged)
                _options.onPositionChanged(position);
        }
    }
}

void UnifiedVideoPlayer::_emitError(const QString &text)
{
    if (_disposed)
        return;
    // The phase is captured for the log before _setPhase overwrites it with "errored".
    const QString before = _phase;
    _errored = true;
    _errorText = text;
    AppLogger::warn(kTag, QStringLiteral("unified_player_error inst=#%1 engine=%2 phase=%3 msg=%4")
                              .arg(QString::number(_instance), engineName(_engine), before, text));
    _setPhase(QStringLiteral("errored"));
    _rebuild();
}

void UnifiedVideoPlayer::_teardownEngine(bool fromBackgroundRelease)
{
    Q_UNUSED(fromBackgroundRelease) // only a second backend would release differently
    ++_initToken;
    QMediaPlayer *player = _player;
    _player = nullptr;
    if (_listenerAttached && player) {
        // The sink outlives the players, so its connections to this widget are cut along with the
        // player's.
        disconnect(player, nullptr, this, nullptr);
        disconnect(_surface->videoSink(), nullptr, this, nullptr);
    }
    _listenerAttached = false;
    if (player) {
        // Detach the surface now, so that the next engine owns it alone.
        player->setVideoOutput(static_cast<QObject *>(nullptr));
        _disposePlayer(player);
    }
    _engine = Engine::none;
}

void UnifiedVideoPlayer::_disposePlayer(QMediaPlayer *player)
{
    player->setObjectName(QStringLiteral("unifiedVideoEngineDisposed"));
    // Deferred deletion lets the player finish any signal it is delivering; the new object name
    // sets it apart from a live engine while it waits.
    player->deleteLater();
}

void UnifiedVideoPlayer::_setPhase(const QString &phase, const QString &extra)
{
    _phase = phase;
    QString line = QStringLiteral("video_phase inst=#%1 phase=%2 token=%3")
                       .arg(QString::number(_instance), phase, QString::number(_initToken));
    if (!extra.isEmpty())
        line += QLatin1Char(' ') + extra;
    AppLogger::info(kTag, line);
    // The signal follows the log line, so listeners see the phase already logged.
    Q_EMIT phaseChanged(phase);
}

// ---- display --------------------------------------------------------------------------------

void UnifiedVideoPlayer::_rebuild()
{
    if (_disposed)
        return;
    // Precedence is released, then errored, then ready, else loading: for example, a released
    // player that had failed still shows the released placeholder.
    Content wanted = Content::loading;
    if (_released)
        wanted = Content::released;
    else if (_errored)
        wanted = Content::errored;
    else if (_ready && _player)
        wanted = Content::ready;
    _showContent(wanted);
}

void UnifiedVideoPlayer::_showContent(Content content)
{
    // Repeated _rebuild calls with the same outcome keep the current view instead of building a
    // new placeholder.
    if (_shown == content)
        return;
    _shown = content;
    if (_content) {
        _pages->removeWidget(_content);
        delete _content;
    }
    if (content == Content::ready) {
        _pages->setCurrentWidget(_surfaceBox);
        _placeSurface();
        return;
    }
    QWidget *view = nullptr;
    switch (content) {
    case Content::released:
        view = _options.releasedPlaceholder ? _options.releasedPlaceholder() : new QWidget;
        // A caller's object name is kept, and only an unnamed placeholder gets the default name.
        view->setObjectName(view->objectName().isEmpty() ? QStringLiteral("videoReleased") : view->objectName());
        break;
    case Content::errored:
        view = _options.errorBuilder ? _options.errorBuilder(_errorText) : defaultErrorView(_errorText);
        break;
    case Content::loading:
    default:
        view = _options.loadingPlaceholder ? _options.loadingPlaceholder() : centred(defaultSpinner());
        if (view->objectName().isEmpty())
            view->setObjectName(QStringLiteral("videoLoading"));
        break;
    }
    // Placeholders pass presses through, so taps still reach this widget while it is loading,
    // errored or released.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    _content = view;
    _pages->addWidget(view);
    _pages->setCurrentWidget(view);
}

// The surface keeps the video's shape, centred on black.
void UnifiedVideoPlayer::_placeSurface()
{
    const QSize area = _surfaceBox->size();
    const double ratio = isUsableRatio(_aspectRatio) ? _aspectRatio : kDefaultAspectRatio;
    // Example: an 800×600 box at 16:9 gives 800×450, offset 75 down. An 800×400 box gives a
    // 450-pixel height, which is too tall, so the surface becomes 711×400, offset 44 across.
    QSize fitted(area.width(), int(std::lround(area.width() / ratio)));
    if (fitted.height() > area.height())
        fitted = QSize(int(std::lround(area.height() * ratio)), area.height());
    _surface->setGeometry((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2, fitted.width(),
                          fitted.height());
}

bool UnifiedVideoPlayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _surfaceBox && event->type() == QEvent::Resize)
        _placeSurface();
    // The resize is still passed on; the filter only observes.
    return QWidget::eventFilter(watched, event);
}

void UnifiedVideoPlayer::mousePressEvent(QMouseEvent *event)
{
    // Only a left press arms a tap; any other button disarms it.
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void UnifiedVideoPlayer::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap needs a left press and a left release inside the widget, so releasing outside cancels
    // it.
    const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (tap && _options.onTap)
        _options.onTap();
}
