/*
 * Keeps one home-screen icon button in step with whichever talk controller is current, and turns
 * its presses into starts and finishes. On every change signal, build() resets the glyph, the
 * opacity and the enabled state from the controller's status. When the installed controller swaps,
 * follow() moves that subscription to the new one. A press either finishes the held talk or starts
 * a new one. A failed start returns a message, which shows as a toast or, for a microphone
 * permission message, as a dialog that offers the system sound settings.
 */
#include "features/talk/talk_session_button.h"

#include "commons/storage/app_logger.h"
#include "commons/ui/app_toast.h"
#include "features/talk/talk_recorder_client.h"
#include "features/talk/talk_recorder_exception.h"
#include "features/talk/talk_session_controller.h"
#include "widgets/confirm_dialog.h"

#include <QGraphicsOpacityEffect>

namespace {

// The desktop's sound settings; false, and logged, when none could be opened.
QCoro::Task<bool> openSoundSettings()
{
    QCoro::Task<bool> opening = TalkRecorderClient::openMicrophoneSettings();
    // The false result matters beyond the log: askForMicrophoneSettings passes this function as
    // the dialog's confirm action.
    const bool opened = co_await std::move(opening);
    if (!opened)
        AppLogger::warn(QStringLiteral("talk"), QStringLiteral("open_microphone_settings_failed"));
    co_return opened;
}

// The microphone dialog: "打开系统设置" opens the settings and closes it once they opened; where
// nothing could be opened it stays and says so, so the salesperson knows to go there by hand.
QCoro::Task<> askForMicrophoneSettings(QWidget *context, QString message)
{
    QCoro::Task<std::optional<bool>> asking =
        ConfirmDialog::ask(context, {.routeName = QStringLiteral("talkPermission"),
                                     .namePrefix = QStringLiteral("talkPermission"),
                                     .title = TalkSessionButton::kPermissionTitle,
                                     .message = message,
                                     .confirmText = QStringLiteral("打开系统设置"),
                                     .confirmName = QStringLiteral("talkPermissionOpenSettings"),
                                     .cancelName = QStringLiteral("talkPermissionCancel"),
                                     .fontType = QString(),
                                     .minWidth = 320,
                                     .barrierCloses = false,
                                     .confirmAction = openSoundSettings,
                                     .failureText = TalkSessionButton::kSettingsUnavailable});
    // The dialog's answer is awaited only so the coroutine lasts as long as the dialog does;
    // nothing reads it.
    co_await std::move(asking);
}

} // namespace

TalkSessionButton::TalkSessionButton(double size, QWidget *parent)
    : PicLookChromeIconButton(PicLookChromeIconKind::recordIdle, {}, QString(), size, parent)
{
    setObjectName(QStringLiteral("TalkSessionButton"));
    _opacity = new QGraphicsOpacityEffect(this);
    _opacity->setOpacity(1.0);
    setGraphicsEffect(_opacity);
    // The tap re-checks _shown, so a press in a busy status is dropped even when it reaches the
    // handler. The returned task is not awaited and runs on by itself.
    setOnTap([this] {
        if (!_isClickable(_shown))
            return;
        QCoro::Task<> tapping = _onTap();
        Q_UNUSED(tapping)
    });
    // The notifier emits installedChanged when a controller is installed, removed or destroyed;
    // follow() then moves the subscription to the controller now current.
    connect(TalkSessionControl::installNotifier(), &TalkSessionControl::installedChanged, this, [this] { follow(); });
    // The first call subscribes to the current controller and gives the button its initial look.
    follow();
}

double TalkSessionButton::shownOpacity() const { return _opacity->opacity(); }

bool TalkSessionButton::_isClickable(TalkSessionStatus status)
{
    // Every status but these three accepts a press, so idle, recording, interrupted and the end
    // states are all clickable.
    return status != TalkSessionStatus::starting && status != TalkSessionStatus::stopping
           && status != TalkSessionStatus::uploading;
}

void TalkSessionButton::follow()
{
    TalkSessionControl *control = TalkSessionControl::current();
    // _followed is a QPointer, so a destroyed controller reads as null here and there is nothing
    // to disconnect.
    if (_followed != control) {
        // Dropping the old connection first keeps a swapped-out controller from rebuilding this
        // button.
        if (_followed)
            disconnect(_followed, &TalkSessionControl::changed, this, nullptr);
        _followed = control;
        connect(control, &TalkSessionControl::changed, this, [this] { build(); });
    }
    // Rebuilds on every call, even when the controller stayed the same.
    build();
}

void TalkSessionButton::build()
{
    // Reads current() rather than _followed, so the look always matches the controller that
    // answers now.
    _shown = TalkSessionControl::current()->status();
    const PicLookChromeIconKind glyph =
        _shown == TalkSessionStatus::recording ? PicLookChromeIconKind::recordActive : PicLookChromeIconKind::recordIdle;
    // setKind runs only when the glyph differs, so repeated change signals leave the icon alone.
    if (glyph != kind())
        setKind(glyph, QString());
    _opacity->setOpacity(_isClickable(_shown) ? 1.0 : kBusyOpacity);
    // While a talk starts, stops or uploads a press does nothing; the tree says so. The press
    // still ends here rather than reaching what lies behind the button.
    setAttribute(Qt::WA_NoMousePropagation);
    setEnabled(_isClickable(_shown));
}

QCoro::Task<> TalkSessionButton::_onTap()
{
    QPointer<TalkSessionButton> self(this);
    // instance() returns null while another controller is installed and none of its own exists;
    // the press then does nothing.
    auto *controller = qobject_cast<TalkSessionController *>(TalkSessionControl::current());
    if (!controller)
        controller = TalkSessionController::instance();
    if (!controller)
        co_return;
    const TalkSessionStatus status = controller->status();
    // A recording or starting talk ends through the normal finish; its message, if any, is not
    // shown.
    if (status == TalkSessionStatus::recording || status == TalkSessionStatus::starting) {
        QCoro::Task<TalkSessionController::Message> finishing = controller->finishTalk();
        co_await std::move(finishing);
        co_return;
    }
    if (status == TalkSessionStatus::interrupted) {
        // An interrupted talk is finished with the default end action and the recovery flag, which
        // lets the finish skip its status check.
        QCoro::Task<TalkSessionController::Message> finishing =
            controller->finishTalk(TalkSessionController::defaultEndAction, true);
        co_await std::move(finishing);
        co_return;
    }
    // Any other status that cannot start ends the press quietly.
    if (status != TalkSessionStatus::idle && !TalkSessionStatuses::canStart(status))
        co_return;
    QCoro::Task<TalkSessionController::Message> starting = controller->startTalk();
    const TalkSessionController::Message message = co_await std::move(starting);
    // A message means the start failed. It shows only while the button still exists and is
    // visible, since the start may outlast the widget.
    if (message && self && self->isVisible()) {
        QCoro::Task<> showing = self->_showStartError(*message);
        co_await std::move(showing);
    }
}

QCoro::Task<> TalkSessionButton::_showStartError(QString message)
{
    // Only a permission message gets the settings dialog; any other failure is a toast that lasts
    // kToastMs, 5000 ms.
    if (!TalkRecorderException::isPermissionMessage(message)) {
        AppToast::show(message, this, kToastMs);
        co_return;
    }
    QCoro::Task<> asking = askForMicrophoneSettings(this, message);
    co_await std::move(asking);
}
