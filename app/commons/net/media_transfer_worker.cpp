#include "commons/net/media_transfer_worker.h"

#include "commons/net/ui_relay.h"
#include "commons/storage/posix_io.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <coroutine>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// One transfer as both threads see it. The request and the progress target are set on the UI
// thread before the job is handed over; the worker writes the result before it posts the
// completion, which the UI thread reads after it.
struct TransferJob
{
    MediaTransferWorker::Request request;
    const DownloadProgress *onProgress = nullptr; // UI thread only
    std::coroutine_handle<> waiter;
    MediaTransferWorker::Result result;

    // The latest receive figures; at most one relay of them waits on the UI thread at a time.
    QMutex progressMutex;
    qint64 received = 0;
    qint64 total = -1;
    bool progressPosted = false;
};

void relayProgress(const std::shared_ptr<TransferJob> &job, qint64 received, qint64 total)
{
    {
        const QMutexLocker lock(&job->progressMutex);
        job->received = received;
        job->total = total;
        if (job->progressPosted)
            return;
        job->progressPosted = true;
    }
    UiRelay::postUrgent([job] {
        qint64 received = 0;
        qint64 total = -1;
        {
            const QMutexLocker lock(&job->progressMutex);
            received = job->received;
            total = job->total;
            job->progressPosted = false;
        }
        (*job->onProgress)(received, total);
    });
}

// Posted after every progress relay of the job, so the caller sees its last figures first.
// Both go to the UI thread ahead of its ordinary queued work: a transfer's end frees its slot
// only once the UI thread has seen it, and progress takes the same lane to stay before it.
void finishJob(const std::shared_ptr<TransferJob> &job, MediaTransferWorker::Result result)
{
    job->result = std::move(result);
    UiRelay::postUrgent([job] {
        if (std::coroutine_handle<> waiter = std::exchange(job->waiter, {}))
            waiter.resume();
    });
}

int writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= n;
    }
    return 0;
}

// A transfer's state on the worker thread; held by the handlers of its reply, so it goes with
// the reply.
struct TransferState
{
    std::shared_ptr<TransferJob> job;
    int fd = -1;
    qint64 written = 0;
    bool connectTimedOut = false;
    std::optional<FileResult> writeFailure;

    ~TransferState()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

MediaTransferWorker::Result evaluate(QNetworkReply *reply, const TransferState &state, int connectTimeoutMs)
{
    using Result = MediaTransferWorker::Result;
    if (state.writeFailure)
        return Result{*state.writeFailure};
    if (state.connectTimedOut)
        return Result{FileResult::failure(QStringLiteral("connect timed out after %1 ms").arg(connectTimeoutMs), -1)};
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    if (status < 200 || status > 299) {
        QString reason = QStringLiteral("bad response status=%1").arg(status);
        if (reply->error() != QNetworkReply::NoError)
            reason += QStringLiteral(" ") + reply->errorString();
        return Result{FileResult::failure(reason, -1)};
    }
    if (reply->error() != QNetworkReply::NoError)
        return Result{FileResult::failure(reply->errorString(), -1)};
    // No media file is empty; an empty body must not replace a good file.
    if (state.written == 0)
        return Result{FileResult::failure(QStringLiteral("empty body"), -1)};
    // A body cut short must never replace a good file.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && !reply->hasRawHeader("Content-Encoding") && announced.toLongLong() != state.written) {
        return Result{FileResult::failure(QStringLiteral("incomplete body received=%1 expected=%2")
                                              .arg(QString::number(state.written), QString::number(announced.toLongLong())),
                                          -1)};
    }
    return Result{};
}

