#include "commons/storage/cache_storage_info.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtConcurrent>
#include <filesystem>
#include <memory>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoroprocess.h>

namespace fs = std::filesystem;

namespace {

const QString kTag = QStringLiteral("storage");
constexpr int kDfTimeoutMs = 5000;

std::optional<QString> &dfProgramOverride()
{
    static std::optional<QString> program;
    return program;
}

std::optional<int> &dfTimeoutOverride()
{
    static std::optional<int> timeout;
    return timeout;
}

struct WalkResult
{
    qint64 bytes = 0;
    std::optional<QString> error;
};

// Adds up the regular files; links are neither followed nor counted, and what cannot be read
// (a file gone meanwhile, a folder without permission) adds nothing.
WalkResult walk(const QString &folder)
{
    WalkResult result;
    const fs::path root(QFile::encodeName(folder).toStdString());
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        result.error = QString::fromStdString(ec.message());
        return result;
    }
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            result.error = QString::fromStdString(ec.message());
            return result;
        }
        std::error_code entryError;
        const fs::file_status status = it->symlink_status(entryError);
        if (entryError || !fs::is_regular_file(status))
            continue;
        const std::uintmax_t size = it->file_size(entryError);
        if (!entryError)
            result.bytes += qint64(size);
    }
    if (ec)
        result.error = QString::fromStdString(ec.message());
    return result;
}

qint64 blocks(const QString &field)
{
    bool ok = false;
    const qint64 value = field.toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

double CacheStorageInfo::usedRatio() const
{
    if (totalBytes <= 0 || totalBytes - freeBytes <= 0)
        return 0;
    return std::clamp(double(totalBytes - freeBytes) / double(totalBytes), 0.0, 1.0);
}

QString CacheStorageInfo::formatBytes(qint64 bytes)
{
    if (bytes < 0)
        return QStringLiteral("--");
    static const char *const units[] = {"B", "K", "M", "G", "T"};
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    if (unit == 0)
        return QString::number(bytes) + QLatin1Char('B');
    return QString::number(value, 'f', value >= 100 ? 0 : 2) + QLatin1String(units[unit]);
}

QCoro::Task<CacheStorageInfo> CacheStorageInfo::load()
{
    const QString shopDir = co_await resolveShopDataDirectory();
    CacheStorageInfo info;
    info.cacheBytes = co_await _directorySize(shopDir);
    const QPair<qint64, qint64> space = co_await _diskSpaceNear(shopDir);
    info.freeBytes = space.first;
    info.totalBytes = space.second;
    co_return info;
}

QCoro::Task<qint64> CacheStorageInfo::_directorySize(QString folder)
{
    if (!QFileInfo(folder).isDir())
        co_return 0;
    QFuture<WalkResult> walking = QtConcurrent::run([folder] { return walk(folder); });
    const WalkResult result = co_await walking;
    if (result.error)
        AppLogger::warn(kTag, QStringLiteral("cache_size_failed path=%1 err=%2").arg(folder, *result.error));
    co_return result.bytes;
}

QCoro::Task<QPair<qint64, qint64>> CacheStorageInfo::_diskSpaceNear(QString path)
{
    QString error;
    const std::optional<QPair<qint64, qint64>> space = co_await _unixDiskSpace(path, &error);
    if (space)
        co_return *space;
    AppLogger::warn(kTag, QStringLiteral("disk_space_failed path=%1 err=%2").arg(path, error));
    co_return QPair<qint64, qint64>(0, 0);
}

QCoro::Task<std::optional<QPair<qint64, qint64>>> CacheStorageInfo::_unixDiskSpace(QString path, QString *error)
{
    // On the heap: a df stuck on a hung mount is killed and left to end on its own, since a
    // QProcess destroyed while running waits for its end.
    auto *process = new QProcess;
    std::unique_ptr<QProcess, void (*)(QProcess *)> owner(process, [](QProcess *p) {
        if (p->state() == QProcess::NotRunning) {
            delete p;
            return;
        }
        QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
        p->kill();
    });
    process->setProgram(dfProgramOverride().value_or(QStringLiteral("df")));
    process->setArguments({QStringLiteral("-k"), path});
    process->start(QIODevice::ReadOnly);
    if (process->state() == QProcess::NotRunning) {
        *error = process->errorString();
        co_return std::nullopt;
    }
    const int timeoutMs = dfTimeoutOverride().value_or(kDfTimeoutMs);
    auto coProcess = qCoro(process);
    QCoro::Task<bool> started = coProcess.waitForStarted(timeoutMs);
    if (!co_await started) {
        *error = process->errorString();
        co_return std::nullopt;
    }
    QCoro::Task<bool> finished = coProcess.waitForFinished(timeoutMs);
    if (!co_await finished) {
        // A hung mount must not keep the page loading.
        AppLogger::warn(kTag, QStringLiteral("disk_space_failed path=%1 err=timeout").arg(path));
        co_return QPair<qint64, qint64>(0, 0);
    }
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
        co_return QPair<qint64, qint64>(0, 0);
    co_return parseDfOutput(QString::fromLocal8Bit(process->readAllStandardOutput()));
}

QPair<qint64, qint64> CacheStorageInfo::parseDfOutput(const QString &output)
{
    QStringList lines;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    if (lines.size() < 2)
        return {0, 0};
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QStringList fields = lines.last().split(whitespace);
    if (fields.size() < 4)
        return {0, 0};
    return {blocks(fields.at(3)) * 1024, blocks(fields.at(1)) * 1024};
}

void CacheStorageInfo::setDfForTests(std::optional<QString> program, std::optional<int> timeoutMs)
{
    dfProgramOverride() = std::move(program);
    dfTimeoutOverride() = timeoutMs;
}
