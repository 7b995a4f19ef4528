/*
 * Server twin of the add-to-list dialog: it builds the base frame with a customer section, loads
 * and adds lists through QingdanRequests for the current customer's phone, and counts a row's
 * works from its "num". The section mirrors commonDatas: every change notice runs _syncCustomer,
 * which redraws the name and the button only when the name differs from the one shown. The button
 * opens the customer form when no name is set and otherwise forgets the customer first; once the
 * form's route is popped the rows are reloaded. A successful server add emits "addCollect", which
 * the base listener turns into another reload.
 */
#include "features/lists/order_dialog_net.h"

#include "commons/ui/plain_tool_tip.h"
#include "commons/event_bus.h"
#include "commons/ui/app_toast.h"
#include "commons/ui/navigator.h"
#include "provider/common_datas.h"
#include "provider/customer_context.h"
#include "features/talk/talk_events.h"
#include "features/lists/customer_form.h"
#include "widgets/styled_dialog_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Bounds min 360, max 560, max height 620; _start runs in this body so the virtual hooks reach
// this class's overrides.
OrderDialogNet::OrderDialogNet(Json workId, std::function<void()> onCreate, QWidget *parent)
    : OrderDialog(std::move(workId), std::move(onCreate), Bounds{360, 560, 620}, parent)
    , _requests(this)
{
    setObjectName(QStringLiteral("OrderDialogNet"));
    _start();
    // Connected after _start, once the section's labels exist.
    connect(&commonDatas::instance(), &commonDatas::changed, this, &OrderDialogNet::_syncCustomer);
}

OrderDialogNet::~OrderDialogNet()
{
    // The base's clean-up notifies commonDatas; this part is gone by then.
    disconnect(&commonDatas::instance(), nullptr, this, nullptr);
}

QWidget *OrderDialogNet::_customerSection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("orderDialogCustomer"));
    section->setAttribute(Qt::WA_StyledBackground, true);
    section->setStyleSheet(QStringLiteral("#orderDialogCustomer { background: white; border-bottom: 1px solid #E6E6E6; }"));
    auto *caption = new QLabel(QStringLiteral("当前客户信息："), section);
    caption->setFont(dialogFont(_fontType(), 14, QFont::Normal));
    caption->setStyleSheet(QStringLiteral("color: #555555;"));
    _customerName = new QLabel(section);
    _customerName->setObjectName(QStringLiteral("orderDialogCustomerName"));
    _customerName->setTextFormat(Qt::PlainText);
    _customerName->setFont(dialogFont(_fontType(), 14, QFont::DemiBold));
    // The name is ignored for width so a long one cannot widen the dialog; _syncCustomer cuts it
    // to 260 px.
    _customerName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _customerButton = new QPushButton(section);
    _customerButton->setObjectName(QStringLiteral("orderDialogCustomerButton"));
    _customerButton->setCursor(Qt::PointingHandCursor);
    _customerButton->setStyleSheet(styledDialogOutlinedButtonStyle()
                                   + QStringLiteral("QPushButton { min-height: 32px; max-height: 32px; padding: 0 12px; }"));
    _customerButton->setFont(styledDialogButtonTextStyle(_fontType()));
    connect(_customerButton, &QPushButton::clicked, this, [this] {
        // The action is chosen from commonDatas at the click, not from the button's text.
        if (commonDatas::instance().customername().isEmpty()) {
            auto form = _showCustomerForm();
            Q_UNUSED(form)
        } else {
            _clearCustomerInfo();
        }
    });
    auto *row = new QHBoxLayout(section);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(6);
    row->addWidget(caption);
    row->addWidget(_customerName, 1);
    row->addWidget(_customerButton);
    _shownName = QStringLiteral("\x01"); // differs from any name, so the first sync draws
    _syncCustomer();
    return section;
}

