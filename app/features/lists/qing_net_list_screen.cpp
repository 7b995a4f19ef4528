/*
 * Loads one array of a server reply into the list screen for the viewed customer. It first
 * refreshes the local works index, so that each item can carry its downloaded work's cover. A
 * QPointer is checked after each await, because the screen may be destroyed while the index or the
 * request is pending.
 */
#include "features/lists/qing_net_list_screen.h"

#include "provider/customer_context.h"
#include "features/lists/qing_net_covers.h"
#include "features/lists/qingdan_result.h"

#include <QPointer>

QingNetListScreen::QingNetListScreen(Options options, QWidget *parent)
    : QingListScreen(std::move(options), parent), _requests(this), _customerName(CustomerContext::viewedName())
{
}

QCoro::Task<> QingNetListScreen::_loadServerItems(Ask ask, const char *arrayKey, const char *workIdKey)
{
    QPointer<QingNetListScreen> self(this);
    const QString phone = CustomerContext::viewedPhone();
    // Without a phone, only the shown name is refreshed; the items stay as they are and the load
    // is still finished.
    if (phone.isEmpty()) {
        _customerName = CustomerContext::viewedName();
        _rebuild();
        _finishLoad();
        co_return;
    }
    // Every load sees the works held now; the index is decoded again only when its files changed.
    QCoro::Task<LocalWorkIndex> indexing = loadLocalWorkIndex(shopDir());
    LocalWorkIndex index = co_await std::move(indexing);
    if (!self)
        co_return;
    _index = std::move(index);
    QCoro::Task<QingdanResult> asking = ask(_requests, phone);
    const QingdanResult reply = co_await std::move(asking);
    if (!self)
        co_return;
    // When the reply is not ok, the iterator is end(), so one test below covers failure, a missing
    // key and a value that is no array.
    const auto array = reply.ok() ? reply.reply().find(arrayKey) : reply.reply().end();
    if (!reply.ok() || array == reply.reply().end() || !array->is_array()) {
        _finishLoad();
        co_return;
    }
    Json items = *array;
    QingNetCovers::attachLocalCovers(items, workIdKey, layout(), shopDir(), *_index);
    _customerName = CustomerContext::viewedName();
    _setItems(std::move(items));
    _rebuild();
    _finishLoad();
}
