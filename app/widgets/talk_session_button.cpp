/*
 * A toolbar button that mirrors the current TalkSessionControl and starts or ends a talk on tap.
 * follow attaches to whichever control is current, and build redraws from its status: the active
 * record glyph while recording, and a dimmed button that ignores taps while starting, stopping or
 * uploading. A tap goes to the TalkSessionController, which finishes a recording, starting or
 * interrupted talk, or else starts one. A start that returns a message shows a toast, or for a
 * permission message a dialog that can open the system microphone settings.
 */
#include "widgets/talk_session_button.h"

#include "commons/storage/app_logger.h"
#include "commons/ui/app_toast.h"
#include "commons/ui/navigator.h"
#include "talk/macos_av_audio_recorder_service.h"
#include "talk/talk_recorder_exception.h"
#include "talk/talk_session_controller.h"
#include "widgets/styled_dialog_shell.h"
#include "widgets/styled_dialog_styles.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {

// The microphone dialog: true only for "打开系统设置".
QCoro::Task<bool> askForMicrophoneSettings(QWidget *context, QString message)
{
    // Falls back to the global navigator when the context has none; with neither, no dialog
    // appears and the answer is false.
    Navigator *navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator)
        navigator = Navigator::global();
    if (!navigator)
        co_return false;
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("talkPermissionBody"));
    body->setAttribute(Qt::WA_StyledBackground, true);
    body->setStyleSheet(QStringLiteral("#talkPermissionBody { background: white; }"));
    auto *text = new QLabel(message, body);
    text->setObjectName(QStringLiteral("talkPermissionMessage"));
    text->setAccessibleName(message);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: #333333; background: transparent;"));
    QPushButton *cancel = styledDialogButton(QStringLiteral("取消"), QStringLiteral("talkPermissionCancel"), false, QString(), body);
    QPushButton *settings = styledDialogButton(QStringLiteral("打开系统设置"), QStringLiteral("talkPermissionOpenSettings"), true, QString(), body);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(cancel, 1);
    row->addWidget(settings, 1);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(18);
    column->addWidget(text);
    column->addLayout(row);

    // answer and close are shared, so the button handlers, the shell's onClose and this suspended
    // coroutine all see the same values.
    auto answer = std::make_shared<bool>(false);
    auto close = std::make_shared<std::function<void()>>();
    // The route is known only after pushDialog, so closeDialog goes through close, which is filled
    // in below; a call before then does nothing.
    const std::function<void()> closeDialog = [close] {
        if (*close)
            (*close)();
    };
    auto *shell = new StyledDialogShell({.title = TalkSessionButton::kPermissionTitle, .child = body, .onClose = closeDialog});
    shell->setObjectName(QStringLiteral("talkPermissionDialog"));
    Route *route = navigator->pushDialog(QStringLiteral("talkPermission"), shell);
    QPointer<Navigator> nav(navigator);
    QPointer<Route> guard(route);
    *close = [nav, guard] {
        // Removes the route only while the navigator and the route both still exist and the route
        // is active.
        if (nav && guard && guard->isActive())
            nav->removeRoute(guard);
    };
    // The shell is the receiver context, so these connections end with the dialog.
    QObject::connect(cancel, &QPushButton::clicked, shell, closeDialog);
    QObject::connect(settings, &QPushButton::clicked, shell, [answer, closeDialog] {
        *answer = true;
        closeDialog();
    });
    QCoro::Task<QVariant> popped = route->popped();
    co_await std::move(popped);
    // Resumes once the route is popped by any means. answer is true only if the settings button
    // set it first, so cancel, the close button and Escape give false.
    co_return *answer;
}

} // namespace

TalkSessionButton::TalkSessionButton(double size, QWidget *parent)
    : PicLookChromeIconButton(PicLookChromeIconKind::recordIdle, {}, QString(), size, parent)
{
    setObjectName(QStringLiteral("TalkSessionButton"));
    setAccessibleName(QStringLiteral("讲单"));
    _opacity = new QGraphicsOpacityEffect(this);
    _opacity->setOpacity(1.0);
    setGraphicsEffect(_opacity);
    // Taps are ignored while the shown status is busy; the task handle of the tap coroutine is not
    // kept.
    setOnTap([this] {
        if (!_isClickable(_shown))
            return;
        QCoro::Task<> tapping = _onTap();
        Q_UNUSED(tapping)
    });
    // When the installed control changes, follow moves the connection to the new current one.
    connect(TalkSessionControl::installNotifier(), &TalkSessionControl::installedChanged, this, [this] { follow(); });
    follow();
}

