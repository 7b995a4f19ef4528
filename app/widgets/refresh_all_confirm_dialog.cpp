#include "widgets/refresh_all_confirm_dialog.h"

#include "commons/storage/app_logger.h"
#include "commons/ui/navigator.h"
#include "widgets/styled_dialog_shell.h"
#include "widgets/styled_dialog_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

QCoro::Task<bool> RefreshAllConfirmDialog::show(QWidget *context, Options options)
{
    Navigator *navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator)
        navigator = Navigator::global();
    if (!navigator) {
        AppLogger::warn(QStringLiteral("ui"), QStringLiteral("refresh_all_confirm_failed reason=no_navigator"));
        co_return false;
    }

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("refreshAllConfirmBody"));
    body->setAttribute(Qt::WA_StyledBackground, true);
    body->setStyleSheet(QStringLiteral("#refreshAllConfirmBody { background: white; }"));
    auto *text = new QLabel(QStringLiteral("<div style=\"line-height:150%;\">%1</div>").arg(kMessage.toHtmlEscaped()), body);
    text->setObjectName(QStringLiteral("refreshAllConfirmMessage"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setAccessibleName(kMessage);
    text->setFont(dialogFont(options.fontType, 14, QFont::Normal));
    text->setStyleSheet(QStringLiteral("color: #333333; background: transparent;"));
    QPushButton *cancel = styledDialogButton(QStringLiteral("取消"), QStringLiteral("refreshAllCancel"), false, options.fontType, body);
    QPushButton *confirm = styledDialogButton(QStringLiteral("确定"), QStringLiteral("refreshAllConfirm"), true, options.fontType, body);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(cancel, 1);
    row->addWidget(confirm, 1);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(18);
    column->addWidget(text);
    column->addLayout(row);

    auto answer = std::make_shared<bool>(false);
    auto close = std::make_shared<std::function<void()>>();
    const std::function<void()> closeDialog = [close] {
        if (*close)
            (*close)();
    };
    auto *shell = new StyledDialogShell({.title = kTitle, .child = body, .onClose = closeDialog, .footer = nullptr,
                                         .maxWidth = 420, .minWidth = options.minWidth, .maxHeight = std::nullopt,
                                         .fontType = options.fontType});
    shell->setObjectName(QStringLiteral("refreshAllConfirmDialog"));
    Route *route = navigator->pushDialog(kRouteName, shell, {}, options.barrierAnswersNo);
    QPointer<Navigator> nav(navigator);
    QPointer<Route> guard(route);
    *close = [nav, guard] {
        if (nav && guard && guard->isActive())
            nav->removeRoute(guard);
    };
    QObject::connect(cancel, &QPushButton::clicked, shell, closeDialog);
    QObject::connect(confirm, &QPushButton::clicked, shell, [answer, closeDialog] {
        *answer = true;
        closeDialog();
    });
    QCoro::Task<QVariant> popped = route->popped();
    co_await popped;
    co_return *answer;
}
