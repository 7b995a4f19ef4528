/*
 * Server variant of the new-list form: the same dialog, but confirm asks the server to create the
 * list for the current customer's phone. On success it records a click event, emits "addCollect"
 * on the bus and closes; on refusal it shows the server's text while the dialog is open.
 */
#include "features/lists/order_form_net.h"

#include "commons/event_bus.h"
#include "commons/ui/app_toast.h"
#include "provider/customer_context.h"
#include "features/talk/talk_events.h"

#include <QPointer>

OrderFormNet::OrderFormNet(QWidget *parent)
    : OrderForm(ForServer{}, parent)
    , _requests(this)
{
    setObjectName(QStringLiteral("OrderFormNet"));
    _start();
}

QCoro::Task<> OrderFormNet::_sure(QString name)
{
    QPointer<OrderFormNet> self(this);
    const QString phone = CustomerContext::currentPhone();
    // Without a usable phone nothing is sent and the dialog stays as it is.
    if (!QingdanRequests::hasPhone(phone))
        co_return;
    QCoro::Task<QingdanResult> asking = _requests.addqingdan(phone, name);
    const QingdanResult result = co_await std::move(asking);
    if (result.ok()) {
        TalkEvents::click(QStringLiteral("新建清单"), name, QStringLiteral("qingdan"), Json::object(), QStringLiteral("查看清单"));
        bus().emit(QStringLiteral("addCollect"), Json("test"));
        if (self)
            self->close();
        co_return;
    }
    // An ended session is already on its way back to sign-in: no second message there.
    if (result.refused() && self && self->_isOpen())
        AppToast::show(result.refusalText(), self, kToastMs);
}
