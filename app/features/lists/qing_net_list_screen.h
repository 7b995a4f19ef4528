#pragma once

#include "features/works/artwork_cover_helpers.h"
#include "features/lists/qing_list_screen.h"
#include "features/lists/qingdan_requests.h"

#include <functional>
#include <optional>

// What the two server list screens share over the list frame: the viewed customer whose lists
// they show, their own requests (toasts over the screen) and the load of one array of the
// server's reply, each item given the local cover of its work when the shop has downloaded it.
class QingNetListScreen : public QingListScreen
{
    Q_OBJECT
public:
    // The viewed customer's name as the screen shows it ("" for none).
    const QString &customerName() const { return _customerName; }

protected:
    QingNetListScreen(Options options, QWidget *parent);

    using Ask = std::function<QCoro::Task<QingdanResult>(QingdanRequests &, QString phone)>;
    // Without a viewed customer nothing is asked and the grid keeps what it shows. Otherwise the
    // reply's array under arrayKey becomes the items; a failed or refused request (the client has
    // shown its toast) or a reply without that array keeps them.
    QCoro::Task<> _loadServerItems(Ask ask, const char *arrayKey, const char *workIdKey);

    QingdanRequests _requests;

private:
    QString _customerName;
    std::optional<LocalWorkIndex> _index;
};
