#include "sync/download_trail.h"

#include <algorithm>

DownloadTrail::DownloadTrail(std::size_t depth)
    : _depth(std::max<std::size_t>(depth, 1))
{
}

QCoro::Task<> DownloadTrail::admit(std::vector<Started> group)
{
    for (Started &started : group) {
        if (started.bodyIn)
            co_await started.bodyIn->wait();
    }
    for (Started &started : group)
        _finishing.push_back(std::move(started.result));
    dropFinished();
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
