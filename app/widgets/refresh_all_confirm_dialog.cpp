/*
 * Builds the refresh-all confirmation on ConfirmDialog with a fixed route, fixed object names and
 * fixed texts. Only the caller's font type, minimum width and barrier behaviour pass through.
 * ConfirmDialog::ask yields an optional answer, and show reduces it to a plain true or false.
 */
#include "widgets/refresh_all_confirm_dialog.h"

#include "commons/storage/app_logger.h"
#include "widgets/confirm_dialog.h"

QCoro::Task<bool> RefreshAllConfirmDialog::show(QWidget *context, Options options)
{
    QCoro::Task<std::optional<bool>> asking =
        ConfirmDialog::ask(context, {.routeName = kRouteName,
                                     .namePrefix = QStringLiteral("refreshAllConfirm"),
                                     .title = kTitle,
                                     .message = kMessage,
                                     .confirmText = QStringLiteral("确定"),
                                     .confirmName = QStringLiteral("refreshAllConfirm"),
                                     .cancelName = QStringLiteral("refreshAllCancel"),
                                     .fontType = options.fontType,
                                     .minWidth = options.minWidth,
                                     .barrierCloses = options.barrierAnswersNo,
                                     .confirmAction = {},
                                     .failureText = {}});
    const std::optional<bool> answer = co_await std::move(asking);
    // An empty answer is logged under the reason no_navigator, and value_or then turns it into
    // false.
    if (!answer)
        AppLogger::warn(QStringLiteral("ui"), QStringLiteral("refresh_all_confirm_failed reason=no_navigator"));
    co_return answer.value_or(false);
}
