#pragma once

#include "commons/net/dio_client.h"
#include "features/lists/qingdan_result.h"

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

// Every server request of the selection lists and the customer dialogs: the list and customer
// actions of module `Qingdan` (with the build's API token), the customer list and a server
// list's QR image in module `qingdan`, and `index`/`detailed_base`, which turns a local list into
// a server list. Fields go in the order the server expects; `shopid` is the stored enterprise ID.
// A request that names a customer's phone is not sent when that phone is empty, blank or
// "nohave". Each call posts through a client bound to the caller's widget, so the client's toasts
// show over it; only the customer list turns them off. Results are judged by QingdanResult.
class QingdanRequests final
{
public:
    static constexpr int kCustomerPageSize = 50;

    explicit QingdanRequests(QWidget *context = nullptr);

    // Whether a stored phone names a customer: not empty, not blank, not "nohave".
    static bool hasPhone(const QString &phone);

    // Module `Qingdan`; customerphone is the current or the viewed customer's, as the caller needs.
    QCoro::Task<QingdanResult> myqingdan(QString customerphone);
    QCoro::Task<QingdanResult> deleteqingdan(QString customerphone, QString listId);
    QCoro::Task<QingdanResult> qingdanzuopin(QString customerphone, QString listId);
    QCoro::Task<QingdanResult> deleteqingdanproduct(QString customerphone, QString rowId);
    QCoro::Task<QingdanResult> addqingdanzuopin(QString customerphone, QString productId, QString listId);
    // The name goes exactly as typed, blanks included.
    QCoro::Task<QingdanResult> addqingdan(QString customerphone, QString name);
    QCoro::Task<QingdanResult> checkphone(QString phone);
    // Phone and name are trimmed.
    QCoro::Task<QingdanResult> savecustomer(QString phone, QString name);
    QCoro::Task<QingdanResult> updatecustomer(QString phone, QString name);

    // Module `qingdan`: one page (from 1) of the shop's customers, 50 a page, the trimmed keyword
    // filtering ("" for all). Without the client's error toast: the caller shows its own error.
    QCoro::Task<QingdanResult> customerlist(QString keyword, int page);
    // The QR image of a server list.
    QCoro::Task<QingdanResult> qingdanDetailedBase(QString listId);

    // Module `index`: shares a local list; collectId is empty before its first share.
    QCoro::Task<QingdanResult> indexDetailedBase(QString collectId, QString title, QString workids);

private:
    QCoro::Task<QingdanResult> _post(QString module, QString action, DioClient::FormFields fields,
                                     DioClient::PostOptions options = {});
    QCoro::Task<QingdanResult> _postForCustomer(QString action, QString customerphone, DioClient::FormFields extra);
    static DioClient::FormFields _tokenAndShop();
    static QString _shopId();

    DioClient _client;
};
