#include "commons/net/media_transfer_worker.h"

#include "commons/net/concurrency_gate.h"
#include "commons/net/ui_relay.h"
#include "commons/storage/posix_io.h"
#include "commons/storage/safe_path.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QSet>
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

// Folders made for partial files: a folder made for downloads that were all given up is
// removed again once empty, whichever of them ends last.
struct MediaMadeFolders
{
    QMutex mutex;
    QSet<QString> folders;

    void add(const QString &folder)
    {
        const QMutexLocker lock(&mutex);
        folders.insert(folder);
    }
    bool contains(const QString &folder)
    {
        const QMutexLocker lock(&mutex);
        return folders.contains(folder);
    }
};

// One transfer as every thread sees it. The request, the progress target and the waiter are set
// on the UI thread before any other thread sees the job; the thread that ends it writes the result
// before it posts the completion, which the UI thread reads after it.
struct MediaTransferJob
{
    MediaTransferWorker::Request request;
    const DownloadProgress *onProgress = nullptr; // UI thread only
    ConcurrencyGate *gate = nullptr;
    std::coroutine_handle<> waiter;
    MediaTransferWorker::Result result;

    // The partial file is made on a file thread while the slot is given on another: whichever
    // comes second starts the transfer (or ends a withdrawn job once its file is made).
    QMutex admissionMutex;
    bool prepared = false;
    int fd = -1;
    MediaTransferWorker::Result prepareFailure; // when prepared without a file
    // The folders the worker's downloads made, shared by its jobs.
    std::shared_ptr<MediaMadeFolders> madeFolders;
    bool granted = false;
    bool withdrawn = false;

    // The latest receive figures; at most one relay of them waits on the UI thread at a time.
    QMutex progressMutex;
    qint64 received = 0;
    qint64 total = -1;
    bool progressPosted = false;
};

// One transfer thread with its own connection.
struct MediaTransferLane
{
    const MediaTransferWorker *owner = nullptr;
    QThread *thread = nullptr;
    QObject *context = nullptr;               // lives on thread; parent of the connection
    QNetworkAccessManager *network = nullptr; // made and used on thread only
    std::atomic<int> busy{0};                 // transfers given to it and not yet ended
    // The lane whose thread this is.
    static thread_local MediaTransferLane *current;

    MediaTransferLane(const MediaTransferWorker *owner, int index);
    // The transfers end and the connection is deleted on its own thread before the thread stops.
    ~MediaTransferLane();
};

thread_local MediaTransferLane *MediaTransferLane::current = nullptr;

