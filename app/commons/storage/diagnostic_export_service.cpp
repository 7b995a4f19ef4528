/*
 * Builds a diagnostics bundle for the current shop: a new owner-only "export_<time>" folder below
 * the shop's "diagnostics" folder, holding copies of recent logs, the known data files and a
 * summary.json. exportBundle creates the folder first, flushes the logger so the current log is
 * complete, copies everything on a worker through copyAll, then writes the summary on another
 * worker. The first copy failure stops the copying and becomes the result's error. result.path is
 * set as soon as the folder exists, so a failed export still names the partly filled folder.
 */
#include "commons/storage/diagnostic_export_service.h"

#include "commons/json_util.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/posix_io.h"
#include "commons/storage/shared_helper.h"
#include "commons/system_family.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <qcoro/qcorofuture.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTag = QStringLiteral("diag");

// What the worker hands back: the names copied and the first failure, if any.
struct CopyOutcome
{
    // The lists hold only what was copied before any failure; a non-empty error means copying
    // stopped there and no summary is written.
    QStringList copiedLogFiles;
    QStringList copiedFiles;
    QStringList missingFiles;
    QString error;
};

// Tells a copy that failed from one that had nothing to copy.
enum class TempCopy { copied, absent, refused, failed };

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// "<parent>/export_<time>", or with "_2", "_3", … when an export of the same moment took it:
// two exports never share a folder. mkdir (not mkpath) fails on a taken name.
std::optional<QString> makeExportFolder(const QString &parent, const QString &stamp, QString *error)
{
    if (!ensurePrivateDir(parent)) {
        *error = QStringLiteral("cannot create folder ") + parent;
        return std::nullopt;
    }
    const QString base = parent + QStringLiteral("/export_") + stamp;
    // Names are tried from the base up to "_999", e.g. "export_<stamp>", then "export_<stamp>_2";
    // any mkdir error other than EEXIST stops at once.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString candidate = attempt == 1 ? base : base + QStringLiteral("_%1").arg(attempt);
        if (::mkdir(QFile::encodeName(candidate).constData(), 0700) == 0)
            return candidate;
        if (errno != EEXIST) {
            *error = QStringLiteral("cannot create folder %1: %2").arg(candidate, systemError(errno));
            return std::nullopt;
        }
    }
    *error = QStringLiteral("no free export folder name below ") + parent;
    return std::nullopt;
}

bool copyPlain(const QString &source, const QString &target, QString *error)
{
    QFile in(source);
    // QFile::copy does not overwrite an existing target; the export folder is new, so no target is
    // there yet.
    if (!in.copy(target)) {
        *error = QStringLiteral("copy %1 failed: %2").arg(QFileInfo(source).fileName(), in.errorString());
        return false;
    }
    // A copy takes its source's modes, which may predate owner-only files.
    restrictToOwner(target);
    return true;
}

// Files of the temporary folder are shared with every local user: only a regular file of ours
// is copied, opened without following a link planted under its name.
TempCopy copyOwnTempFile(const QString &source, const QString &target, QString *error)
{
    // O_NONBLOCK keeps a FIFO planted under the name from blocking the open; fstat then refuses it
    // as not a regular file. A link gives ELOOP and is refused, not reported as an error.
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return TempCopy::absent;
        if (errno == ELOOP)
            return TempCopy::refused;
        *error = QStringLiteral("open %1 failed: %2").arg(source, systemError(errno));
        return TempCopy::failed;
    }
    struct stat st {};
    // Ownership is checked against the effective user ID; a refused file adds nothing and sets no
    // error.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return TempCopy::refused;
    }
    QFile in;
    QFile out(target);
    // With AutoCloseHandle the QFile closes fd once it has opened it; if that open fails, fd is
    // closed by hand below.
    bool ok = in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    // NewOnly fails if the target already exists, and the new file is created owner-only.
    if (ok && out.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnlyFile)) {
        while (ok && !in.atEnd()) {
            const QByteArray chunk = in.read(1 << 20);
            // An empty chunk before the end means a read error.
            ok = !chunk.isEmpty() || in.atEnd();
            ok = ok && out.write(chunk) == chunk.size();
        }
    } else {
        ok = false;
    }
    if (!in.isOpen())
        ::close(fd);
    if (!ok)
        *error = QStringLiteral("copy %1 failed: %2").arg(QFileInfo(source).fileName(),
                                                          out.error() != QFileDevice::NoError ? out.errorString() : in.errorString());
    return ok ? TempCopy::copied : TempCopy::failed;
}

