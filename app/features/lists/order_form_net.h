#pragma once

#include "features/lists/qingdan_requests.h"
#include "features/lists/order_form.h"

// The server twin of the new-list dialog: asks the server to make the list for the current
// customer. A refusal shows the server's reason once more, over this dialog.
class OrderFormNet final : public OrderForm
{
    Q_OBJECT
public:
    explicit OrderFormNet(QWidget *parent = nullptr);

protected:
    QCoro::Task<> _sure(QString name) override;

private:
    QingdanRequests _requests;
};