namespace {

// A flush waits a millisecond or more for the file system's journal and costs next to no CPU;
// many at once are committed together, and too few hold up the stages behind them.
constexpr int kPublishers = 16;

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

void relayProgress(const std::shared_ptr<MediaTransferJob> &job, qint64 received, qint64 total)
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

// Posted after every progress relay of the job, so the caller sees its last figures first; both
// go to the UI thread ahead of its ordinary queued work. Once per job, by whichever thread ends it.
void finishJob(const std::shared_ptr<MediaTransferJob> &job, MediaTransferWorker::Result result)
{
    job->result = std::move(result);
    UiRelay::postUrgent([job] {
        if (std::coroutine_handle<> waiter = std::exchange(job->waiter, {}))
            waiter.resume();
    });
}

// A transfer's state on the worker thread; held by the handlers of its reply, so it goes with
// the reply.
struct TransferState
{
    std::shared_ptr<MediaTransferJob> job;
    MediaTransferLane *lane = nullptr;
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

// On the lane's thread: starts the request that writes into the prepared file. Its end gives
// the slot back on this thread, so the next waiter starts here at once.
void startTransfer(MediaTransferLane *lane, const std::shared_ptr<MediaTransferJob> &job, int fd)
{
    using Result = MediaTransferWorker::Result;
    const MediaTransferWorker::Request &request = job->request;

    auto state = std::make_shared<TransferState>();
    state->job = job;
    state->lane = lane;
    state->fd = fd;

    QNetworkRequest httpRequest{QUrl(request.url)};
    httpRequest.setTransferTimeout(request.receiveTimeoutMs);
    QNetworkReply *reply = lane->network->get(httpRequest);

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
        if (!writeAllToFd(state->fd, chunk)) {
            const int code = errno;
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
        --state->lane->busy;
        // The slot passes on before the UI thread hears of this end: the next transfer does not
        // wait for it.
        if (ConcurrencyGate *gate = state->job->gate)
            gate->release();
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

QList<MediaTransferWorker *> &liveWorkers()
{
    static QList<MediaTransferWorker *> workers;
    return workers;
}

// The threads must stop while the application object still stands.
void stopLiveWorkers()
{
    const QList<MediaTransferWorker *> workers = liveWorkers();
    for (MediaTransferWorker *worker : workers)
        worker->shutdown();
}

// On a file thread: the partial file's folder is checked and made when missing, then the file is
// made new, in place of a partial file left from before. The open descriptor, or -1 with failure
// naming the step.
int preparePartial(const MediaTransferWorker::Request &request, MediaTransferWorker::Result &failure,
                   MediaMadeFolders &madeFolders)
{
    using Result = MediaTransferWorker::Result;
    using Stage = MediaTransferWorker::Stage;
    const QString folder = QFileInfo(request.partial).absolutePath();
    // Checked before anything is made or removed, so a link on the way never leads a folder or a
    // removal out of where the caller's files belong.
    if (!request.confinedTo.isEmpty() && !SafePath::isConfinedRoot(request.confinedTo, folder)) {
        failure = Result{FileResult::failure(QStringLiteral("outside ") + request.confinedTo, -1), Stage::outsideFolder};
        return -1;
    }
    bool made = false;
    errno = 0;
    if (!ensurePrivateDir(folder, &made)) {
        const int code = errno ? errno : EIO;
        failure = Result{FileResult::failure(systemError(code), code), Stage::createFolder};
        return -1;
    }
    if (made)
        madeFolders.add(folder);
    // Made new and never through a link. A partial file left from before is seldom there, so it
    // is removed only when it takes the name: removing first would lock the folder against the
    // other file threads for every download.
    const QByteArray partial = QFile::encodeName(request.partial);
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(partial.constData(), kFlags, 0600);
    if (fd < 0 && errno == EEXIST) {
        if (::unlink(partial.constData()) != 0 && errno != ENOENT) {
            const int code = errno;
            failure = Result{FileResult::failure(systemError(code), code), Stage::removePartial};
            return -1;
        }
        fd = ::open(partial.constData(), kFlags, 0600);
    }
    if (fd < 0) {
        const int code = errno;
        failure = Result{FileResult::failure(systemError(code), code)};
    }
    return fd;
}

// A job given up before its slot was free, once its partial file was made (fd, or -1 when it
// could not be).
void endWithdrawn(const std::shared_ptr<MediaTransferJob> &job, int fd)
{
    // Nothing of a download given up stays behind: its partial file goes, and the folder made for
    // it too once nothing else is in it (a folder holding anything is never removed).
    if (fd >= 0) {
        ::close(fd);
        const QString &partial = job->request.partial;
        ::unlink(QFile::encodeName(partial).constData());
        const QString folder = QFileInfo(partial).absolutePath();
        if (job->madeFolders->contains(folder))
            ::rmdir(QFile::encodeName(folder).constData());
    }
    finishJob(job, MediaTransferWorker::Result{FileResult::failure(QStringLiteral("withdrawn before a slot was free"), -1),
                                               MediaTransferWorker::Stage::withdrawn});
}

MediaTransferWorker::Result stoppedResult()
{
    return MediaTransferWorker::Result{FileResult::failure(QStringLiteral("transfers stopped"), -1)};
}

} // namespace

MediaTransferLane::MediaTransferLane(const MediaTransferWorker *owner, int index)
    : owner(owner)
{
    thread = new QThread();
    thread->setObjectName(QStringLiteral("kestrova.media_transfer_%1").arg(index));
    context = new QObject();
    context->moveToThread(thread);
    thread->start();
    // Made on the thread that uses it; every job is posted after this and so finds it.
    QMetaObject::invokeMethod(
        context,
        [this] {
            network = new QNetworkAccessManager(context);
            current = this;
        },
        Qt::QueuedConnection);
}

MediaTransferLane::~MediaTransferLane()
{
    QObject *ending = std::exchange(context, nullptr);
    QMetaObject::invokeMethod(
        ending,
        [ending] {
            for (QNetworkReply *reply : ending->findChildren<QNetworkReply *>())
                reply->abort();
            delete ending;
            current = nullptr;
        },
        Qt::BlockingQueuedConnection);
    network = nullptr;
    thread->quit();
    thread->wait();
    delete thread;
}

// Suspends the caller until its job ends; hands the job to the file threads and the gate.
class MediaTransferWorker::JobAwaiter
{
public:
    JobAwaiter(MediaTransferWorker *worker, Job job, Admission admission)
        : _worker(worker), _job(std::move(job)), _admission(std::move(admission))
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        // From here on other threads see the job; whatever ends it posts the caller's resumption.
        _job->waiter = waiter;
        _worker->_creating->start([worker = _worker, job = _job] {
            Result failure;
            const int fd = preparePartial(job->request, failure, *job->madeFolders);
            worker->_prepared(job, fd, failure);
        });
        if (!_job->gate) {
            _worker->_grant(_job);
            return;
        }
        ConcurrencyGate::Ticket ticket;
        ticket.requestId = _admission.requestId;
        ticket.target = std::move(_admission.target);
        ticket.stillWanted = std::move(_admission.stillWanted);
        ticket.start = [worker = _worker, job = _job] { return worker->_grant(job); };
        ticket.withdrawn = [worker = _worker, job = _job] { worker->_withdraw(job); };
        _job->gate->enter(std::move(ticket));
    }
    Result await_resume() { return _job->result; }

private:
    MediaTransferWorker *_worker;
    Job _job;
    Admission _admission;
};

MediaTransferWorker::MediaTransferWorker()
    : _creating(std::make_unique<QThreadPool>())
    , _publishing(std::make_unique<QThreadPool>())
    , _madeFolders(std::make_shared<MediaMadeFolders>())
{
    _creating->setObjectName(QStringLiteral("kestrova.media_create"));
    _creating->setMaxThreadCount(kMaxLanes);
    _publishing->setObjectName(QStringLiteral("kestrova.media_publish"));
    _publishing->setMaxThreadCount(kPublishers);
}

MediaTransferWorker::~MediaTransferWorker()
{
    shutdown();
}

void MediaTransferWorker::_makeLanes()
{
    if (!_lanes.empty())
        return;
    static bool routineAdded = false;
    if (!routineAdded) {
        qAddPostRoutine(stopLiveWorkers);
        routineAdded = true;
    }
    liveWorkers().append(this);
    for (int index = 1; index <= kMaxLanes; ++index)
        _lanes.push_back(std::make_unique<MediaTransferLane>(this, index));
}

QCoro::Task<MediaTransferWorker::Result> MediaTransferWorker::transfer(Request request, const DownloadProgress *onProgress,
                                                                       Admission admission)
{
    if (_stopped || !QCoreApplication::instance())
        co_return stoppedResult();
    _makeLanes();
    auto job = std::make_shared<MediaTransferJob>();
    job->request = std::move(request);
    job->onProgress = onProgress && *onProgress ? onProgress : nullptr;
    job->gate = admission.gate;
    job->madeFolders = _madeFolders;
    // Named, not a temporary of the co_await expression: the compiler mishandles those.
    JobAwaiter awaiter(this, job, std::move(admission));
    Result result = co_await awaiter;
    co_return result;
}

bool MediaTransferWorker::_grant(const Job &job)
{
    int fd = -1;
    {
        const QMutexLocker lock(&job->admissionMutex);
        job->granted = true;
        if (!job->prepared)
            return true; // the file thread starts it once the file is made
        fd = job->fd;
    }
    if (fd < 0) {
        finishJob(job, job->prepareFailure);
        return false;
    }
    return _launch(job, fd);
}

void MediaTransferWorker::_prepared(const Job &job, int fd, const Result &failure)
{
    bool withdrawn = false;
    {
        const QMutexLocker lock(&job->admissionMutex);
        job->prepared = true;
        job->fd = fd;
        job->prepareFailure = failure;
        if (!job->withdrawn && !job->granted)
            return; // the thread that gives the slot starts it
        withdrawn = job->withdrawn;
    }
    if (withdrawn) {
        endWithdrawn(job, fd);
        return;
    }
    // The slot was given while the file was made: it is this thread's to pass on should the
    // job end here.
    bool started = false;
    if (fd >= 0)
        started = _launch(job, fd);
    else
        finishJob(job, failure);
    if (!started && job->gate)
        job->gate->release();
}

void MediaTransferWorker::_withdraw(const Job &job)
{
    int fd = -1;
    {
        const QMutexLocker lock(&job->admissionMutex);
        job->withdrawn = true;
        if (!job->prepared)
            return; // ended by the file thread once the file is made
        fd = job->fd;
    }
    endWithdrawn(job, fd);
}

bool MediaTransferWorker::_launch(const Job &job, int fd)
{
    if (_stopped) {
        ::close(fd);
        finishJob(job, stoppedResult());
        return false;
    }
    MediaTransferLane *here = MediaTransferLane::current;
    if (here && here->owner == this) {
        ++here->busy;
        startTransfer(here, job, fd);
        return true;
    }
    MediaTransferLane *lane = _lanes.front().get();
    for (const auto &candidate : _lanes) {
        if (candidate->busy < lane->busy)
            lane = candidate.get();
    }
    ++lane->busy;
    QMetaObject::invokeMethod(lane->context, [lane, job, fd] { startTransfer(lane, job, fd); }, Qt::QueuedConnection);
    return true;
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
    // No file thread starts a transfer after this; then transfers still running end with an
    // error, and the waiters their slots pass to end at once, on the lanes' threads. Callers
    // resume from the event loop, when it still runs.
    _creating->waitForDone();
    _lanes.clear();
    _publishing->waitForDone();
}
