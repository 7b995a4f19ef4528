#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "features/media/unified_video_player.h"
class VideoBarLink;
class VideoPlaybackBar;

// The photo viewer's view of a video item: the local file played with sound, a click toggling
// playback, Space (pressed, not held) toggling it too, and a double click flipping the full-screen
// presentation flag. A click waits out the double-click interval, so a double click never also
// toggles playback. Other keys pass on to the viewer.
class WinVideoLocal final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kNoPathText = QStringLiteral("视频路径为空");

    explicit WinVideoLocal(const QString &path = {}, QWidget *parent = nullptr);

    QString path() const { return _path; }
    UnifiedVideoPlayer *player() const { return _player; }
    VideoPlaybackBar *playbackBar() const { return _bar; }
    bool isFullScreenPresentation() const { return _fullScreen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _togglePlay();
    // The desktop has no orientation or system UI mode to ask for: only the flag flips.
    void _toggleFullScreen();

    void _onTap();
    void _layOut();

    QString _path;
    bool _fullScreen = false;
    QTimer _singleTap;
    // Taps are the second half of a double click until this passes (a monotonic clock, ms).
    qint64 _ignoreTapsUntilMs = 0;

    QPointer<UnifiedVideoPlayer> _player;
    VideoBarLink *_link = nullptr;
    VideoPlaybackBar *_bar = nullptr;
};
