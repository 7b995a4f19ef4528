#pragma once

#include "commons/net/download_progress.h"
#include "commons/storage/atomic_file_writer.h"

#include <QString>
#include <QThreadPool>
#include <memory>
#include <vector>
#include <qcoro/qcorotask.h>


// Moves the byte work of media downloads off the UI thread: threads of its own (one per
// transfer running at once, up to four) run the HTTP transfers, each with its own network
// connection, and write each body to its partial file; a pool of file threads creates the
// partial file beforehand (so a file system busy with flushes never holds a transfer slot) and
// flushes a finished file and renames it onto its final name. Callers stay on the
// UI thread: they await the results there and get the receive progress there, coalesced to the
// latest figures, always before the result. Stopped when the application object goes away (or
// with the owner), so nothing of it outlives the application.
class MediaTransferWorker final
{
public:
    struct Request
    {
        QString url;
        QString partial; // the file the body is written to, made by prepare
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
    // A partial file made new for one transfer: its open descriptor, or why it could not be made.
    struct Prepared
    {
        Result result;
        int fd = -1;
    };
    struct Publish
    {
        FileResult outcome = FileResult::success();
        bool flushed = false; // false: the flush failed (outcome names why); else the rename's outcome
    };

    MediaTransferWorker();
    ~MediaTransferWorker();

    // Makes the folder of partial when missing and creates partial new (never through a link: a
    // file of that name must be gone), off the calling thread.
    QCoro::Task<Prepared> prepare(QString partial);
    // GETs request.url into the partial file that prepare opened as fd, which it takes over and
    // closes. onProgress is called on the calling (UI) thread and must stay valid until the task
    // ends.
    QCoro::Task<Result> transfer(Request request, int fd, const DownloadProgress *onProgress);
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
    // Creating, flushing and renaming files wait on the disk: on threads of their own, so they
    // never hold up the shared pool's computing work; and creating apart from flushing, so a
    // new download never queues behind the flushes of finished ones.
    std::unique_ptr<QThreadPool> _creating;
    std::unique_ptr<QThreadPool> _publishing;
    bool _stopped = false;
};
