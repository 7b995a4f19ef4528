#pragma once

#include "commons/json_util.h"
#include "features/lists/customer_list_fetch_exception.h"
#include "features/lists/customer_list_page.h"
#include "features/lists/qingdan_requests.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

class QWidget;

// Loads every customer of the shop that matches a keyword, chunk after chunk of 50, and keeps
// those with a name. The chunks go strictly one after the other, at most 200 of them; nothing is
// cached. A failed chunk ends the load with the text to show and drops what was collected.
class CustomerListSource final
{
public:
    static constexpr int kChunkSize = QingdanRequests::kCustomerPageSize;
    static constexpr int kMaxChunks = 200;
    static inline const QString kTransportFailure = QStringLiteral("客户列表加载失败");

    struct Result
    {
        QList<Json> rows;
        std::optional<CustomerListFetchException> error;
        // The caller stopped wanting the load before it ended: no rows and no error.
        bool abandoned = false;
    };
    using Chunk = std::variant<CustomerListPage, CustomerListFetchException>;

    // The requests' toasts show over context (the customer list turns them off).
    explicit CustomerListSource(QWidget *context = nullptr);

    // keyword: the trimmed search text, "" for all. keepGoing, when given, is asked before each
    // further chunk; once it says no the load stops and is abandoned. The object must outlive
    // the returned task.
    QCoro::Task<Result> loadNamedMembers(QString keyword, std::function<bool()> keepGoing = {});

    // Whether the row's `name`, as text and trimmed, is not empty.
    static bool hasDisplayName(const Json &row);

private:
    QCoro::Task<Chunk> _fetchChunk(QString keyword, int page);

    QingdanRequests _requests;
};
