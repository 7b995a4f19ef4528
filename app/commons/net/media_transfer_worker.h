#pragma once

#include "commons/net/download_progress.h"
#include "commons/storage/atomic_file_writer.h"

#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>
#include <qcoro/qcorotask.h>


class ConcurrencyGate;
struct MediaTransferJob;
struct MediaTransferLane;
struct MediaMadeFolders;

// Moves the byte work of media downloads off the UI thread: threads of its own (four, one per
// transfer slot) run the HTTP transfers, each with its own network connection, and write each
// body to its partial file; a pool of file threads creates the partial file beforehand (so a file
// system busy with flushes never holds a transfer slot) and flushes a finished file and renames
// it onto its final name. A transfer waits for its slot in the caller's gate, and a transfer
// thread that ends one starts the next waiter itself: a slot never sits idle until the UI thread
// has seen the end. Callers stay on the UI thread: they await the results there and get the
// receive progress there, coalesced to the latest figures, always before the result. Stopped when
// the application object goes away (or with the owner), so nothing of it outlives the application.
class MediaTransferWorker final
{
public:
    struct Request
    {
        QString url;
        QString partial; // the file the body is written to, made new by the transfer
        int connectTimeoutMs = 0;
        int receiveTimeoutMs = 0;
        // When set, the partial file's folder must resolve (links followed) inside this folder;
        // it is checked on a file thread before anything is made or removed there.
        QString confinedTo;
    };
    // The slot a transfer waits for: requestId and target name it in the gate's log lines. A
    // transfer whose stillWanted says no once its slot is free ends withdrawn without a request;
    // it is asked on the thread that frees the slot, so it must be safe on any thread.
    struct Admission
    {
        ConcurrencyGate *gate = nullptr;
        qint64 requestId = 0;
        QString target;
        std::function<bool()> stillWanted;
    };
    enum class Stage { transfer, outsideFolder, createFolder, removePartial, withdrawn };
    struct Result
    {
        FileResult outcome = FileResult::success();
        // Which step failed: the partial file's folder leads out of confinedTo, that folder could
        // not be made, a partial file left from before could not be removed, the caller gave the
        // transfer up before its slot was free, or the transfer itself (request, response,
        // writing the body).
        Stage failedAt = Stage::transfer;
    };
    struct Publish
    {
        FileResult outcome = FileResult::success();
        bool flushed = false; // false: the flush failed (outcome names why); else the rename's outcome
    };

    MediaTransferWorker();
    ~MediaTransferWorker();

    // GETs request.url into request.partial once admission's gate gives it a slot (at once
    // without a gate). While the request waits, a file thread checks the partial file's folder
    // against request.confinedTo, makes it when missing and makes the file new (never through a
    // link), in place of a partial file left from before; the task ends only once that step has.
    // None of it touches the disk on the calling thread, which a busy disk would hold. onProgress
    // is called on the calling (UI) thread and must stay valid until the task ends.
    QCoro::Task<Result> transfer(Request request, const DownloadProgress *onProgress, Admission admission);
    // Flushes partial to disk and renames it onto target, off the calling thread.
    QCoro::Task<Publish> publish(QString partial, QString target);

    // Ends every transfer and stops the threads; later transfers fail at once.
    void shutdown();

    MediaTransferWorker(const MediaTransferWorker &) = delete;
    MediaTransferWorker &operator=(const MediaTransferWorker &) = delete;

    static constexpr int kMaxLanes = 4;

private:
    using Job = std::shared_ptr<MediaTransferJob>;
    class JobAwaiter;

    // Made on the first transfer, on the UI thread, and kept until the worker stops: any thread
    // that gives a slot may pick among them.
    void _makeLanes();
    // On the thread that gives job its slot (the slot is taken). False when the job ended at once
    // and the slot passes on.
    bool _grant(const Job &job);
    // On a file thread, once the job's partial file is made (fd) or could not be (failure).
    void _prepared(const Job &job, int fd, const Result &failure);
    void _withdraw(const Job &job);
    // Starts the transfer on the lane of this thread when it is one of this worker's, else on the
    // least busy lane; false when the worker stopped (the job ended failed).
    bool _launch(const Job &job, int fd);

    std::vector<std::unique_ptr<MediaTransferLane>> _lanes;
    // Creating, flushing and renaming files wait on the disk: on threads of their own, so they
    // never hold up the shared pool's computing work; and creating apart from flushing, so a
    // new download never queues behind the flushes of finished ones.
    std::unique_ptr<QThreadPool> _creating;
    std::unique_ptr<QThreadPool> _publishing;
    std::shared_ptr<MediaMadeFolders> _madeFolders;
    std::atomic<bool> _stopped{false};
};
