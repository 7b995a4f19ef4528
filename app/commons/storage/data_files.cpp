#include "commons/storage/data_files.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/posix_io.h"
#include "commons/storage/safe_path.h"
#include "commons/storage/shared_helper.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace {

constexpr qsizetype kOffThreadDecodeUnits = 65536;
std::atomic<QThread *> g_lastDecodeThread{nullptr};

std::optional<Json> decodeRecordingThread(const QString &text)
{
    g_lastDecodeThread = QThread::currentThread();
    return parseJson(text);
}

QString shopFolderName(const QString &stored)
{
    const QString trimmed = stored.trimmed();
    if (trimmed.isEmpty() || stored == "nohave")
        return QStringLiteral("nohave");
    // The enterprise ID comes from the server's sign-in reply; one that is not a plain folder
    // name ("..", "a/b") would put the shop's files and logs outside the shared parent.
    if (!SafePath::isSafeName(trimmed)) {
        // Every data-file access asks for the folder; one line per refused value is enough.
        static QMutex mutex;
        static QSet<QString> reported;
        QMutexLocker lock(&mutex);
        if (!reported.contains(trimmed)) {
            reported.insert(trimmed);
            AppLogger::warn(QStringLiteral("storage"), "shop_dir_id_refused keynumber=" + SafePath::printable(trimmed));
        }
        return QStringLiteral("nohave");
    }
    return trimmed;
}

QString withoutTrailingSeparators(QString path)
{
    while (path.endsWith(u'/') || path.endsWith(u'\\'))
        path.chop(1);
    return path;
}

} // namespace

QCoro::Task<QString> resolveImageStorageParentDirectory()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath() + "/Documents";
    co_return documents + "/velmora";
}

QCoro::Task<QString> resolveShopDataDirectory()
{
    QCoro::Task<QString> resolving = resolveShopDataDirectoryFor(SharedHelper::getString(QStringLiteral("keynumber")));
    co_return co_await std::move(resolving);
}

QCoro::Task<QString> resolveShopDataDirectoryFor(QString enterpriseId)
{
    const QString id = shopFolderName(enterpriseId);
    const QString storageParent = co_await resolveImageStorageParentDirectory();
    const QString parent = withoutTrailingSeparators(storageParent);
    const QString directory = parent + u'/' + id;
    // The documents folder is the user's and keeps its modes; ours below it are owner-only.
    const QString documents = QFileInfo(parent).absolutePath();
    const bool made = (QFileInfo(documents).isDir() || QDir().mkpath(documents)) && ensurePrivateDir(parent)
                      && ensurePrivateDir(directory);
    if (!made)
        AppLogger::warn(QStringLiteral("storage"), "shop_dir_create_failed path=" + directory);
    co_return directory;
}

QCoro::Task<std::optional<Json>> decodeJsonOffMainThreadIfLarge(QString text)
{
    if (text.size() < kOffThreadDecodeUnits)
        co_return decodeRecordingThread(text);
    // The worker hands its value over by pointer: a future's result is copied out, and a copy of
    // a large catalogue costs as much as its decode.
    QFuture<std::shared_ptr<std::optional<Json>>> decoded = QtConcurrent::run(
        [text] { return std::make_shared<std::optional<Json>>(decodeRecordingThread(text)); });
    const std::shared_ptr<std::optional<Json>> value = co_await decoded;
    co_return std::move(*value);
}

QCoro::Task<std::optional<Json>> readJsonFileOffMainThreadIfLarge(QString file)
{
    struct FirstRead
    {
        TextResult read;
        std::optional<Json> value;
        bool decoded = false;
    };
    QFuture<std::shared_ptr<FirstRead>> reading = QtConcurrent::run([file] {
        auto first = std::make_shared<FirstRead>(FirstRead{RecoveryFileReader::readTextNow(file), std::nullopt, false});
        if (first->read.ok && first->read.text.size() >= kOffThreadDecodeUnits) {
            first->value = decodeRecordingThread(first->read.text);
            first->decoded = true;
        }
        return first;
    });
    const std::shared_ptr<FirstRead> first = co_await reading;
    if (first->decoded)
        co_return std::move(first->value);
    TextResult read = std::move(first->read);
    // A missing or unreadable file goes the backup's way, with its log lines.
    if (!read.ok)
        read = co_await RecoveryFileReader::readTextWithBackup(file);
    if (!read.ok || read.text.isEmpty())
        co_return std::nullopt;
    QCoro::Task<std::optional<Json>> decoding = decodeJsonOffMainThreadIfLarge(read.text);
    co_return co_await std::move(decoding);
}

QThread *lastJsonDecodeThread() { return g_lastDecodeThread.load(); }