// The archived logs "diagnostics-<time>.log" of the shop folder, newest first.
QStringList newestArchivedLogs(const QString &shopDir)
{
    // Links are skipped; the stable sort by modification time keeps directory order between equal
    // times, and at most kRecentArchivedLogCount names are kept.
    QFileInfoList logs = QDir(shopDir).entryInfoList({QStringLiteral("diagnostics-*.log")}, QDir::Files | QDir::NoSymLinks);
    std::stable_sort(logs.begin(), logs.end(),
                     [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() > b.lastModified(); });
    QStringList names;
    for (const QFileInfo &log : logs.mid(0, DiagnosticExportService::kRecentArchivedLogCount))
        names << log.fileName();
    return names;
}

void copyRecentLogs(const QString &shopDir, const QString &exportDir, CopyOutcome &outcome)
{
    const QString current = shopDir + QStringLiteral("/diagnostics.log");
    if (QFileInfo::exists(current)) {
        if (!copyPlain(current, exportDir + QStringLiteral("/diagnostics.log"), &outcome.error))
            return;
        outcome.copiedLogFiles << QStringLiteral("diagnostics.log");
    }

    // A failed copy of the mirror log is dropped: its error text goes to a local and never stops
    // the export, while a failed rec-boot copy does.
    QString ignored;
    const TempCopy mirror = copyOwnTempFile(AppLogger::mirrorLogPath(),
                                            exportDir + u'/' + DiagnosticExportService::kMirrorCopyName, &ignored);
    if (mirror == TempCopy::copied)
        outcome.copiedLogFiles << DiagnosticExportService::kMirrorCopyName;

    const QString recBoot = QDir::tempPath() + u'/' + DiagnosticExportService::kRecBootLogName;
    // A refused or absent rec-boot log is left out of the list without an error.
    switch (copyOwnTempFile(recBoot, exportDir + u'/' + DiagnosticExportService::kRecBootLogName, &outcome.error)) {
    case TempCopy::copied:
        outcome.copiedLogFiles << DiagnosticExportService::kRecBootLogName;
        break;
    case TempCopy::failed:
        return;
    case TempCopy::refused:
    case TempCopy::absent:
        break;
    }

    // Archived logs are looked for only when the shop folder is a directory.
    if (!QFileInfo(shopDir).isDir())
        return;
    for (const QString &name : newestArchivedLogs(shopDir)) {
        if (!copyPlain(shopDir + u'/' + name, exportDir + u'/' + name, &outcome.error))
            return;
        outcome.copiedLogFiles << name;
    }
}

void copyDataFiles(const QString &shopDir, const QString &exportDir, CopyOutcome &outcome)
{
    for (const QString &name : DiagnosticExportService::dataFileNames()) {
        const QString source = shopDir + u'/' + name;
        // A missing data file is listed in the summary, not treated as a failure.
        if (!QFileInfo::exists(source)) {
            outcome.missingFiles << name;
            continue;
        }
        if (!copyPlain(source, exportDir + u'/' + name, &outcome.error))
            return;
        outcome.copiedFiles << name;
    }
}

CopyOutcome copyAll(const QString &shopDir, const QString &exportDir)
{
    CopyOutcome outcome;
    copyRecentLogs(shopDir, exportDir, outcome);
    // Data files are copied only when every log copy succeeded.
    if (outcome.error.isEmpty())
        copyDataFiles(shopDir, exportDir, outcome);
    return outcome;
}

