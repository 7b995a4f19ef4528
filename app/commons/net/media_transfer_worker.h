#pragma once

#include "commons/net/download_progress.h"
#include "commons/storage/atomic_file_writer.h"

#include <QString>
#include <memory>
#include <vector>
#include <qcoro/qcorotask.h>


// Moves the byte work of media downloads off the UI thread: threads of its own (one per
// transfer running at once, up to four) run the HTTP transfers, each with its own network
// connection, and write each body to its partial file; the thread pool flushes a finished file
// and renames it onto its final name. Callers stay on the
// UI thread: they await the results there and get the receive progress there, coalesced to the
// latest figures, always before the result. Stopped when the application object goes away (or
// with the owner), so nothing of it outlives the application.
class MediaTransferWorker final
{
public:
    struct Request
    {
        QString url;
        QString partial; // the file the body is written to; its folder is made when missing
        int connectTimeoutMs = 0;
        int receiveTimeoutMs = 0;
    };
    enum class Stage { transfer, createFolder };
    struct Result
    {
        FileResult outcome = FileResult::success();
        // Which step failed: the folder of the partial file could not be made, or the transfer
        // itself (request, response, writing the body).
        Stage failedAt = Stage::transfer;
    };
    struct Publish
    {
        FileResult outcome = FileResult::success();
        bool flushed = false; // false: the flush failed (outcome names why); else the rename's outcome
    };

    MediaTransferWorker();
    ~MediaTransferWorker();

    // GETs request.url into request.partial (created new; a file of that name must be gone).
    // onProgress is called on the calling (UI) thread and must stay valid until the task ends.
    QCoro::Task<Result> transfer(Request request, const DownloadProgress *onProgress);
    // Flushes partial to disk and renames it onto target, off the calling thread.
    QCoro::Task<Publish> publish(QString partial, QString target);

    // Ends every transfer and stops the thread; later transfers fail at once.
    void shutdown();

    MediaTransferWorker(const MediaTransferWorker &) = delete;
    MediaTransferWorker &operator=(const MediaTransferWorker &) = delete;

    static constexpr int kMaxLanes = 4;

private:
    struct Lane;
    // The least busy lane, made when every lane is busy and there are fewer than kMaxLanes;
    // nullptr once stopped.
    Lane *_pickLane();

    std::vector<std::unique_ptr<Lane>> _lanes;
    bool _stopped = false;
};