// On the lane's thread: starts the request that writes into the prepared file.
void startTransfer(QNetworkAccessManager *network, const std::shared_ptr<TransferJob> &job, int fd)
{
    using Result = MediaTransferWorker::Result;
    const MediaTransferWorker::Request &request = job->request;

    auto state = std::make_shared<TransferState>();
    state->job = job;
    state->fd = fd;

    QNetworkRequest httpRequest{QUrl(request.url)};
    httpRequest.setTransferTimeout(request.receiveTimeoutMs);
    QNetworkReply *reply = network->get(httpRequest);

    // The connect limit covers opening the connection and sending the request; from then on,
    // waiting for the response head included, only the receive limit (the request's transfer
    // timeout: no byte for that long) applies, so a server slow to start answering is not cut
    // off after the short connect limit.
    auto *connectTimer = new QTimer(reply);
    connectTimer->setSingleShot(true);
    QObject::connect(connectTimer, &QTimer::timeout, reply, [state, reply] {
        state->connectTimedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::requestSent, connectTimer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, connectTimer, &QTimer::stop);
    connectTimer->start(request.connectTimeoutMs);

    const auto drain = [state, reply] {
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty() || state->writeFailure)
            return;
        if (const int code = writeAll(state->fd, chunk.constData(), chunk.size())) {
            state->writeFailure = FileResult::failure(systemError(code), code);
            reply->abort();
            return;
        }
        state->written += chunk.size();
    };
    QObject::connect(reply, &QIODevice::readyRead, reply, drain);
    if (job->onProgress) {
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [job](qint64 received, qint64 total) { relayProgress(job, received, total); });
    }
    QObject::connect(reply, &QNetworkReply::finished, reply, [state, reply, drain, connectTimer] {
        drain();
        connectTimer->stop();
        ::close(std::exchange(state->fd, -1));
        const Result result = evaluate(reply, *state, state->job->request.connectTimeoutMs);
        reply->deleteLater();
        finishJob(state->job, result);
    });
}

// Runs work on a pool thread and resumes the awaiting coroutine on the UI thread. A sync makes
// and publishes thousands of files: a future with its watcher for each costs the UI thread more
// than the plain post that resumes the caller here.
template<typename T>
class PoolCall
{
public:
    PoolCall(QThreadPool *pool, std::function<T()> work) : _pool(pool), _work(std::move(work)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        _pool->start([result = &_result, work = std::move(_work), waiter] {
            *result = work();
            UiRelay::postUrgent([waiter] { waiter.resume(); });
        });
    }
    T await_resume() { return std::move(*_result); }

private:
    QThreadPool *_pool;
    std::function<T()> _work;
    // Written by the pool thread before the post that resumes the caller, read after it.
    std::optional<T> _result;
};

class TransferAwaiter
{
public:
    TransferAwaiter(std::shared_ptr<TransferJob> job, QObject *context, QNetworkAccessManager *const *network, int fd)
        : _job(std::move(job)), _context(context), _network(network), _fd(fd)
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        _job->waiter = waiter;
        // The connection pointer is read on the lane's thread, after the post that made it.
        QMetaObject::invokeMethod(
            _context, [job = _job, network = _network, fd = _fd] { startTransfer(*network, job, fd); },
            Qt::QueuedConnection);
    }
    MediaTransferWorker::Result await_resume() { return _job->result; }

private:
    std::shared_ptr<TransferJob> _job;
    QObject *_context;
    QNetworkAccessManager *const *_network;
    int _fd;
};

// Counts a lane's running transfers for as long as it lives (UI thread only). Shares the
// counter, so a transfer that ends after its lane was stopped touches nothing freed.
class LaneUse
{
public:
    explicit LaneUse(std::shared_ptr<int> active) : _active(std::move(active)) { ++*_active; }
    ~LaneUse() { --*_active; }
    LaneUse(const LaneUse &) = delete;
    LaneUse &operator=(const LaneUse &) = delete;

private:
    std::shared_ptr<int> _active;
};

QList<MediaTransferWorker *> &liveWorkers()
{
    static QList<MediaTransferWorker *> workers;
    return workers;
}

// The thread must stop while the application object still stands.
void stopLiveWorkers()
{
    const QList<MediaTransferWorker *> workers = liveWorkers();
    for (MediaTransferWorker *worker : workers)
        worker->shutdown();
}

} // namespace

// One transfer thread with its own connection.
struct MediaTransferWorker::Lane
{
    QThread *thread = nullptr;
    QObject *context = nullptr;                 // lives on thread; parent of the connection
    QNetworkAccessManager *network = nullptr;   // made and used on thread only
    std::shared_ptr<int> active = std::make_shared<int>(0); // transfers running on it (UI thread only)

    explicit Lane(int index)
    {
        thread = new QThread();
        thread->setObjectName(QStringLiteral("kestrova.media_transfer_%1").arg(index));
        context = new QObject();
        context->moveToThread(thread);
        thread->start();
        // Made on the thread that uses it; every job is posted after this and so finds it.
        QMetaObject::invokeMethod(context, [this] { network = new QNetworkAccessManager(context); }, Qt::QueuedConnection);
    }

    // The transfers end and the connection is deleted on its own thread before the thread stops.
    ~Lane()
    {
        QObject *ending = std::exchange(context, nullptr);
        QMetaObject::invokeMethod(
            ending,
            [ending] {
                for (QNetworkReply *reply : ending->findChildren<QNetworkReply *>())
                    reply->abort();
                delete ending;
            },
            Qt::BlockingQueuedConnection);
        network = nullptr;
        thread->quit();
        thread->wait();
        delete thread;
    }
};

