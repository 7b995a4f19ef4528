#pragma once

#include "features/lists/qingdan_requests.h"
#include "features/lists/order_dialog.h"

class QLabel;
class QPushButton;

// The server twin of the add-to-list dialog: the current customer's server lists, a section
// "当前客户信息：" with the customer's name (or "无") and the button "清除用户信息" or "录入客户信息",
// and adding through the server. Without a current customer nothing can be added or created
// ("请先添加客户信息").
class OrderDialogNet final : public OrderDialog
{
    Q_OBJECT
public:
    OrderDialogNet(Json workId, std::function<void()> onCreate, QWidget *parent = nullptr);
    ~OrderDialogNet() override;

    static inline const QString kNeedCustomer = QStringLiteral("请先添加客户信息");
    static constexpr int kToastMs = 2000;

protected:
    QWidget *_customerSection() override;
    QCoro::Task<> _getData() override;
    void _onAddTapped(const Json &row) override;
    void _onCreateTapped() override;
    qint64 _countOf(const Json &row) const override;
    void _onClosed() override;

private:
    QCoro::Task<> _addPro(QString listId, Json workId);
    void _clearCustomerInfo();
    QCoro::Task<> _showCustomerForm();
    void _syncCustomer();

    QingdanRequests _requests;
    QLabel *_customerName = nullptr;
    QPushButton *_customerButton = nullptr;
    QString _shownName;
};