void OrderDialogNet::_syncCustomer()
{
    if (!_customerName)
        return;
    const QString name = commonDatas::instance().customername();
    // A change notice that leaves the name as it is redraws nothing.
    if (name == _shownName)
        return;
    _shownName = name;
    const bool none = name.isEmpty();
    const QString shown = none ? QStringLiteral("无") : name;
    // An empty name shows the grey placeholder; any other is cut at 260 px with an ellipsis, with
    // the whole name kept in the tooltip and accessible name.
    _customerName->setText(none ? shown : _customerName->fontMetrics().elidedText(name, Qt::ElideRight, 260));
    _customerName->setAccessibleName(shown);
    _customerName->setToolTip(none ? QString() : plainToolTip(name));
    _customerName->setStyleSheet(none ? QStringLiteral("color: #9E9E9E;") : QStringLiteral("color: #1F1F1F;"));
    const QString action = none ? QStringLiteral("录入客户信息") : QStringLiteral("清除用户信息");
    _customerButton->setText(action);
    _customerButton->setAccessibleName(action);
}

QCoro::Task<> OrderDialogNet::_getData()
{
    QPointer<OrderDialogNet> self(this);
    const QString phone = CustomerContext::currentPhone();
    // Without a usable phone the rows stay as they are.
    if (!QingdanRequests::hasPhone(phone))
        co_return;
    QCoro::Task<QingdanResult> asking = _requests.myqingdan(phone);
    const QingdanResult result = co_await std::move(asking);
    // The lists of a customer who is no longer current must not show.
    if (!self || !result.ok() || CustomerContext::currentPhone() != phone)
        co_return;
    // A reply without a "list" entry leaves the rows as they are.
    if (std::optional<QList<Json>> list = result.entries("list"))
        self->_setRows(std::move(*list));
}

void OrderDialogNet::_onAddTapped(const Json &row)
{
    // The row's id is read as text with QingdanResult::textOf; the work goes as the dialog holds
    // it.
    auto adding = _addPro(QingdanResult::textOf(row, "id"), workId());
    Q_UNUSED(adding)
}

QCoro::Task<> OrderDialogNet::_addPro(QString listId, Json workId)
{
    // The same customer check guards creating in _onCreateTapped, with the same toast and
    // duration.
    if (commonDatas::instance().customername().isEmpty()) {
        AppToast::show(kNeedCustomer, this, kToastMs);
        co_return;
    }
    const QString phone = CustomerContext::currentPhone();
    if (!QingdanRequests::hasPhone(phone))
        co_return;
    const QString work = jsonText(workId);
    QCoro::Task<QingdanResult> adding = _requests.addqingdanzuopin(phone, work, listId);
    const QingdanResult result = co_await std::move(adding);
    // A failed add shows nothing and reloads nothing.
    if (!result.ok())
        co_return;
    // The click is reported only after the server accepted the add.
    TalkEvents::click(QStringLiteral("加入清单"), listId, QStringLiteral("qingdan"), Json{{"zuopin_id", toStd(work)}},
                      QStringLiteral("作品列表"));
    // Reloads this dialog's rows (the count rises) and any other list view that listens.
    bus().emit(QStringLiteral("addCollect"), Json(toStd(result.msg())));
}

void OrderDialogNet::_onCreateTapped()
{
    if (commonDatas::instance().customername().isEmpty()) {
        AppToast::show(kNeedCustomer, this, kToastMs);
        return;
    }
    if (_onCreate)
        _onCreate();
}

qint64 OrderDialogNet::_countOf(const Json &row) const { return QingdanResult::integerOf(row, "num"); }

// Closing empties the rows.
void OrderDialogNet::_onClosed() { _setRows({}); }

void OrderDialogNet::_clearCustomerInfo()
{
    CustomerContext::forgetCurrent();
    // The rows are emptied at once, before the form opens, since they belonged to the forgotten
    // customer.
    _setRows({});
    auto form = _showCustomerForm();
    Q_UNUSED(form)
}

QCoro::Task<> OrderDialogNet::_showCustomerForm()
{
    QPointer<OrderDialogNet> self(this);
    // Prefers the navigator nearest this widget, falling back to the global one; with neither, no
    // form opens and no reload follows.
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        navigator = Navigator::global();
    if (!navigator)
        co_return;
    // Only its own buttons close the form here: a stray click beside it must not lose the input.
    QPointer<Route> route = navigator->pushDialog(QStringLiteral("customerForm"), new CustomerForm, {}, false);
    // If the route is already gone, the reload follows without waiting.
    if (route) {
        QCoro::Task<QVariant> closing = route->popped();
        co_await std::move(closing);
    }
    // The reload follows whether or not a customer was entered; _getData itself stops when there
    // is no usable phone.
    if (self) {
        auto reload = self->_getData();
        Q_UNUSED(reload)
    }
}
