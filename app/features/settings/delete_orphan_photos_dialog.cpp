/*
 * Opens the photo clean-up dialog: a body widget inside a StyledDialogShell, pushed as a dialog
 * route on a navigator, and completes once that route has been popped.
 */
#include "features/settings/delete_orphan_photos_dialog.h"

#include "commons/ui/dialog_barrier.h"
#include "commons/net/dio_client.h"
#include "commons/storage/app_logger.h"
#include "commons/ui/navigator.h"
#include "features/settings/delete_orphan_photos_dialog_body.h"
#include "widgets/styled_dialog_shell.h"

#include <QPointer>

QCoro::Task<> DeleteOrphanPhotosDialog::show(QWidget *context, QString fontType, std::function<void()> onDone)
{
    // The context's navigator comes first, then the global one; with neither, a warning is logged
    // and the task completes without calling onDone.
    Navigator *navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator)
        navigator = Navigator::global();
    if (!navigator) {
        AppLogger::warn(QStringLiteral("ui"), QStringLiteral("orphan_photos_dialog_failed reason=no_navigator"));
        co_return;
    }

    DeleteOrphanPhotosDialogBody::Options options;
    options.fontType = fontType;
    options.client = DioClient(context);
    options.onDone = std::move(onDone);

    // The body and shell are given closeDialog before the route exists, so it forwards to a shared
    // slot that is filled after the push; a call before then does nothing.
    auto close = std::make_shared<std::function<void()>>();
    const std::function<void()> closeDialog = [close] {
        if (*close)
            (*close)();
    };
    options.close = closeDialog;
    auto *body = new DeleteOrphanPhotosDialogBody(std::move(options));
    auto *shell = new StyledDialogShell({.title = kTitle, .child = body, .onClose = closeDialog, .footer = nullptr,
                                         .maxWidth = 420, .minWidth = 320, .maxHeight = std::nullopt,
                                         .fontType = fontType});
    shell->setObjectName(QStringLiteral("deleteOrphanPhotosDialog"));
    // Only its own buttons end it: a clean-up under way must not lose its dialog to a stray key.
    shell->setProperty(DialogBarrier::kKeepOnEscape, true);
    Route *route = navigator->pushDialog(kRouteName, shell);
    QPointer<Navigator> nav(navigator);
    QPointer<Route> guard(route);
    *close = [nav, guard] {
        if (nav && guard && guard->isActive())
            nav->removeRoute(guard);
    };
    QCoro::Task<QVariant> popped = route->popped();
    co_await popped;
}
