/*
 * Builds a confirmation body (message, hidden failure line, cancel and confirm buttons), wraps it
 * in a StyledDialogShell, pushes it as a dialog route and waits for that route to pop. Three
 * shared pointers tie the pieces together. answer holds the result that is read after the pop.
 * close holds the route-removing function once the route exists. busy stops a second confirm tap
 * while an asynchronous confirmAction runs. confirmThroughAction runs that action, then either
 * closes the dialog with answer true or reveals the failure label and raises an accessibility
 * alert.
 */
#include "widgets/confirm_dialog.h"

#include "commons/ui/navigator.h"
#include "widgets/styled_dialog_shell.h"
#include "widgets/styled_dialog_styles.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>

namespace {

// Hands the two buttons and the failure label back through the out-pointers so ask can wire their
// signals; every widget is parented to body, so it is owned through body.
QWidget *makeBody(const ConfirmDialog::Spec &spec, QPushButton **cancel, QPushButton **confirm, QLabel **failure)
{
    auto *body = new QWidget;
    body->setObjectName(spec.namePrefix + QStringLiteral("Body"));
    body->setAttribute(Qt::WA_StyledBackground, true);
    // The ID selector uses the object name set just above, so the white background applies to this
    // widget only; the labels set their own transparent background.
    body->setStyleSheet(QStringLiteral("#%1 { background: white; }").arg(body->objectName()));
    // The message is HTML-escaped before it goes into the rich-text div that sets the 150% line
    // height, so markup characters in it show as text; the accessible name keeps the unescaped
    // plain text.
    auto *text = new QLabel(QStringLiteral("<div style=\"line-height:150%;\">%1</div>").arg(spec.message.toHtmlEscaped()), body);
    text->setObjectName(spec.namePrefix + QStringLiteral("Message"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setAccessibleName(spec.message);
    text->setFont(dialogFont(spec.fontType, 14, QFont::Normal));
    text->setStyleSheet(QStringLiteral("color: #333333; background: transparent;"));
    // Shown only once the confirming action has failed.
    *failure = new QLabel(spec.failureText, body);
    (*failure)->setObjectName(spec.namePrefix + QStringLiteral("Failure"));
    (*failure)->setTextFormat(Qt::PlainText);
    (*failure)->setWordWrap(true);
    (*failure)->setAccessibleName(spec.failureText);
    (*failure)->setFont(dialogFont(spec.fontType, 13, QFont::Normal));
    (*failure)->setStyleSheet(QStringLiteral("color: #E20000; background: transparent;"));
    (*failure)->hide();
    *cancel = styledDialogButton(QStringLiteral("取消"), spec.cancelName, false, spec.fontType, body);
    *confirm = styledDialogButton(spec.confirmText, spec.confirmName, true, spec.fontType, body);
    // Both buttons get stretch 1, so they share the row's width equally.
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(*cancel, 1);
    row->addWidget(*confirm, 1);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(18);
    column->addWidget(text);
    column->addWidget(*failure);
    column->addLayout(row);
    return body;
}

// Runs the confirming action; the dialog closes only when it succeeded, and says so otherwise,
// rather than closing as if it had worked.
QCoro::Task<> confirmThroughAction(std::function<QCoro::Task<bool>()> action, std::shared_ptr<bool> busy,
                                   std::shared_ptr<bool> answer, std::function<void()> closeDialog,
                                   QPointer<QLabel> failure)
{
    *busy = true;
    // busy is already true while the action is awaited, so further confirm taps return early in
    // the click handler.
    QCoro::Task<bool> acting = action();
    const bool done = co_await std::move(acting);
    *busy = false;
    // On success, answer is set before closing, because ask reads it once the route has popped.
    if (done) {
        *answer = true;
        closeDialog();
        co_return;
    }
    // The label is held through a QPointer; if it was destroyed while the action ran, nothing is
    // shown.
    if (!failure)
        co_return;
    failure->show();
    // Only when an accessibility client is active, an Alert event is sent for the now-visible
    // failure label.
    if (QAccessible::isActive()) {
        QAccessibleEvent alert(failure.data(), QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

} // namespace

// Resolves the navigator from context and falls back to the global one; with neither, it returns
// nullopt before building any widget.
QCoro::Task<std::optional<bool>> ConfirmDialog::ask(QWidget *context, Spec spec)
{
    Navigator *navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator)
        navigator = Navigator::global();
    if (!navigator)
        co_return std::nullopt;

    QPushButton *cancel = nullptr;
    QPushButton *confirm = nullptr;
    QLabel *failure = nullptr;
    QWidget *body = makeBody(spec, &cancel, &confirm, &failure);

    // close starts empty because the route exists only after pushDialog returns, yet the shell
    // needs onClose before that; closeDialog forwards to whatever close holds and does nothing
    // until it is filled.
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
        // Removes the route only while navigator and route both still exist and the route is
        // active, so a second close, for example cancel after a barrier tap, does nothing.
        if (nav && guard && guard->isActive())
            nav->removeRoute(guard);
    };
    // The shell is the connection's context, so the connection ends when the shell is destroyed.
    QObject::connect(cancel, &QPushButton::clicked, shell, closeDialog);
    auto busy = std::make_shared<bool>(false);
    QObject::connect(confirm, &QPushButton::clicked, shell,
                     [answer, closeDialog, busy, action = spec.confirmAction, failure = QPointer<QLabel>(failure)] {
                         // Without a confirmAction, the confirm button answers true and closes at
                         // once.
                         if (!action) {
                             *answer = true;
                             closeDialog();
                             return;
                         }
                         if (*busy)
                             return;
                         // The handler does not await the task; the coroutine reports its outcome
                         // only through the shared answer, busy and closeDialog it was given.
                         QCoro::Task<> confirming = confirmThroughAction(action, busy, answer, closeDialog, failure);
                         Q_UNUSED(confirming)
                     });
    // ask suspends until the route pops by any path (cancel, frame close, barrier or a successful
    // confirm) and then returns answer, which only the confirm paths set to true.
    QCoro::Task<QVariant> popped = route->popped();
    co_await std::move(popped);
    co_return *answer;
}
