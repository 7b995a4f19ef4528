/*
 * Loads a keyword's customers by asking QingdanRequests for pages 1, 2, 3 and so on, awaiting each
 * before the next, then keeps only the rows that have a display name. _fetchChunk turns each
 * reply's outcome into either a CustomerListPage or the text to show, and loadNamedMembers stops
 * at the first failure, a short chunk, the server's total or the chunk limit.
 */
#include "features/lists/customer_list_source.h"

#include "features/lists/qingdan_result.h"

CustomerListSource::CustomerListSource(QWidget *context) : _requests(context) {}

QCoro::Task<CustomerListSource::Result> CustomerListSource::loadNamedMembers(QString keyword,
                                                                            std::function<bool()> keepGoing)
{
    QList<Json> collected;
    for (int page = 1; page <= kMaxChunks; ++page) {
        // This is asked before every chunk, the first one included, so a load that is superseded
        // before it starts sends no request at all; whatever was collected is dropped.
        if (keepGoing && !keepGoing())
            co_return Result{{}, std::nullopt, true};
        QCoro::Task<Chunk> fetching = _fetchChunk(keyword, page);
        Chunk chunk = co_await std::move(fetching);
        if (auto *failed = std::get_if<CustomerListFetchException>(&chunk))
            co_return Result{{}, *failed, false};
        const CustomerListPage &rows = std::get<CustomerListPage>(chunk);
        collected.append(rows.members);
        // A chunk with fewer than kChunkSize rows counts as the last one, so no empty request
        // follows it.
        if (rows.members.size() < kChunkSize)
            break;
        // The server's count covers nameless rows too, so it is held against every row taken.
        if (rows.total > 0 && collected.size() >= rows.total)
            break;
    }
    Result result;
    for (const Json &row : std::as_const(collected)) {
        if (hasDisplayName(row))
            result.rows.append(row);
    }
    co_return result;
}

QCoro::Task<CustomerListSource::Chunk> CustomerListSource::_fetchChunk(QString keyword, int page)
{
    QCoro::Task<QingdanResult> asking = _requests.customerlist(keyword, page);
    const QingdanResult reply = co_await std::move(asking);
    // Transport failures all share the fixed kTransportFailure text; a refusal or an ended session
    // passes on the reply's own text.
    switch (reply.outcome()) {
    case QingdanResult::Outcome::ok:
        break;
    case QingdanResult::Outcome::failed:
    case QingdanResult::Outcome::notSent:
        co_return CustomerListFetchException{kTransportFailure};
    case QingdanResult::Outcome::sessionEnded:
    case QingdanResult::Outcome::refused:
        co_return CustomerListFetchException{reply.refusalText()};
    }
    CustomerListPage chunk;
    // Entries that are no objects are dropped; a `members` that is no array is an empty chunk.
    chunk.members = reply.entries("members").value_or(QList<Json>());
    chunk.total = reply.integer("total");
    co_return chunk;
}

bool CustomerListSource::hasDisplayName(const Json &row)
{
    return !QingdanResult::textOf(row, "name").trimmed().isEmpty();
}
