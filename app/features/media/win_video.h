#pragma once

#include "commons/event_bus.h"
#include "commons/json_util.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class LoadingSpinner;
class QLabel;
class QPushButton;
#include "features/media/unified_video_player.h"
class VideoBarLink;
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

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> _getDataFirst();
    void _handleDatas(const Json &stores);
    void _returnBack();

    void _rebuild();
    void _layOut();

    Json _id;
    QString _shopDir;
    std::optional<Json> _storesBeforeFolder;
    std::optional<QString> _videoPath;
    bool _resolved = false;
    bool _missing = false;
    EventBus::ListenerId _listener = 0;

    LoadingSpinner *_spinner = nullptr;
    QLabel *_missingText = nullptr;
    QPointer<UnifiedVideoPlayer> _player;
    VideoBarLink *_link = nullptr;
    VideoPlaybackBar *_bar = nullptr;
    QPushButton *_back = nullptr;
};
