/*
 * Keeps a bounded queue of download result tasks and two lists of body signals. admitAhead queues
 * a group's results and signals, and admit also waits for every queued body. endLap moves the
 * current lap's signals into the previous lap and waits only for those it leaves. Ready results
 * are trimmed from the queue's front, and while the queue is longer than the depth its oldest is
 * awaited.
 */
#include "sync/download_trail.h"

#include <algorithm>

DownloadTrail::DownloadTrail(std::size_t depth)
    : _depth(std::max<std::size_t>(depth, 1))
{
}

QCoro::Task<> DownloadTrail::admit(std::vector<Started> group)
{
    co_await admitAhead(std::move(group));
    co_await bodiesIn();
}

QCoro::Task<> DownloadTrail::bodiesIn()
{
    // The lap before, then the lap under way.
    co_await endLap();
    co_await endLap();
}

QCoro::Task<> DownloadTrail::endLap()
{
    // Waits for the old previous lap; the signals admitted since become the new previous lap, and
    // _bodiesAhead starts empty.
    const std::vector<std::shared_ptr<AsyncCompleter<bool>>> bodies =
        std::exchange(_previousLap, std::exchange(_bodiesAhead, {}));
    for (const auto &body : bodies)
        co_await body->wait();
}

QCoro::Task<> DownloadTrail::admitAhead(std::vector<Started> group)
{
    for (Started &started : group) {
        if (started.bodyIn)
            _bodiesAhead.push_back(started.bodyIn);
        _finishing.push_back(std::move(started.result));
    }
    dropFinished();
    // With depth 64, 66 kept and none ready, the two oldest are awaited in order, and dropFinished
    // after each may remove more.
    while (_finishing.size() > _depth) {
        QCoro::Task<QString> oldest = std::move(_finishing.front());
        _finishing.pop_front();
        co_await oldest;
        dropFinished();
    }
}

QCoro::Task<> DownloadTrail::drain()
{
    while (!_finishing.empty()) {
        QCoro::Task<QString> oldest = std::move(_finishing.front());
        _finishing.pop_front();
        co_await oldest;
    }
}

std::size_t DownloadTrail::unfinished() const
{
    return std::size_t(std::count_if(_finishing.begin(), _finishing.end(),
                                      [](const QCoro::Task<QString> &task) { return !task.isReady(); }));
}

void DownloadTrail::dropFinished()
{
    // Ended downloads leave from the front only, so the oldest unfinished stays first.
    while (!_finishing.empty() && _finishing.front().isReady())
        _finishing.pop_front();
}
