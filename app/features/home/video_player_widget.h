#pragma once

#include "features/media/unified_video_player.h"

#include <QPointer>
#include <QWidget>

class PicLookBackdrop;

// The home screen's index video: the file muted, looped and self-starting through the one video
// player, showing nothing while it loads, fails or is released. A tap emits "homeMenuIndex" -1.
// Home releases it while another screen covers it or a talk holds the audio.
class VideoPlayerWidget final : public QWidget
{
    Q_OBJECT
public:
    explicit VideoPlayerWidget(const QString &path, QWidget *parent = nullptr);

    QString path() const { return _path; }
    UnifiedVideoPlayer *player() const { return _player; }
    // The widget the video's frames are drawn on, and where they go for the chrome over them.
    QWidget *frameSurface() const;
    void publishTo(PicLookBackdrop *backdrop);

    void releaseForBackground();
    void restoreForForeground();

private:
    QString _path;
    QPointer<UnifiedVideoPlayer> _player;
};
