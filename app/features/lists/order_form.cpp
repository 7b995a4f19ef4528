/*
 * Builds the new-list dialog: a name field with cancel and confirm buttons inside the shared
 * styled shell, with a DialogRoute that marks the form closed when it goes. Confirm or Enter
 * passes a non-blank name to the virtual _sure. Here _sure opens the current shop's local store,
 * creates the list, and then either closes the form or shows the store's message as a toast. The
 * protected ForServer constructor sets up only the route, so a subclass calls _start itself once
 * its own members exist; the public constructor delegates to it and then calls _start.
 */
#include "features/lists/order_form.h"

#include "commons/storage/shared_helper.h"
#include "commons/ui/app_toast.h"
#include "commons/ui/dialog_route.h"
#include "features/lists/local_list_store.h"
#include "widgets/styled_dialog_shell.h"
#include "widgets/styled_dialog_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

OrderForm::OrderForm(QWidget *parent)
    : OrderForm(ForServer{}, parent)
{
    setObjectName(QStringLiteral("OrderForm"));
    _start();
}

OrderForm::OrderForm(ForServer, QWidget *parent)
    : QWidget(parent)
{
    _route = new DialogRoute(this);
    // _open turns false when the route closes, so a coroutine that resumes afterwards can tell the
    // dialog has gone and skip its toast or its second close.
    connect(_route, &DialogRoute::closed, this, [this] { _open = false; });
}

void OrderForm::_start()
{
    const QString fontType = SharedHelper::getString(QStringLiteral("fonttype"));
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("orderFormBody"));
    auto *label = new QLabel(QStringLiteral("清单名称"), body);
    label->setFont(dialogFont(fontType, 14, QFont::DemiBold));
    label->setStyleSheet(QStringLiteral("color: #333333; background: transparent;"));
    _name = new QLineEdit(body);
    _name->setObjectName(QStringLiteral("orderFormName"));
    _name->setAccessibleName(QStringLiteral("清单名称"));
    styledDialogInputDecoration(_name, QStringLiteral("请输入清单名称"));
    QPushButton *cancel = styledDialogButton(QStringLiteral("取消"), QStringLiteral("orderFormCancel"), false, fontType, body);
    QPushButton *confirm = styledDialogButton(QStringLiteral("确定"), QStringLiteral("orderFormConfirm"), true, fontType, body);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(confirm, 1);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(10);
    column->addWidget(label);
    column->addWidget(_name);
    column->addSpacing(10);
    column->addLayout(buttons);

    StyledDialogShell::fill(this, {.title = QStringLiteral("新建清单"),
                                   .child = body,
                                   .onClose = [this] { close(); },
                                   .footer = nullptr,
                                   .maxWidth = 400,
                                   .minWidth = 320,
                                   .maxHeight = std::nullopt,
                                   .fontType = fontType});

    connect(cancel, &QPushButton::clicked, this, &OrderForm::close);
    connect(confirm, &QPushButton::clicked, this, &OrderForm::_confirm);
    connect(_name, &QLineEdit::returnPressed, this, &OrderForm::_confirm);
    // Focus waits for the next event-loop turn, after the shell has placed the field; with _name
    // as context the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, _name, [field = _name] { field->setFocus(Qt::OtherFocusReason); });
}

// Empty when the field was never built, as in a ForServer instance before _start has run.
QString OrderForm::typedName() const { return _name ? _name->text() : QString(); }

void OrderForm::close() { _route->close(); }

void OrderForm::_confirm()
{
    const QString name = typedName();
    // A blank or whitespace-only name does nothing; _sure gets the untrimmed text, so "  a " is
    // passed on with its spaces.
    if (name.trimmed().isEmpty())
        return;
    auto sure = _sure(name);
    // Started and not awaited here; _sure checks through QPointer whether the form still exists
    // when it resumes.
    Q_UNUSED(sure)
}

QCoro::Task<> OrderForm::_sure(QString name)
{
    // Goes null if the form is deleted while the awaits below are pending; it is only checked
    // after both.
    QPointer<OrderForm> self(this);
    QCoro::Task<LocalListStore> opening = LocalListStore::forCurrentShop();
    const LocalListStore store = co_await std::move(opening);
    // The store puts the list first and emits "addCollect" once it is saved.
    QCoro::Task<LocalListResult> creating = store.createList(name);
    const LocalListResult result = co_await std::move(creating);
    // A deleted form, or one already closed, is neither closed again nor shown a toast.
    if (!self || !self->_isOpen())
        co_return;
    if (result.ok())
        self->close();
    else
        AppToast::show(result.userMessage(), self, kToastMs);
}
