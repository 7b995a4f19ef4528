/*
 * Screen of the shop's local selection lists, built on QingListScreen. Loading reads the lists
 * from the shop directory's LocalListStore and turns them into items with QingListData. Each item
 * becomes a card whose cover is its "_thumb" or a path resolved from its url. Opening a card sets
 * a flag in _datas and replaces the route with the list's details. Sharing settles the name, asks
 * the server for a QR image, marks the matching item to show it and stores the server's id with
 * the list; deleting goes through the store.
 */
#include "features/lists/qing_dan.h"

#include "features/lists/list_detail_visit.h"
#include "commons/storage/app_logger.h"
#include "provider/common_datas.h"
#include "features/works/artwork_cover_helpers.h"
#include "features/lists/local_list_store.h"
#include "features/lists/qing_list_data.h"
#include "features/lists/qingdan_requests.h"
#include "commons/ui/screen_targets.h"

#include <QPointer>
#include <QTimer>

namespace {

const QString kTag = QStringLiteral("qingdan");

// Empty for a non-object item, for one without "id", and when idText yields nothing for that id.
QString idOf(const Json &item)
{
    if (!item.is_object() || !item.contains("id"))
        return {};
    return LocalListStore::idText(item["id"]).value_or(QString());
}

// Joins the details' ids with commas, skipping any entry idText rejects; an item without a details
// array gives an empty string.
QString workidsOf(const Json &item)
{
    QStringList ids;
    if (item.is_object() && item.contains("details") && item["details"].is_array()) {
        for (const Json &entry : item["details"]) {
            if (const std::optional<QString> id = LocalListStore::idText(entry))
                ids << *id;
        }
    }
    return ids.join(u',');
}

} // namespace

QingDan::QingDan(QWidget *parent) : QingListScreen(Options{-100, QStringLiteral("QingDan"), false, {}, true}, parent)
{
    start();
    ListDetailVisit::beginLists(this);
}

QCoro::Task<> QingDan::_getDataFirst()
{
    return _loadItems(LocalListStore(shopDir()).loadLists(),
                      [](LocalListResult &read, const QingWorksIndex &index, const QString &variant) {
                          return QingListData::listItems(std::move(read.lists), index, variant);
                      });
}

std::optional<QString> QingDan::_buildCollectionCover(const Json &item) const
{
    // A thumb already found by the load wins; otherwise the cover is resolved from url, urlYuan
    // and zuopinId, and no url means no cover.
    const QString thumb = jsonString(item, "_thumb");
    if (!thumb.isEmpty())
        return thumb;
    const QString url = jsonString(item, "url");
    if (url.isEmpty())
        return std::nullopt;
    // A cover downloaded since the load shows from the next rebuild on.
    return resolveWorkThumbPath(url, jsonString(item, "urlYuan"), shopDir(), jsonString(item, "zuopinId"));
}

QWidget *QingDan::_collectionCard(const Json &item, QWidget *parent)
{
    if (!item.is_object())
        return nullptr;
    return _listCard(item, idOf(item), _coverWidget(_buildCollectionCover(item)), QingListData::countedTitle(item), parent);
}

QString QingDan::_itemId(const Json &item) const { return idOf(item); }

void QingDan::_goDetail(const Json &item)
{
    _datas.changeIsQinDetail(true);
    const RouteTarget target = ScreenTargets::qingDetail(QingListData::shownName(item), idOf(item));
    ArtworkListKit::replaceRoute(this, target);
}

QCoro::Task<> QingDan::_askCode(Json item)
{
    QPointer<QingDan> self(this);
    // The shop directory and list id are taken before the first await, so the store write below
    // can use them even if the screen is gone by then.
    const QString dir = shopDir();
    const QString listId = idOf(item);
    QCoro::Task<std::optional<QString>> naming = _nameToShare(item);
    const std::optional<QString> name = co_await std::move(naming);
    // A deleted screen, or a name that could not be had, ends the share before any request.
    if (!self || !name)
        co_return;
    // collectId defaults to an empty string when the item has none.
    QCoro::Task<ShareReply> asking = _requestShare(jsonText(item.value("collectId", Json(""))), *name, workidsOf(item));
    const ShareReply reply = co_await std::move(asking);
    if (!reply.ok)
        co_return; // the client has shown its toast; nothing changes
    // A successful reply without a share id is only logged; the item still shows the QR, and the
    // store call below still runs with that id.
    if (!LocalListStore::isShareId(reply.id))
        AppLogger::warn(kTag, "share_reply_without_id list=" + listId);
    if (self) {
        // Only the first item with the same id is changed; null entries are skipped.
        for (Json &entry : _items) {
            if (entry.is_null() || idOf(entry) != listId)
                continue;
            if (LocalListStore::isShareId(reply.id))
                entry["collectId"] = reply.id;
            entry["isShow"] = true;
            entry["codeImg"] = toStd(reply.imgUrl);
            break;
        }
        _syncGrid(true);
    }
    // Stored also when the screen has gone meanwhile: the next share must name the same list.
    QCoro::Task<LocalListResult> storing = LocalListStore(dir).storeShareId(listId, reply.id);
    const LocalListResult saved = co_await std::move(storing);
    // A failed write shows the store's message only while the screen exists.
    if (self && !saved.ok())
        _showMessage(saved.userMessage());
}

QCoro::Task<std::optional<QString>> QingDan::_nameToShare(Json item)
{
    // When the item holds the name whole, no file read is needed.
    if (QingListData::holdsNameWhole(item))
        co_return jsonString(item, "name");
    QPointer<QingDan> self(this);
    // The card holds a long name cut; the server gets the name as stored.
    QCoro::Task<LocalListResult> finding = LocalListStore(shopDir()).findList(idOf(item));
    const LocalListResult stored = co_await std::move(finding);
    if (!self)
        co_return std::nullopt;
    if (!stored.ok()) {
        _showMessage(stored.userMessage());
        co_return std::nullopt;
    }
    // Falls back to the item's own name when the store's list is not an object.
    co_return jsonString(stored.list.is_object() ? stored.list : item, "name");
}

QCoro::Task<> QingDan::_deleteCollect(Json item)
{
    return _changeAndReload(LocalListStore(shopDir()).deleteList(idOf(item)));
}

QCoro::Task<QingDan::ShareReply> QingDan::_requestShare(QString collectId, QString title, QString workids)
{
    QingdanRequests requests(this);
    QCoro::Task<QingdanResult> posting = requests.indexDetailedBase(collectId, title, workids);
    const QingdanResult result = co_await std::move(posting);
    // Any non-ok result returns the default ShareReply, with ok false, so _askCode stops.
    if (!result.ok())
        co_return ShareReply{}; // failed or refused: the client has shown its toast
    const Json &reply = result.reply();
    // id stays Json null when the reply object has no "id"; img_url is read as text.
    co_return ShareReply{true, reply.is_object() && reply.contains("id") ? reply["id"] : Json(), result.text("img_url")};
}
