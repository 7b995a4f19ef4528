/*
 * Builds a small dialog with a name field and cancel and confirm buttons inside a
 * StyledDialogShell, and sends every close through a DialogRoute. The public constructor delegates
 * to the ForServer one, which only creates the route and clears _open when it reports closed, and
 * then builds the widgets with _start. Cancel, the shell's close button and close() all end in
 * _route->close(); confirm and Return both go to _confirm, which ignores blank names before
 * passing the typed name to the coroutine _sure.
 */
#include "widgets/order_form.h"

#include "commons/storage/shared_helper.h"
#include "commons/ui/dialog_route.h"
#include "widgets/styled_dialog_shell.h"
#include "widgets/styled_dialog_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Used for both buttons: filled picks the filled style, otherwise the outlined one, and the font
// follows the stored font type.
QPushButton *button(const QString &text, const QString &objectName, bool filled, const QString &fontType, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setAccessibleName(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(filled ? styledDialogFilledButtonStyle() : styledDialogOutlinedButtonStyle());
    b->setFont(styledDialogButtonTextStyle(fontType));
    return b;
}

} // namespace

// Delegating first means the route exists before _start wires anything to close().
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
    connect(_route, &DialogRoute::closed, this, [this] { _open = false; });
}

void OrderForm::_start()
{
    // Read once so the label, buttons and shell all use the same font type.
    const QString fontType = SharedHelper::getString(QStringLiteral("fonttype"));
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("orderFormBody"));
    auto *label = new QLabel(QStringLiteral("清单名称"), body);
    label->setFont(dialogFont(fontType, 14, QFont::DemiBold));
    label->setStyleSheet(QStringLiteral("color: #333333; background: transparent;"));
    _name = new QLineEdit(body);
    _name->setObjectName(QStringLiteral("orderFormName"));
    _name->setAccessibleName(QStringLiteral("请输入清单名称"));
    styledDialogInputDecoration(_name, QStringLiteral("请输入清单名称"));
    QPushButton *cancel = button(QStringLiteral("取消"), QStringLiteral("orderFormCancel"), false, fontType, body);
    QPushButton *confirm = button(QStringLiteral("确定"), QStringLiteral("orderFormConfirm"), true, fontType, body);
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

    // The shell's own close control calls close(), so it takes the same route path as Cancel; its
    // 320 to 400 width matches the limits set on this widget below.
    auto *shell = new StyledDialogShell({.title = QStringLiteral("新建清单"),
                                         .child = body,
                                         .onClose = [this] { close(); },
                                         .footer = nullptr,
                                         .maxWidth = 400,
                                         .minWidth = 320,
                                         .maxHeight = std::nullopt,
                                         .fontType = fontType},
                                        this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(shell);
    setMinimumWidth(320);
    setMaximumWidth(400);

    connect(cancel, &QPushButton::clicked, this, &OrderForm::close);
    connect(confirm, &QPushButton::clicked, this, &OrderForm::_confirm);
    connect(_name, &QLineEdit::returnPressed, this, &OrderForm::_confirm);
    // Focus is set on a later event-loop turn, after the form is shown; using _name as the context
    // means the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, _name, [field = _name] { field->setFocus(Qt::OtherFocusReason); });
}

// Empty when no field was built, as with the ForServer constructor alone.
QString OrderForm::typedName() const { return _name ? _name->text() : QString(); }

void OrderForm::close() { _route->close(); }

void OrderForm::_confirm()
{
    const QString name = typedName();
    // Whitespace-only input counts as empty: "   " trims to "", so nothing happens and the dialog
    // stays open.
    if (name.trimmed().isEmpty())
        return;
    // The name is passed untrimmed.
    auto sure = _sure(name);
    Q_UNUSED(sure)
}

QCoro::Task<> OrderForm::_sure(QString name)
{
    Q_UNUSED(name)
    co_return;
}
