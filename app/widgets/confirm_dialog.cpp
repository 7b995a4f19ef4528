#include "widgets/confirm_dialog.h"

#include "commons/ui/navigator.h"
#include "widgets/styled_dialog_shell.h"
#include "widgets/styled_dialog_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>

namespace {

QWidget *makeBody(const ConfirmDialog::Spec &spec, QPushButton **cancel, QPushButton **confirm)
{
    auto *body = new QWidget;
    body->setObjectName(spec.namePrefix + QStringLiteral("Body"));
    body->setAttribute(Qt::WA_StyledBackground, true);
    body->setStyleSheet(QStringLiteral("#%1 { background: white; }").arg(body->objectName()));
    auto *text = new QLabel(QStringLiteral("<div style=\"line-height:150%;\">%1</div>").arg(spec.message.toHtmlEscaped()), body);
    text->setObjectName(spec.namePrefix + QStringLiteral("Message"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setAccessibleName(spec.message);
    text->setFont(dialogFont(spec.fontType, 14, QFont::Normal));
    text->setStyleSheet(QStringLiteral("color: #333333; background: transparent;"));
    *cancel = styledDialogButton(QStringLiteral("取消"), spec.cancelName, false, spec.fontType, body);
    *confirm = styledDialogButton(spec.confirmText, spec.confirmName, true, spec.fontType, body);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(*cancel, 1);
    row->addWidget(*confirm, 1);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(18);
    column->addWidget(text);
    column->addLayout(row);
    return body;
}

} // namespace

QCoro::Task<std::optional<bool>> ConfirmDialog::ask(QWidget *context, Spec spec)
{
    Navigator *navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator)
        navigator = Navigator::global();
    if (!navigator)
        co_return std::nullopt;

    QPushButton *cancel = nullptr;
    QPushButton *confirm = nullptr;
    QWidget *body = makeBody(spec, &cancel, &confirm);

    auto answer = std::make_shared<bool>(false);
    auto close = std::make_shared<std::function<void()>>();
    const std::function<void()> closeDialog = [close] {
        if (*close)
            (*close)();
    };
    auto *shell = new StyledDialogShell({.title = spec.title, .child = body, .onClose = closeDialog, .footer = nullptr,
                                         .maxWidth = 420, .minWidth = spec.minWidth, .maxHeight = std::nullopt,
                                         .fontType = spec.fontType});
    shell->setObjectName(spec.namePrefix + QStringLiteral("Dialog"));
    Route *route = navigator->pushDialog(spec.routeName, shell, {}, spec.barrierCloses);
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
    co_await std::move(popped);
    co_return *answer;
}
