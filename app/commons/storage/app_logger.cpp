#include "commons/storage/app_logger.h"
#include "commons/storage/posix_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <thread>
#include <vector>
#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Beyond what the header says: every line logged while no sink is attached reaches the mirror
// before the call returns; control characters in a message are written as escapes ("\n"), so
// every line stays one line; both files are owner-only, and the mirror keeps one previous file
// ("<mirror>.1") once it reaches the sink's size limit.
namespace {

constexpr qint64 kRotateAtBytes = 5242880; // 5 MiB
constexpr int kRotationCheckEvery = 200;
// How long the writer gathers lines before it writes them: waking it costs the logging thread a
// system call, and a sync logs several lines for each of thousands of files.
constexpr auto kGatherLines = std::chrono::milliseconds(2);
const char *const kMirrorFileName = "kestrova_diagnostics.log";
const char *const kSinkFileName = "diagnostics.log";

bool isSynchronousTag(const QString &tag)
{
    return tag == "talk" || tag == "win_video" || tag == "mic" || tag == "diag";
}

QString timestampAt(qint64 micros);

qint64 nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// A queued line: its text when it was written to the mirror at once, else its parts, which the
// writer puts together (a sync logs several lines for each of thousands of files, and the
// logging thread is mostly the UI thread).
struct PendingLine
{
    QString sink;
    QByteArray bytes;
    bool synchronousTag = false; // already in the mirror
    const char *level = nullptr;
    QString tag;
    QString message;
    qint64 micros = 0;
};

// Process-wide logger state. Created on first use and deliberately leaked, so that lines logged
// from other static destructors still find it; pending writes are drained at exit.
struct LoggerCore
{
    QMutex mutex;                    // guards sinkPath and the pending lines
    std::optional<QString> sinkPath; // read on the calling thread when a line is queued
    // Guards the mirror (its handle and writes). Apart from the queue's lock: a write held up by
    // a busy disk must not hold up the thread that only queues a line.
    QMutex mirrorMutex;
    int mirrorFd = -1;
    int mirrorWrites = 0;            // mirror appends since its last size check
    int writeCounter = 0;            // only touched by the worker
    QThreadPool worker;              // one thread: file writes run one after another, FIFO
    // Lines waiting for the worker, in call order, and whether a drain of them is queued there.
    std::vector<PendingLine> pending;
    bool drainQueued = false;

