#pragma once

#include "commons/async_completer.h"

#include <QString>
#include <cstddef>
#include <deque>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

// Keeps a stage's transfer slots busy. A download's body arrives long before the file is done:
// the colour step, the flush to disk and the rename follow, and on a slow disk they take longer
// than the transfer. A stage hands its started downloads to the trail, goes on to its next
// requests as soon as their bodies are in, and the trail lets the rest finish behind it. Within
// one work a stage may even ask for its next group while the current one transfers (admitAhead),
// and it may queue the next work while this one's last transfers run (endLap). The requests still
// leave in the stage's order, and each file keeps its own events and log lines. Before it ends, a
// stage drains its trail, so its end line and the failure file come after its last download.
class DownloadTrail final
{
public:
    // One started download: its result, and the signal that its body is in (also given when
    // the download ends without one).
    struct Started
    {
        QCoro::Task<QString> result;
        std::shared_ptr<AsyncCompleter<bool>> bodyIn;
    };

    // At most this many downloads of one stage finish behind it; the stage waits for the
    // oldest beyond that, so a disk that cannot keep up slows the stage down. Deep enough that
    // the odd image whose colour conversion takes a hundred times its transfer does not stall
    // the stage: the transfers run on while the conversions catch up.
    static constexpr std::size_t kDefaultDepth = 64;

    explicit DownloadTrail(std::size_t depth = kDefaultDepth);

    // Waits until every download of the group (and of every group admitted ahead before it)
    // has its body in (or has ended), then keeps the downloads to finish.
    QCoro::Task<> admit(std::vector<Started> group);
    // Keeps the group's downloads to finish without waiting for their bodies, so a stage can ask
    // for the next group of the same work while these transfers run; bodiesIn (or the next
    // admit) waits for them. The requests still leave in the stage's order.
    QCoro::Task<> admitAhead(std::vector<Started> group);
    // Waits until every download admitted ahead has its body in (or has ended).
    QCoro::Task<> bodiesIn();
    // Ends a lap (a stage's work): waits until the bodies of the lap before it are in, and
    // keeps this lap's for the next call. A stage that ends each work with it runs one work
    // ahead of its transfers, so its next requests already wait for a slot while the last
    // bodies of a work come in, and the slots never run dry at a work's end.
    QCoro::Task<> endLap();
    // Waits for every download kept.
    QCoro::Task<> drain();
    // Downloads kept that have not ended yet.
    std::size_t unfinished() const;

private:
    void dropFinished();

    std::deque<QCoro::Task<QString>> _finishing;
    // Body signals of downloads admitted ahead and not waited for yet: of the lap under way,
    // and of the lap before it.
    std::vector<std::shared_ptr<AsyncCompleter<bool>>> _bodiesAhead;
    std::vector<std::shared_ptr<AsyncCompleter<bool>>> _previousLap;
    std::size_t _depth;
};
