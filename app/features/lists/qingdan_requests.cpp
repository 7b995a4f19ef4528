/*
 * Builds and posts every list and customer request, then turns each reply into a QingdanResult
 * through QingdanResult::judge. Actions of module Qingdan start from the token and shop id. Those
 * that name a customer go through _postForCustomer, which sends nothing when the phone names no
 * customer. The customer list, the QR image and the share action send the shop id without a token.
 */
#include "features/lists/qingdan_requests.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/shared_helper.h"

namespace {

// The first two module names differ only in case. List and customer actions go to the first; the
// customer list and a list's QR image go to the second.
const QString kListModule = QStringLiteral("Qingdan");
const QString kCustomerModule = QStringLiteral("qingdan");
const QString kIndexModule = QStringLiteral("index");

} // namespace

QingdanRequests::QingdanRequests(QWidget *context)
    : _client(context)
{
}

// Trims first, so a blank phone or "nohave" with spaces around it counts as no customer, while "
// 123 " counts as one.
bool QingdanRequests::hasPhone(const QString &phone)
{
    const QString trimmed = phone.trimmed();
    return !trimmed.isEmpty() && trimmed != QLatin1String("nohave");
}

// Read from stored settings under "keynumber" on every call, so each request takes the value
// stored at that moment.
QString QingdanRequests::_shopId() { return SharedHelper::getString(QStringLiteral("keynumber")); }

// Token first, then shopid; the callers append their own fields after these two.
DioClient::FormFields QingdanRequests::_tokenAndShop()
{
    return {{QStringLiteral("token"), DioClient::apiToken()}, {QStringLiteral("shopid"), _shopId()}};
}

QCoro::Task<QingdanResult> QingdanRequests::_post(QString module, QString action, DioClient::FormFields fields,
                                                  DioClient::PostOptions options)
{
    // The client is copied into this frame: the caller's QingdanRequests may go while we wait.
    DioClient client = _client;
    QCoro::Task<PostResult> posting = client.post(std::move(module), std::move(action), std::move(fields), std::move(options));
    const PostResult result = co_await std::move(posting);
    // The raw PostResult is judged here once, so callers only ever see a QingdanResult.
    co_return QingdanResult::judge(result);
}

QCoro::Task<QingdanResult> QingdanRequests::_postForCustomer(QString action, QString customerphone,
                                                             DioClient::FormFields extra)
{
    // The skip is logged, and notSent comes back without any request or toast.
    if (!hasPhone(customerphone)) {
        AppLogger::info(QStringLiteral("network"),
                        QStringLiteral("qingdan_request_skipped api=%1/%2 reason=no_customer_phone").arg(kListModule, action));
        co_return QingdanResult::notSent();
    }
    DioClient::FormFields fields = _tokenAndShop();
    // The phone passed hasPhone above and is sent trimmed; the action's own fields follow. For
    // example, deleteqingdan sends token, shopid, customerphone, detailed_list_id.
    fields.append({QStringLiteral("customerphone"), customerphone.trimmed()});
    fields.append(extra);
    QCoro::Task<QingdanResult> posting = _post(kListModule, std::move(action), std::move(fields));
    co_return co_await std::move(posting);
}

QCoro::Task<QingdanResult> QingdanRequests::myqingdan(QString customerphone)
{
    return _postForCustomer(QStringLiteral("myqingdan"), std::move(customerphone), {});
}

QCoro::Task<QingdanResult> QingdanRequests::deleteqingdan(QString customerphone, QString listId)
{
    return _postForCustomer(QStringLiteral("deleteqingdan"), std::move(customerphone),
                            {{QStringLiteral("detailed_list_id"), listId}});
}

QCoro::Task<QingdanResult> QingdanRequests::qingdanzuopin(QString customerphone, QString listId)
{
    return _postForCustomer(QStringLiteral("qingdanzuopin"), std::move(customerphone),
                            {{QStringLiteral("detailed_list_id"), listId}});
}

QCoro::Task<QingdanResult> QingdanRequests::deleteqingdanproduct(QString customerphone, QString rowId)
{
    return _postForCustomer(QStringLiteral("deleteqingdanproduct"), std::move(customerphone), {{QStringLiteral("id"), rowId}});
}

QCoro::Task<QingdanResult> QingdanRequests::addqingdanzuopin(QString customerphone, QString productId, QString listId)
{
    return _postForCustomer(QStringLiteral("addqingdanzuopin"), std::move(customerphone),
                            {{QStringLiteral("product_id"), productId}, {QStringLiteral("detailed_list_id"), listId}});
}

QCoro::Task<QingdanResult> QingdanRequests::addqingdan(QString customerphone, QString name)
{
    return _postForCustomer(QStringLiteral("addqingdan"), std::move(customerphone), {{QStringLiteral("name"), name}});
}

QCoro::Task<QingdanResult> QingdanRequests::checkphone(QString phone)
{
    // This function is no coroutine, so the empty case wraps notSent in a lambda coroutine that
    // returns a finished task. Unlike hasPhone, this check lets a blank or "nohave" phone be sent,
    // untrimmed.
    if (phone.isEmpty())
        return []() -> QCoro::Task<QingdanResult> { co_return QingdanResult::notSent(); }();
    DioClient::FormFields fields = _tokenAndShop();
    fields.append({QStringLiteral("phone"), phone});
    return _post(kListModule, QStringLiteral("checkphone"), std::move(fields));
}

QCoro::Task<QingdanResult> QingdanRequests::savecustomer(QString phone, QString name)
{
    DioClient::FormFields fields = _tokenAndShop();
    fields.append({QStringLiteral("phone"), phone.trimmed()});
    fields.append({QStringLiteral("name"), name.trimmed()});
    return _post(kListModule, QStringLiteral("savecustomer"), std::move(fields));
}

QCoro::Task<QingdanResult> QingdanRequests::updatecustomer(QString phone, QString name)
{
    DioClient::FormFields fields = _tokenAndShop();
    fields.append({QStringLiteral("phone"), phone.trimmed()});
    fields.append({QStringLiteral("name"), name.trimmed()});
    return _post(kListModule, QStringLiteral("updatecustomer"), std::move(fields));
}

QCoro::Task<QingdanResult> QingdanRequests::customerlist(QString keyword, int page)
{
    // No token here: only the shop id, the trimmed keyword, the page and pagenumber
    // (kCustomerPageSize, 50).
    DioClient::FormFields fields = {{QStringLiteral("shopid"), _shopId()},
                                    {QStringLiteral("keyword"), keyword.trimmed()},
                                    {QStringLiteral("page"), page},
                                    {QStringLiteral("pagenumber"), kCustomerPageSize}};
    return _post(kCustomerModule, QStringLiteral("customerlist"), std::move(fields), {.showErrorToast = false});
}

QCoro::Task<QingdanResult> QingdanRequests::qingdanDetailedBase(QString listId)
{
    // Same action name as indexDetailedBase below; only the module sets them apart.
    return _post(kCustomerModule, QStringLiteral("detailed_base"),
                 {{QStringLiteral("shopid"), _shopId()}, {QStringLiteral("id"), listId}});
}

QCoro::Task<QingdanResult> QingdanRequests::indexDetailedBase(QString collectId, QString title, QString workids)
{
    // Title and workids go exactly as the caller built them, untrimmed.
    return _post(kIndexModule, QStringLiteral("detailed_base"),
                 {{QStringLiteral("shopid"), _shopId()},
                  {QStringLiteral("id"), collectId},
                  {QStringLiteral("title"), title},
                  {QStringLiteral("workids"), workids}});
}