double TalkSessionButton::shownOpacity() const { return _opacity->opacity(); }

bool TalkSessionButton::_isClickable(TalkSessionStatus status)
{
    // Example: idle, recording and interrupted are clickable; starting, stopping and uploading are
    // not.
    return status != TalkSessionStatus::starting && status != TalkSessionStatus::stopping
           && status != TalkSessionStatus::uploading;
}

void TalkSessionButton::follow()
{
    TalkSessionControl *control = TalkSessionControl::current();
    // Reconnects only when the current control changed, so one control never triggers build twice
    // per change; build still runs to show the present state.
    if (_followed != control) {
        if (_followed)
            disconnect(_followed, &TalkSessionControl::changed, this, nullptr);
        _followed = control;
        connect(control, &TalkSessionControl::changed, this, [this] { build(); });
    }
    build();
}

void TalkSessionButton::build()
{
    _shown = TalkSessionControl::current()->status();
    const PicLookChromeIconKind glyph =
        _shown == TalkSessionStatus::recording ? PicLookChromeIconKind::recordActive : PicLookChromeIconKind::recordIdle;
    if (glyph != kind())
        setKind(glyph, QString());
    // Busy states are shown at kBusyOpacity, and every other state fully opaque.
    _opacity->setOpacity(_isClickable(_shown) ? 1.0 : kBusyOpacity);
}

QCoro::Task<> TalkSessionButton::_onTap()
{
    // The button can be destroyed while the awaits are pending, so afterwards it is reached only
    // through self.
    QPointer<TalkSessionButton> self(this);
    auto *controller = qobject_cast<TalkSessionController *>(TalkSessionControl::current());
    if (!controller)
        controller = TalkSessionController::instance();
    if (!controller)
        co_return;
    // The status is read fresh from the controller, not from _shown.
    const TalkSessionStatus status = controller->status();
    if (status == TalkSessionStatus::recording || status == TalkSessionStatus::starting) {
        QCoro::Task<TalkSessionController::Message> finishing = controller->finishTalk();
        co_await std::move(finishing);
        co_return;
    }
    if (status == TalkSessionStatus::interrupted) {
        QCoro::Task<TalkSessionController::Message> finishing =
            controller->finishTalk(TalkSessionController::defaultEndAction, true);
        co_await std::move(finishing);
        co_return;
    }
    // Any other status starts a talk only when it is idle or canStart allows it.
    if (status != TalkSessionStatus::idle && !TalkSessionStatuses::canStart(status))
        co_return;
    QCoro::Task<TalkSessionController::Message> starting = controller->startTalk();
    const TalkSessionController::Message message = co_await std::move(starting);
    // A set message carries the start failure text. It is shown only while the button still exists
    // and is visible.
    if (message && self && self->isVisible()) {
        QCoro::Task<> showing = self->_showStartError(*message);
        co_await std::move(showing);
    }
}

QCoro::Task<> TalkSessionButton::_showStartError(QString message)
{
    // Messages that are not about permission become a toast lasting kToastMs.
    if (!TalkRecorderException::isPermissionMessage(message)) {
        AppToast::show(message, this, kToastMs);
        co_return;
    }
    QCoro::Task<bool> asking = askForMicrophoneSettings(this, message);
    const bool open = co_await std::move(asking);
    // Settings open only when the dialog answered true; a failed open is only logged.
    if (!open)
        co_return;
    QCoro::Task<bool> opening = MacosAvAudioRecorderService::openMicrophoneSettings();
    const bool opened = co_await std::move(opening);
    if (!opened)
        AppLogger::warn(QStringLiteral("talk"), QStringLiteral("open_microphone_settings_failed"));
}
