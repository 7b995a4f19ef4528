/*
 * Screen of one server list's works for the viewed customer. Loading asks qingdanzuopin for the
 * phone and the list id and takes items from the reply's "data". Cards and the compare view share
 * one cover from "cover", and titles come from product_name. Each card is keyed by its row id,
 * while opening a card uses product_id. The name and id saved in _datas when a work opens are
 * cleared by a detail screen visible on the next event-loop turn; deleting removes the row on the
 * server and reloads.
 */
#include "features/lists/qing_detail_net.h"

#include "provider/common_datas.h"
#include "provider/customer_context.h"
#include "features/compare/artwork_compare_item.h"
#include "features/compare/artwork_compare_list_mixin.h"
#include "features/lists/list_detail_visit.h"
#include "features/lists/qing_net_covers.h"
#include "features/lists/qingdan_result.h"
#include "commons/ui/screen_targets.h"
#include "features/talk/talk_events.h"

#include <QPointer>
#include <QTimer>

namespace {

// The row's id within the list (not the work's).
QString rowIdOf(const Json &item) { return QingdanResult::textOf(item, "id"); }

} // namespace

QingDetailNet::QingDetailNet(QString name, QString id, QWidget *parent)
    : QingNetListScreen(Options{-101, QStringLiteral("QingDetailNet"), true, kPageName, false}, parent),
      _name(std::move(name)), _id(std::move(id))
{
    start();
    ListDetailVisit::begin(this);
    // Once this list shows, the context that led the viewer back here has served.
    QPointer<QingDetailNet> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->isVisible())
            return;
        self->_datas.changeQindanName(QString());
        self->_datas.changeQindanid(QString());
    });
}

QString QingDetailNet::_headerTitleDetailNet(const QString &customerName, const QString &listName)
{
    QStringList parts;
    const QString customer = customerName.trimmed();
    // Parts are joined by spaces: a counted customer "A" and list "B" give "A B 清单(网络)", and a
    // blank list name is left out.
    if (CustomerContext::counts(customer))
        parts << customer;
    const QString list = listName.trimmed();
    if (!list.isEmpty())
        parts << list;
    parts << kTitleSuffix;
    return parts.join(u' ');
}

QString QingDetailNet::_cardTitle(const Json &item)
{
    // A product_name that is null or absent gives the fallback; any other value goes through
    // textOf.
    if (!item.is_object() || !item.contains("product_name") || item["product_name"].is_null())
        return kUnknownWork;
    return QingdanResult::textOf(item, "product_name");
}

std::optional<ImageSource> QingDetailNet::_buildWorkCover(const Json &item) const
{
    return QingNetCovers::coverOf(item, "cover");
}

QCoro::Task<> QingDetailNet::_getDataFirst()
{
    // The list id is captured by value into the request lambda.
    const QString listId = _id;
    return _loadServerItems(
        [listId](QingdanRequests &requests, QString phone) { return requests.qingdanzuopin(phone, listId); }, "data",
        "product_id");
}

QWidget *QingDetailNet::_workCard(const Json &item, QWidget *parent)
{
    if (!item.is_object())
        return nullptr;
    // Cards are keyed by row id because deleting sends the row id, not the work's.
    return _workCardFrame(item, rowIdOf(item), _sourceCoverWidget(_buildWorkCover(item)), _cardTitle(item), parent);
}

void QingDetailNet::_openCard(const Json &item) { _goDetail(item.value("product_id", Json()), _cardTitle(item)); }

void QingDetailNet::_goDetail(const Json &workId, const QString &title)
{
    // A null product_id opens the viewer with an empty id.
    const QString id = workId.is_null() ? QString() : jsonText(workId);
    TalkEvents::click(QStringLiteral("查看作品"), id, QStringLiteral("work"), Json::object(), kPageName,
                      TalkEvents::titleOf(Json(toStd(title))));
    _datas.changeQindanName(_name);
    _datas.changeQindanid(_id);
    ListDetailVisit::open(this, ScreenTargets::picLook(id, kDetailsFile));
}

QCoro::Task<> QingDetailNet::_deleteCollect(Json item)
{
    QPointer<QingDetailNet> self(this);
    QCoro::Task<QingdanResult> removing =
        _requests.deleteqingdanproduct(CustomerContext::viewedPhone(), rowIdOf(item));
    const QingdanResult reply = co_await std::move(removing);
    if (!self || !reply.ok())
        co_return;
    // Only a successful removal reloads the list from the server.
    QCoro::Task<> reloading = _getDataFirst();
    co_await std::move(reloading);
}
