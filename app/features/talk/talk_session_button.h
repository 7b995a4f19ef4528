#pragma once

#include "widgets/pic_look_chrome_icon_button.h"
#include "features/talk/talk_session_status.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

class QGraphicsOpacityEffect;
class TalkSessionControl;

// The round record/stop button of the home screen: it follows the app-wide talk controller (its
// glyph and a dimmed look while a talk starts, stops or uploads) and starts or ends a talk.
class TalkSessionButton final : public PicLookChromeIconButton
{
    Q_OBJECT
public:
    static constexpr double kBusyOpacity = 0.55;
    static constexpr int kToastMs = 5000;
    static inline const QString kPermissionTitle = QStringLiteral("需要麦克风权限");
    // Shown in the microphone dialog when the desktop offers no settings that could be opened.
    static inline const QString kSettingsUnavailable =
        QStringLiteral("无法打开系统设置。请自行打开系统的声音设置，允许本应用使用麦克风后重试。");

    explicit TalkSessionButton(double size, QWidget *parent = nullptr);

    // What the button shows: the status it was last built with and its opacity.
    TalkSessionStatus shownStatus() const { return _shown; }
    double shownOpacity() const;

private:
    static bool _isClickable(TalkSessionStatus status);

    void build();
    void follow();
    QCoro::Task<> _onTap();
    QCoro::Task<> _showStartError(QString message);

    TalkSessionStatus _shown = TalkSessionStatus::idle;
    QGraphicsOpacityEffect *_opacity = nullptr;
    QPointer<TalkSessionControl> _followed;
};