Json textList(const QStringList &names)
{
    Json list = Json::array();
    for (const QString &name : names)
        list.push_back(toStd(name));
    return list;
}

Json summary(const CopyOutcome &outcome)
{
    Json object = Json::object();
    object["generatedAt"] = toStd(AppLogger::timestamp());
    object["os"] = toStd(systemFamilyName());
    object["osVersion"] = toStd(QSysInfo::productVersion());
    object["host"] = toStd(QSysInfo::machineHostName());
    object["cpuCount"] = QThread::idealThreadCount();
    // The stored settings go into the summary as text, as SharedHelper returns them.
    object["shopid"] = toStd(SharedHelper::getString(QStringLiteral("keynumber")));
    object["isLogin"] = toStd(SharedHelper::getString(QStringLiteral("isLogin")));
    object["pathDir"] = toStd(SharedHelper::getString(QStringLiteral("pathDir")));
    object["indexVideoUrl"] = toStd(SharedHelper::getString(QStringLiteral("index_video_url")));
    object["recentArchivedLogCount"] = DiagnosticExportService::kRecentArchivedLogCount;
    object["copiedLogFiles"] = textList(outcome.copiedLogFiles);
    object["copiedFiles"] = textList(outcome.copiedFiles);
    object["missingFiles"] = textList(outcome.missingFiles);
    return object;
}

bool writeSummary(const QString &file, const Json &object, QString *error)
{
    QFile out(file);
    const QByteArray bytes = dumpJson(object, 2).toUtf8();
    // NewOnly refuses an existing summary.json; flush pushes the bytes to the file before the
    // destructor closes it.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnlyFile) || out.write(bytes) != bytes.size() || !out.flush()) {
        *error = QStringLiteral("write summary.json failed: ") + out.errorString();
        return false;
    }
    return true;
}

} // namespace

const QStringList &DiagnosticExportService::dataFileNames()
{
    // The list order is the copy order and the order of copiedFiles and missingFiles in the
    // summary.
    static const QStringList names = {QStringLiteral("errorimgs.txt"),  QStringLiteral("shopInfo.dat"),
                                      QStringLiteral("-5_1images.dat"), QStringLiteral("-5images.dat"),
                                      QStringLiteral("-6images.dat"),   QStringLiteral("-6imagesDetails.dat"),
                                      QStringLiteral("-4images.dat"),   QStringLiteral("-3images.dat"),
                                      QStringLiteral("-collect.dat")};
    return names;
}

QCoro::Task<DiagnosticExportService::Result> DiagnosticExportService::exportBundle()
{
    Result result;
    const QString shopDir = co_await resolveShopDataDirectory();
    QString stamp = AppLogger::timestamp();
    // The timestamp with ':' and '.' turned into '-', so it can be part of a folder name.
    stamp.replace(u':', u'-').replace(u'.', u'-');
    const std::optional<QString> exportDir = makeExportFolder(shopDir + QStringLiteral("/diagnostics"), stamp, &result.error);
    if (!exportDir)
        co_return result;
    result.path = *exportDir;

    // The current log holds every line written before the export.
    QCoro::Task<> flushed = AppLogger::flush();
    co_await std::move(flushed);
    QFuture<CopyOutcome> copying = QtConcurrent::run(copyAll, shopDir, *exportDir);
    const CopyOutcome outcome = co_await copying;
    if (!outcome.error.isEmpty()) {
        result.error = outcome.error;
        co_return result;
    }
    const Json object = summary(outcome);
    // The summary is built on the calling thread and passed to the worker by value.
    QFuture<QString> writing = QtConcurrent::run([file = *exportDir + QStringLiteral("/summary.json"), object] {
        QString error;
        writeSummary(file, object, &error);
        return error;
    });
    // A summary write failure makes the result fail while the copied files stay in the folder.
    result.error = co_await writing;
    result.ok = result.error.isEmpty();
    co_return result;
}
