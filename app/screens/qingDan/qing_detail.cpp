/*
 * Shows the works of one local list, identified by _id and titled _name, as cards read from the
 * shop directory. Loading reads the list through LocalListStore and builds cards for the layout's
 * cover variant, then sets the items; a failure shows the store's message instead. Tapping a card
 * toggles it in compare mode, or else stores the list name and id in common data and replaces the
 * route with the picture viewer. A zero-delay check after construction clears those stored values
 * when the list is visible. Every coroutine holds a QPointer and stops after an await if the
 * screen is gone.
 */
#include "screens/qingDan/qing_detail.h"

#include "provider/common_datas.h"
#include "screens/artWork/artwork_cover_helpers.h"
#include "screens/artWork/compare/artwork_compare_item.h"
#include "screens/artWork/compare/artwork_compare_list_mixin.h"
#include "screens/qingDan/local_list_store.h"
#include "screens/qingDan/qing_list_data.h"
#include "screens/screen_targets.h"
#include "talk/talk_events.h"

#include <QPointer>
#include <QTimer>

namespace {

// Returns the id as text, or an empty string when the item is not an object, has no id, or its id
// cannot be turned into text.
QString idOf(const Json &item)
{
    if (!item.is_object() || !item.contains("id"))
        return {};
    return LocalListStore::idText(item["id"]).value_or(QString());
}

} // namespace

QingDetail::QingDetail(QString name, QString id, QWidget *parent)
    : QingListScreen(Options{-100, QStringLiteral("QingDetail"), true, kPageName, false}, parent),
      _name(std::move(name)), _id(std::move(id))
{
    start();
    // Once this list shows, the context that led the viewer back here has served.
    QPointer<QingDetail> self(this);
    // Runs after the current event-loop turn; if the screen is gone or hidden by then, the stored
    // name and id stay in place.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->isVisible())
            return;
        self->_datas.changeQindanName(QString());
        self->_datas.changeQindanid(QString());
    });
}

QCoro::Task<> QingDetail::_getDataFirst()
{
    QPointer<QingDetail> self(this);
    // The directory and cover variant are read before the first await.
    const QString dir = shopDir();
    // The key is derived from the layout's cover width and height and picks which image field the
    // cards use.
    const QString variant = ArtWorkLayoutSettings::imageFieldKey(layout().coverW, layout().coverH);
    QCoro::Task<LocalListResult> reading = LocalListStore(dir).showList(_id);
    const LocalListResult list = co_await std::move(reading);
    if (!self)
        co_return;
    // On failure the load still finishes, so the loading state ends, but no items are set.
    if (!list.ok()) {
        _showMessage(list.userMessage());
        _finishLoad();
        co_return;
    }
    QCoro::Task<Json> building = QingListData::loadDetailCards(list.details, dir, variant);
    Json cards = co_await std::move(building);
    if (!self)
        co_return;
    _setItems(std::move(cards));
    _finishLoad();
}

std::optional<QString> QingDetail::_buildWorkCover(const Json &item) const
{
    const QString thumb = jsonString(item, "_thumb");
    // A prepared thumbnail wins; otherwise the cover is resolved from url, urlYuan, the shop
    // directory and the item's id.
    if (!thumb.isEmpty())
        return thumb;
    return resolveWorkThumbPath(jsonString(item, "url"), jsonString(item, "urlYuan"), shopDir(), idOf(item));
}

QWidget *QingDetail::_workCard(const Json &item, QWidget *parent)
{
    if (!item.is_object())
        return nullptr;
    // Both callbacks hold a QPointer and their own item, so tapping a card after the screen is
    // gone does nothing.
    QPointer<QingDetail> self(this);
    return _workCardFrame(
        item, idOf(item), _coverWidget(_buildWorkCover(item)), jsonString(item, "title"),
        [self, item] {
            if (self) {
                // The removal task is started and not awaited.
                auto removing = self->_deleteCollect(item);
                Q_UNUSED(removing)
            }
        },
        [self, item] {
            if (self)
                self->_onWorkCardTap(item);
        },
        parent);
}

void QingDetail::_onWorkCardTap(const Json &item)
{
    if (compare()->compareMode()) {
        compare()->toggleCompareItem(item);
        return;
    }
    // A missing id or title is passed on as a null JSON value.
    _goDetail(item.value("id", Json()), item.value("title", Json()));
}

void QingDetail::_goDetail(const Json &workId, const Json &title)
{
    // An id that cannot be turned into text goes on as an empty string.
    const QString id = LocalListStore::idText(workId).value_or(QString());
    TalkEvents::click(QStringLiteral("查看作品"), id, QStringLiteral("work"), Json::object(), kPageName,
                      TalkEvents::titleOf(title));
    // The constructor clears these again once the list shows.
    _datas.changeQindanName(_name);
    _datas.changeQindanid(_id);
    const RouteTarget target = ScreenTargets::picLook(id, kDetailsFile);
    // The viewer replaces this screen's route rather than being pushed on top of it.
    ArtworkListKit::replaceRoute(this, target);
}

QCoro::Task<> QingDetail::_deleteCollect(Json item)
{
    QPointer<QingDetail> self(this);
    QCoro::Task<LocalListResult> removing = LocalListStore(shopDir()).removeWork(_id, idOf(item));
    const LocalListResult result = co_await std::move(removing);
    if (!self)
        co_return;
    // The message appears on any failure, yet the list still reloads for every status except
    // Damaged.
    if (!result.ok())
        _showMessage(result.userMessage());
    if (result.status != LocalListResult::Status::Damaged) {
        QCoro::Task<> reloading = _getDataFirst();
        co_await std::move(reloading);
    }
}
