#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include <QMediaPlayer>

class PicLookBackdrop;
class QLabel;
class QStackedLayout;
class VideoFrameView;

// The backend a caller asks for; "auto" is the only one in use.
enum class VideoPlaybackBackend { automatic };

// The named arguments of UnifiedVideoPlayer.
struct UnifiedVideoPlayerOptions
{
    VideoPlaybackBackend backend = VideoPlaybackBackend::automatic;
    std::function<void()> onTap;
    std::function<void(bool playing)> onPlayingChanged;
    // At most one call per 200 ms.
    std::function<void(qint64 positionMs)> onPositionChanged;
    std::function<void(qint64 durationMs)> onDurationChanged;
    // Each builder is asked anew whenever its content shows; null gives the default look.
    std::function<QWidget *()> loadingPlaceholder;
    std::function<QWidget *(const QString &errorText)> errorBuilder;
    std::function<QWidget *()> releasedPlaceholder;
};

// The one way the application plays a video: one local file, always looped, started as soon as
// it is ready. The widget is its own public state: callers keep a pointer to it and call play,
// pause, seekTo, setVolume, releaseForBackground and restoreForForeground.
//
// Every initialisation and every teardown increments the init token; an initialisation that finds
// the token moved on (or the player released or gone) disposes what it made and stops, so at most
// one engine is ever live.
class UnifiedVideoPlayer final : public QWidget
{
    Q_OBJECT
public:
    using Backend = VideoPlaybackBackend;
    enum class Engine { none, videoPlayer };
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    using Options = UnifiedVideoPlayerOptions;

    static constexpr double kDefaultAspectRatio = 16.0 / 9.0;
    static constexpr int kPositionReportIntervalMs = 200;
    // An engine that neither loads nor fails within this time counts as a failed initialisation.
    static constexpr int kEngineInitTimeoutMs = 20000;

    static inline const QString kMissingFileText = QStringLiteral("视频文件不存在或已被移除");
    static inline const QString kEmptyFileText = QStringLiteral("视频文件大小为 0（疑似下载未完成或损坏）");
    static inline const QString kInitFailedText = QStringLiteral("视频初始化失败");

    explicit UnifiedVideoPlayer(const QString &sourcePath, bool muted, Options options = {}, QWidget *parent = nullptr);
    ~UnifiedVideoPlayer() override;

    // A changed configuration: a new path tears the engine down and initialises again; a changed
    // muting only sets the volume.
    void setSourcePath(const QString &sourcePath);
    void setMuted(bool muted);

    // Ignored while released or errored; nothing without an engine.
    void play();
    void pause();
    void seekTo(qint64 positionMs);
    // v on a 0…100 scale, held within it; applies also while released or errored.
    void setVolume(double v);
    void releaseForBackground();
    void restoreForForeground();

    QString sourcePath() const { return _sourcePath; }
    bool isMuted() const { return _muted; }
    QString phase() const { return _phase; }
    int initToken() const { return _initToken; }
    int instanceNumber() const { return _instance; }
    Engine engine() const { return _engine; }
    bool isReady() const { return _ready; }
    bool isErrored() const { return _errored; }
    bool isReleased() const { return _released; }
    QString errorText() const { return _errorText; }
    double aspectRatio() const { return _aspectRatio; }
    bool isPlaying() const { return _lastPlaying; }
    qint64 durationMs() const { return _lastDurationMs; }
    // The live engine's player, or null.
    QMediaPlayer *enginePlayer() const { return _player; }
    // The widget the frames are drawn on, and where they go for the frosted chrome over them.
    QWidget *frameSurface() const;
    void publishFramesTo(PicLookBackdrop *backdrop);

    // How many engines this process has created (a check that a bad file never made one).
    static int enginesCreated();
    // "_Engine.none", "_Engine.videoPlayer".
    static QString engineName(Engine engine);
    // Tests move time on without waiting.
    static void setClockForTests(Clock clock);

Q_SIGNALS:
    void phaseChanged(const QString &phase);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    enum class Content { loading, ready, errored, released };

    QCoro::Task<> _startInit();
    QCoro::Task<> _initVideoPlayer(QString path, int token);
    bool _isStillCurrent(int token) const;
    void _onVideoPlayerTick();
    void _emitError(const QString &text);
    void _teardownEngine(bool fromBackgroundRelease);
    void _resetForNewSource();
    void _setPhase(const QString &phase, const QString &extra = {});
    void _rebuild();
    void _showContent(Content content);
    void _placeSurface();
    double _reportedAspectRatio() const;
    void _attachListener();
    static void _disposePlayer(QMediaPlayer *player);

    QString _sourcePath;
    bool _muted = false;
    Options _options;

    Engine _engine = Engine::none;
    QPointer<QMediaPlayer> _player;
    bool _listenerAttached = false;
    bool _lastPlaying = false;
    qint64 _lastPositionMs = 0;
    std::optional<std::chrono::steady_clock::time_point> _lastPositionReportAt;
    qint64 _lastDurationMs = 0;
    double _aspectRatio = kDefaultAspectRatio;
    bool _ready = false;
    bool _errored = false;
    QString _errorText;
    bool _released = false;
    bool _disposed = false;
    int _initToken = 0;
    QString _phase = QStringLiteral("created");
    int _instance = 0;

    QStackedLayout *_pages = nullptr;
    QWidget *_surfaceBox = nullptr;
    VideoFrameView *_surface = nullptr;
    QPointer<QWidget> _content;
    std::optional<Content> _shown;
    bool _pressed = false;
};
