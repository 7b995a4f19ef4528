/*
 * Screen of one local list's works. Loading asks the shop's LocalListStore to show the list by id
 * and makes detail cards from it, each with a cover from "_thumb" or a resolved path. Opening a
 * work logs a click, saves the list's name and id in _datas and opens the photo viewer on the
 * details file. A detail screen that is visible on the next event-loop turn clears them again.
 * Deleting removes the work from the list in the store.
 */
#include "features/lists/qing_detail.h"

#include "provider/common_datas.h"
#include "features/works/artwork_cover_helpers.h"
#include "features/compare/artwork_compare_item.h"
#include "features/compare/artwork_compare_list_mixin.h"
#include "features/lists/local_list_store.h"
#include "features/lists/list_detail_visit.h"
#include "features/lists/qing_list_data.h"
#include "commons/ui/screen_targets.h"
#include "features/talk/talk_events.h"

#include <QPointer>
#include <QTimer>

namespace {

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
    ListDetailVisit::begin(this);
    // Once this list shows, the context that led the viewer back here has served.
    QPointer<QingDetail> self(this);
    // Deferred a turn so the screen is shown first; a screen that is gone or hidden by then leaves
    // the saved name and id in place.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->isVisible())
            return;
        self->_datas.changeQindanName(QString());
        self->_datas.changeQindanid(QString());
    });
}

QCoro::Task<> QingDetail::_getDataFirst()
{
    return _loadItems(LocalListStore(shopDir()).showList(_id),
                      [](LocalListResult &read, const QingWorksIndex &index, const QString &variant) {
                          return QingListData::detailCards(read.details, index, variant);
                      });
}

std::optional<QString> QingDetail::_buildWorkCover(const Json &item) const
{
    const QString thumb = jsonString(item, "_thumb");
    if (!thumb.isEmpty())
        return thumb;
    // Unlike a list cover, a work's cover is resolved even when its url is empty, and the item's
    // own id names the work.
    return resolveWorkThumbPath(jsonString(item, "url"), jsonString(item, "urlYuan"), shopDir(), idOf(item));
}

std::optional<ImageSource> QingDetail::_compareCover(const Json &item) const
{
    const std::optional<QString> file = _buildWorkCover(item);
    // The compare view gets the same cover, as a file source.
    return file ? std::optional(ImageSource::file(*file)) : std::nullopt;
}

QWidget *QingDetail::_workCard(const Json &item, QWidget *parent)
{
    if (!item.is_object())
        return nullptr;
    return _workCardFrame(item, idOf(item), _coverWidget(_buildWorkCover(item)), jsonString(item, "title"), parent);
}

// A missing id or title gives Json null; an id that idText cannot read becomes an empty string.
void QingDetail::_openCard(const Json &item) { _goDetail(item.value("id", Json()), item.value("title", Json())); }

void QingDetail::_goDetail(const Json &workId, const Json &title)
{
    const QString id = LocalListStore::idText(workId).value_or(QString());
    TalkEvents::click(QStringLiteral("查看作品"), id, QStringLiteral("work"), Json::object(), kPageName,
                      TalkEvents::titleOf(title));
    // Saved before the viewer opens, so the way back can lead to this list again.
    _datas.changeQindanName(_name);
    _datas.changeQindanid(_id);
    ListDetailVisit::open(this, ScreenTargets::picLook(id, kDetailsFile));
}

QCoro::Task<> QingDetail::_deleteCollect(Json item)
{
    return _changeAndReload(LocalListStore(shopDir()).removeWork(_id, idOf(item)));
}