MediaTransferWorker::MediaTransferWorker()
    : _creating(std::make_unique<QThreadPool>())
    , _publishing(std::make_unique<QThreadPool>())
{
    _creating->setObjectName(QStringLiteral("kestrova.media_create"));
    _creating->setMaxThreadCount(kMaxLanes);
    _publishing->setObjectName(QStringLiteral("kestrova.media_publish"));
    _publishing->setMaxThreadCount(8);
}

MediaTransferWorker::~MediaTransferWorker()
{
    shutdown();
}

MediaTransferWorker::Lane *MediaTransferWorker::_pickLane()
{
    if (_stopped || !QCoreApplication::instance())
        return nullptr;
    Lane *best = nullptr;
    for (const auto &lane : _lanes) {
        if (!best || *lane->active < *best->active)
            best = lane.get();
    }
    if (best && (*best->active == 0 || int(_lanes.size()) >= kMaxLanes))
        return best;
    static bool routineAdded = false;
    if (!routineAdded) {
        qAddPostRoutine(stopLiveWorkers);
        routineAdded = true;
    }
    if (_lanes.empty())
        liveWorkers().append(this);
    _lanes.push_back(std::make_unique<Lane>(int(_lanes.size()) + 1));
    return _lanes.back().get();
}

QCoro::Task<MediaTransferWorker::Prepared> MediaTransferWorker::prepare(QString partial)
{
    if (_stopped)
        co_return Prepared{Result{FileResult::failure(QStringLiteral("transfers stopped"), -1)}};
    PoolCall<Prepared> preparing(_creating.get(), [partial] {
        errno = 0;
        if (!ensurePrivateDir(QFileInfo(partial).absolutePath())) {
            const int code = errno ? errno : EIO;
            return Prepared{Result{FileResult::failure(systemError(code), code), Stage::createFolder}};
        }
        // Made new and never through a link: whatever stood under this name was removed before.
        const int fd = ::open(QFile::encodeName(partial).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int code = errno;
            return Prepared{Result{FileResult::failure(systemError(code), code)}};
        }
        return Prepared{Result{}, fd};
    });
    Prepared prepared = co_await preparing;
    co_return prepared;
}

QCoro::Task<MediaTransferWorker::Result> MediaTransferWorker::transfer(Request request, int fd, const DownloadProgress *onProgress)
{
    Lane *lane = _pickLane();
    if (!lane) {
        ::close(fd);
        co_return Result{FileResult::failure(QStringLiteral("transfers stopped"), -1)};
    }
    auto job = std::make_shared<TransferJob>();
    job->request = std::move(request);
    job->onProgress = onProgress && *onProgress ? onProgress : nullptr;
    const LaneUse use(lane->active);
    // Named, not a temporary of the co_await expression: the compiler mishandles those.
    TransferAwaiter awaiter(job, lane->context, &lane->network, fd);
    Result result = co_await awaiter;
    co_return result;
}

QCoro::Task<MediaTransferWorker::Publish> MediaTransferWorker::publish(QString partial, QString target)
{
    // The bytes reach the disk before the rename publishes them, so a power cut cannot leave a
    // final name over an empty or partial file. Both can take long: off the UI thread.
    PoolCall<Publish> publishing(_publishing.get(), [partial, target] {
        const QByteArray source = QFile::encodeName(partial);
        const int fd = ::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 || ::fdatasync(fd) != 0) {
            const int code = errno;
            if (fd >= 0)
                ::close(fd);
            return Publish{FileResult::failure(systemError(code), code), false};
        }
        ::close(fd);
        // rename() replaces the target in one step, so there is never a moment without a file,
        // and a failed rename leaves the previous file in place.
        if (::rename(source.constData(), QFile::encodeName(target).constData()) != 0) {
            const int code = errno;
            return Publish{FileResult::failure(systemError(code), code), true};
        }
        return Publish{FileResult::success(), true};
    });
    Publish published = co_await publishing;
    co_return published;
}

void MediaTransferWorker::shutdown()
{
    _stopped = true;
    liveWorkers().removeAll(this);
    // Transfers still running end with an error; their callers resume from the event loop, when
    // it still runs. File steps under way finish first.
    _lanes.clear();
    _creating->waitForDone();
    _publishing->waitForDone();
}