    LoggerCore()
    {
        worker.setMaxThreadCount(1);
        worker.setExpiryTimeout(-1);
        worker.setObjectName(QStringLiteral("AppLoggerWriter"));
    }
};

LoggerCore &core()
{
    static LoggerCore *instance = [] {
        auto *c = new LoggerCore();
        std::atexit([] { core().worker.waitForDone(); });
        return c;
    }();
    return *instance;
}

// A quoted name or server text holding a line break must not split its line or forge another:
// control characters are written as escapes.
QString escapeControls(const QString &message)
{
    const auto isControl = [](QChar ch) { return ch.unicode() < 0x20 || ch.unicode() == 0x7f; };
    if (std::none_of(message.begin(), message.end(), isControl))
        return message;
    QString out;
    out.reserve(message.size() + 8);
    for (const QChar ch : message) {
        if (!isControl(ch)) {
            out += ch;
            continue;
        }
        switch (ch.unicode()) {
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += QStringLiteral("\\x%1").arg(int(ch.unicode()), 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}

QString formatLine(const char *level, const QString &tag, const QString &message, qint64 micros)
{
    return timestampAt(micros) + " [" + QLatin1String(level) + "][" + tag + "] " + escapeControls(message);
}

QByteArray lineBytes(const QString &line) { return (line + u'\n').toUtf8(); }

// The mirror lives in a folder every local user can write to, so it is opened without following
// a planted symbolic link, only when it is a regular file of ours that no other name links to,
// and kept owner-only.
int openMirrorFd()
{
    const QString path = AppLogger::mirrorLogPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        return -1;
    }
    if ((st.st_mode & 0077) != 0)
        ::fchmod(fd, 0600);
    return fd;
}

// The mirror's one previous file.
QString previousMirrorLogPath() { return AppLogger::mirrorLogPath() + QStringLiteral(".1"); }

// Keeps the mirror within the sink's size limit: the full file becomes the one previous file
// (replacing an older one) and a fresh mirror is opened. Where the previous name cannot be taken
// the mirror is emptied instead, so it never grows without bound. Called with the mirror's lock held.
void rotateMirrorIfNeeded(LoggerCore &c)
{
    struct stat st = {};
    if (c.mirrorFd < 0 || ::fstat(c.mirrorFd, &st) != 0 || st.st_size < kRotateAtBytes)
        return;
    const QByteArray path = QFile::encodeName(AppLogger::mirrorLogPath());
    const QByteArray previous = QFile::encodeName(previousMirrorLogPath());
    if (::rename(path.constData(), previous.constData()) == 0) {
        ::close(c.mirrorFd);
        c.mirrorFd = openMirrorFd();
    } else if (::ftruncate(c.mirrorFd, 0) != 0) {
        ::close(c.mirrorFd);
        c.mirrorFd = -1;
    }
}

// Called with the mirror's lock held; a failure leaves the mirror absent and is retried on the next use.
int ensureMirrorLocked(LoggerCore &c)
{
    if (c.mirrorFd < 0) {
        c.mirrorFd = openMirrorFd();
        c.mirrorWrites = 0;
        rotateMirrorIfNeeded(c);
    }
    return c.mirrorFd;
}

// _ensureMirror
void ensureMirror()
{
    LoggerCore &c = core();
    QMutexLocker lock(&c.mirrorMutex);
    ensureMirrorLocked(c);
}

// Writes go straight to the operating system (no user-space buffer), so every append is
// already flushed when it returns. The size check runs on every 200th append, as the sink's.
void appendMirror(const QByteArray &bytes)
{
    LoggerCore &c = core();
    QMutexLocker lock(&c.mirrorMutex);
    if (ensureMirrorLocked(c) < 0)
        return;
    if (++c.mirrorWrites >= kRotationCheckEvery) {
        c.mirrorWrites = 0;
        rotateMirrorIfNeeded(c);
        if (c.mirrorFd < 0)
            return;
    }
    writeAllToFd(c.mirrorFd, bytes);
}

bool appendFile(const QString &path, const QByteArray &bytes)
{
    const int fd = openPrivateAppend(path);
    if (fd < 0)
        return false;
    const bool ok = writeAllToFd(fd, bytes);
    ::close(fd);
    return ok;
}

// Keeps the newest rotated logs and deletes the rest, so a shop folder never fills with logs. The
// time in their names sorts them from oldest to newest.
void pruneRotated(const QString &folder)
{
    QStringList rotated = QDir(folder).entryList({QStringLiteral("diagnostics-*.log")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    while (rotated.size() > AppLogger::kKeptRotatedLogs)
        QFile::remove(folder + u'/' + rotated.takeFirst());
}

void rotateIfNeeded(const QString &file)
{
    const QFileInfo info(file);
    if (!info.exists() || info.size() < kRotateAtBytes)
        return;
    QString stamp = AppLogger::timestamp();
    stamp.replace(u':', u'-').replace(u'.', u'-');
    const QString rotated = info.absolutePath() + "/diagnostics-" + stamp + ".log";
    if (!QFile::rename(file, rotated))
        return;
    appendFile(file, QByteArray());
    pruneRotated(info.absolutePath());
}

// Writes a run of lines bound for one sink with one append to it and one to the mirror.
void writeRun(LoggerCore &c, const QString &sink, const QByteArray &lines, const QByteArray &mirrorLines, int count)
{
    c.writeCounter += count;
    if (c.writeCounter >= kRotationCheckEvery) {
        c.writeCounter = 0;
        rotateIfNeeded(sink);
    }
    appendFile(sink, lines);
    if (!mirrorLines.isEmpty())
        appendMirror(mirrorLines);
}

// On the worker: writes every line queued so far. Lines logged in a burst (a sync logs several
// for each file) wait for one wake-up of the worker and reach each file in one write.
void drainPending()
{
    std::this_thread::sleep_for(kGatherLines);
    LoggerCore &c = core();
    std::vector<PendingLine> lines;
    {
        const QMutexLocker lock(&c.mutex);
        lines.swap(c.pending);
        c.drainQueued = false;
    }
    for (size_t first = 0; first < lines.size();) {
        const QString &sink = lines[first].sink;
        QByteArray run;
        QByteArray mirrorRun;
        size_t end = first;
        for (; end < lines.size() && lines[end].sink == sink; ++end) {
            const PendingLine &line = lines[end];
            const QByteArray bytes =
                line.synchronousTag ? line.bytes : lineBytes(formatLine(line.level, line.tag, line.message, line.micros));
            run += bytes;
            if (!line.synchronousTag)
                mirrorRun += bytes;
        }
        writeRun(c, sink, run, mirrorRun, int(end - first));
        first = end;
    }
}

void log(const char *level, const QString &tag, const QString &message)
{
    const qint64 micros = nowMicros();
    const bool synchronousTag = isSynchronousTag(tag);
    QByteArray bytes;
    if (synchronousTag) {
        bytes = lineBytes(formatLine(level, tag, message, micros));
        appendMirror(bytes);
    }
    LoggerCore &c = core();
    // Reading the sink and queueing under one lock keeps the queue in call order across threads.
    QMutexLocker lock(&c.mutex);
    if (c.sinkPath) {
        c.pending.push_back(PendingLine{*c.sinkPath, bytes, synchronousTag, level, tag, message, micros});
        if (!c.drainQueued) {
            c.drainQueued = true;
            c.worker.start(drainPending);
        }
        return;
    }
    lock.unlock();
    // Before a sink exists the mirror is the only record: written now, so that a crash during
    // start-up still leaves these lines behind.
    if (!synchronousTag)
        appendMirror(lineBytes(formatLine(level, tag, message, micros)));
}

// Creates the folder and an empty "diagnostics.log" when missing, both owner-only; returns the
// error text or "".
QString prepareSinkFile(const QString &directory, const QString &file)
{
    if (!ensurePrivateDir(directory))
        return QStringLiteral("cannot create directory ") + directory;
    const int fd = openPrivateAppend(file);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return {};
}

QString sinkFileIn(const QString &directory) { return QDir(directory).filePath(QLatin1String(kSinkFileName)); }

} // namespace

QString AppLogger::timestamp()
{
    return timestampAt(nowMicros());
}

namespace {

QString timestampAt(qint64 micros)
{
    const qint64 seconds = micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000);
    const int subsecond = int(micros - seconds * 1000000);
    // Date and time of day change once a second; a busy sync logs thousands of lines a second,
    // so the local-time conversion runs only when the second turns.
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local char cachedPrefix[40] = {};
    if (seconds != cachedSecond) {
        const std::time_t whole = std::time_t(seconds);
        std::tm local = {};
        ::tzset(); // the zone may have changed since (the system's or TZ)
        ::localtime_r(&whole, &local);
        std::snprintf(cachedPrefix, sizeof cachedPrefix, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        cachedSecond = seconds;
    }
    char text[64];
    int length = std::snprintf(text, sizeof text, "%s.%03d", cachedPrefix, subsecond / 1000);
    if (subsecond % 1000 != 0)
        length += std::snprintf(text + length, sizeof text - size_t(length), "%03d", subsecond % 1000);
    return QString::fromLatin1(text, length);
}

} // namespace

void AppLogger::info(const QString &tag, const QString &message) { log("INFO", tag, message); }
void AppLogger::warn(const QString &tag, const QString &message) { log("WARN", tag, message); }
void AppLogger::error(const QString &tag, const QString &message) { log("ERROR", tag, message); }
void AppLogger::error(const QString &tag, const QString &message, const QString &errorText)
{
    log("ERROR", tag, message + " | error=" + errorText);
}

QCoro::Task<> AppLogger::checkpoint(QString message)
{
    const QByteArray bytes = lineBytes(formatLine("INFO", QStringLiteral("talk"), message, nowMicros()));
    appendMirror(bytes);
    const std::optional<QString> sink = logFilePath();
    if (!sink)
        co_return;
    // Not counted towards the rotation check; runs after every line queued before it.
    QFuture<void> written = QtConcurrent::run(&core().worker, [file = *sink, bytes] { appendFile(file, bytes); });
    co_await written;
}

QCoro::Task<> AppLogger::flush()
{
    QFuture<void> drained = QtConcurrent::run(&core().worker, [] {});
    co_await drained;
}

QCoro::Task<> AppLogger::initFileSink(QString directory, QString machine, QString sessionId)
{
    const QString file = sinkFileIn(directory);
    QFuture<QString> prepared = QtConcurrent::run(&core().worker, [directory, file] {
        ensureMirror();
        const QString err = prepareSinkFile(directory, file);
        if (err.isEmpty())
            rotateIfNeeded(file);
        return err;
    });
    const QString failure = co_await prepared;
    if (!failure.isEmpty()) {
        appendMirror(lineBytes(formatLine("ERROR", QStringLiteral("diag"), "init_failed err=" + failure, nowMicros())));
        co_return;
    }
    {
        QMutexLocker lock(&core().mutex);
        core().sinkPath = file;
    }
    info(QStringLiteral("diag"), "session_start id=" + sessionId + " machine=" + machine);
    info(QStringLiteral("diag"), "log_file path=" + file);
    info(QStringLiteral("diag"), "mirror_log path=" + mirrorLogPath());
}

QCoro::Task<> AppLogger::reattachFileSink(QString directory)
{
    const QString file = sinkFileIn(directory);
    QFuture<QString> prepared = QtConcurrent::run(&core().worker, [directory, file] {
        ensureMirror();
        return prepareSinkFile(directory, file);
    });
    const QString failure = co_await prepared;
    if (!failure.isEmpty()) {
        warn(QStringLiteral("diag"), "log_reattach_failed err=" + failure);
        co_return;
    }
    QString previous;
    {
        QMutexLocker lock(&core().mutex);
        previous = core().sinkPath.value_or(QStringLiteral("-"));
        core().sinkPath = file;
    }
    info(QStringLiteral("diag"), "log_reattach prev=" + previous + " next=" + file);
}

std::optional<QString> AppLogger::logFilePath()
{
    QMutexLocker lock(&core().mutex);
    return core().sinkPath;
}

QString AppLogger::mirrorLogPath() { return QDir::tempPath() + u'/' + QLatin1String(kMirrorFileName); }

void AppLogger::resetForTests()
{
    LoggerCore &c = core();
    c.worker.waitForDone();
    QMutexLocker lock(&c.mutex);
    QMutexLocker mirrorLock(&c.mirrorMutex);
    if (c.mirrorFd >= 0)
        ::close(c.mirrorFd);
    c.mirrorFd = -1;
    c.mirrorWrites = 0;
    c.sinkPath.reset();
    c.writeCounter = 0;
}
