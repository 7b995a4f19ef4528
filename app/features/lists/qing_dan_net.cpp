/*
 * Screen of the viewed customer's server lists, built on QingNetListScreen. Loading asks myqingdan
 * for the phone and takes items from the reply's "list". Each card shows "name(num)" with a cover
 * from "imgsrc" unless num is zero. Opening a card pushes the net detail screen as a replacement.
 * The QR and delete buttons each make one request: a QR reply marks the item to show the image,
 * and a deletion reloads the whole list from the server.
 */
#include "features/lists/qing_dan_net.h"

#include "features/lists/list_detail_visit.h"
#include "commons/ui/navigator.h"
#include "provider/common_datas.h"
#include "provider/customer_context.h"
#include "features/lists/qing_net_covers.h"
#include "features/lists/qing_list_data.h"
#include "features/lists/qingdan_result.h"
#include "commons/ui/screen_targets.h"

#include <QPointer>

namespace {

QString idOf(const Json &item) { return QingdanResult::textOf(item, "id"); }

} // namespace

QingDanNet::QingDanNet(QWidget *parent)
    : QingNetListScreen(Options{-101, QStringLiteral("QingDanNet"), false, {}, true}, parent)
{
    start();
    ListDetailVisit::beginLists(this);
}

QString QingDanNet::_headerTitleNetList(const QString &name)
{
    const QString trimmed = name.trimmed();
    // CustomerContext decides whether a trimmed name counts; one that does not leaves just the
    // suffix, while "  A " gives "A 清单列表(网络)".
    if (!CustomerContext::counts(trimmed))
        return kTitleSuffix;
    return trimmed + u' ' + kTitleSuffix;
}

QString QingDanNet::_cardTitle(const Json &item)
{
    return QingListData::shownName(item) + u'(' + QingdanResult::textOf(item, "num") + u')';
}

bool QingDanNet::_collectionHasNoWorks(const Json &item)
{
    if (!item.is_object() || !item.contains("num"))
        return false;
    const Json &num = item["num"];
    // A number 0 or the string "0" both mean no works; "00" does not, and an item without num
    // counts as having works.
    if (num.is_number())
        return num.get<double>() == 0;
    return num.is_string() && num.get<std::string>() == "0";
}

std::optional<ImageSource> QingDanNet::_buildListCover(const Json &item) const
{
    if (_collectionHasNoWorks(item))
        return std::nullopt;
    return QingNetCovers::coverOf(item, "imgsrc");
}

QCoro::Task<> QingDanNet::_getDataFirst()
{
    // The font preference is read again on each load, before the request starts.
    _readFontPreference();
    return _loadServerItems([](QingdanRequests &requests, QString phone) { return requests.myqingdan(phone); }, "list",
                            "zuopinId");
}

QWidget *QingDanNet::_collectionCard(const Json &item, QWidget *parent)
{
    if (!item.is_object())
        return nullptr;
    return _listCard(item, idOf(item), _sourceCoverWidget(_buildListCover(item)), _cardTitle(item), parent);
}

void QingDanNet::_goDetail(const Json &item)
{
    _datas.changeIsQinDetail(true);
    Navigator *navigator = Navigator::of(this);
    // Falls back to the global navigator when none encloses this widget; with neither, the card
    // opens nothing, though the detail flag in _datas is already set.
    if (!navigator)
        navigator = Navigator::global();
    if (!navigator)
        return;
    const RouteTarget target = ScreenTargets::qingDetailNet(QingListData::shownName(item), idOf(item));
    navigator->pushReplacement(target.routeName, target.build());
}

QCoro::Task<> QingDanNet::_askCode(Json item)
{
    QPointer<QingDanNet> self(this);
    const QString id = idOf(item);
    QCoro::Task<QingdanResult> asking = _requests.qingdanDetailedBase(id);
    const QingdanResult reply = co_await std::move(asking);
    // A failed reply, or one that arrives after the screen is gone, leaves the items as they are.
    if (!self || !reply.ok())
        co_return;
    // Only the first item whose id matches is marked; that id was taken before the await.
    for (Json &entry : _items) {
        if (entry.is_null() || idOf(entry) != id)
            continue;
        entry["isShow"] = true;
        entry["codeImg"] = toStd(reply.text("img_url"));
        break;
    }
    _syncGrid(true);
}

QCoro::Task<> QingDanNet::_deleteCollect(Json item)
{
    QPointer<QingDanNet> self(this);
    QCoro::Task<QingdanResult> deleting = _requests.deleteqingdan(CustomerContext::viewedPhone(), idOf(item));
    const QingdanResult reply = co_await std::move(deleting);
    if (!self || !reply.ok())
        co_return;
    // After a deletion the whole list is fetched again; no card is removed locally.
    QCoro::Task<> reloading = _getDataFirst();
    co_await std::move(reloading);
}
