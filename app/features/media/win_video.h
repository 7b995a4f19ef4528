#pragma once

#include "commons/event_bus.h"
#include "commons/json_util.h"
#include "features/media/video_position_throttle.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class DownloadSpinner;
class QLabel;
class QPushButton;
#include "features/media/unified_video_player.h"
class VideoPlaybackBar;

// The film player: one film of the films data file, found by its id, played with sound from the
// film's media folder, full window on black, with the playback bar and a back arrow. It follows
// "boVideo", so a video that finishes downloading while the page is open starts playing.
class WinVideo final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kNotDownloadedText = QStringLiteral("视频文件未下载到本地，请先完成下载");
    static constexpr int kBarRightInset = 28;
    static constexpr int kBarBottomInset = 68;

    // id is compared with the films' ids as a JSON value: 3 and "3" are different films.
    explicit WinVideo(Json id, QWidget *parent = nullptr);
    ~WinVideo() override;

    const Json &filmId() const { return _id; }
    std::optional<QString> videoPath() const { return _videoPath; }
    bool isResolved() const { return _resolved; }
    bool isMissing() const { return _missing; }
    UnifiedVideoPlayer *player() const { return _player; }
    VideoPlaybackBar *playbackBar() const { return _bar; }

    QCoro::Task<> _getDataFirst();
    void _handleDatas(const Json &stores);
    void _returnBack();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The downloaded file of the film's video name: the "-4_<id>" folder first, then the folder
    // named by the bare id. nullopt when neither holds it or a name is refused.
    std::optional<QString> _findVideoFile(const QString &name) const;
    void _rebuild();
    void _layOut();
    QCoro::Task<> _play();
    QCoro::Task<> _pause();
    QCoro::Task<> _seek(qint64 positionMs);
    void _onPlaying(bool playing);
    void _onDuration(qint64 durationMs);
    void _onPosition(qint64 positionMs);
    void _syncBar();

    Json _id;
    QString _shopDir;
    std::optional<Json> _storesBeforeFolder;
    std::optional<QString> _videoPath;
    bool _resolved = false;
    bool _missing = false;
    bool _playing = false;
    qint64 _durationMs = 0;
    VideoPositionThrottle _positions;
    EventBus::ListenerId _listener = 0;

    DownloadSpinner *_spinner = nullptr;
    QLabel *_missingText = nullptr;
    QPointer<UnifiedVideoPlayer> _player;
    VideoPlaybackBar *_bar = nullptr;
    QPushButton *_back = nullptr;
};
