/*
 * Converts image files to sRGB in place by asking a host plugin over a method channel, and tracks
 * that work for the rest of the program. normalizeDownload makes the single channel call and holds
 * a ConvertingMark, so isConverting sees the path meanwhile; normalizeFile adds an existence
 * check. ensureNormalized tries each path at most once per process and reports whether the file
 * changed, comparing stamps taken before and after. ensureNormalizedMany hands a deduplicated list
 * to up to four workers sharing one queue. The last two functions only parse file names and list
 * items.
 */
#include "commons/platform/image_srgb_normalizer.h"
#include "commons/storage/app_logger.h"
#include "commons/platform/method_channel.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <filesystem>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

const QString ImageSrgbNormalizer::channelName = QStringLiteral("kestrova/image_srgb");

namespace {

const QString kTag = QStringLiteral("image_srgb");

// Trimmed paths that ensureNormalized has already taken; nothing here removes them, so a path is
// never tried twice in one process.
QSet<QString> &attempted()
{
    static QSet<QString> paths;
    return paths;
}

// Paths being converted, with how many calls convert each.
QHash<QString, int> &converting()
{
    static QHash<QString, int> paths;
    return paths;
}

// Marks a path as being converted for as long as it lives.
class ConvertingMark
{
public:
    // Counting rather than a flag lets overlapping calls on one path each mark it, without the
    // first to finish clearing it. The key is cleaned, so spellings like a//b.jpg and a/b.jpg
    // meet.
    explicit ConvertingMark(QString path) : _path(QDir::cleanPath(path)) { ++converting()[_path]; }
    ~ConvertingMark()
    {
        auto it = converting().find(_path);
        if (it != converting().end() && --it.value() <= 0)
            converting().erase(it);
    }
    ConvertingMark(const ConvertingMark &) = delete;
    ConvertingMark &operator=(const ConvertingMark &) = delete;

private:
    QString _path;
};

const QString kTemporaryPrefix = QStringLiteral(".srgb_");

// Accepts true, any number equal to 1 (1, 1u, 1.0) or the string "true". The string "1", null and
// every other type count as failure.
bool isSuccessReply(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble() == 1.0;
    case QMetaType::QString:
        return value.toString() == QLatin1String("true");
    default:
        return false;
    }
}

struct FileStamp
{
    std::optional<fs::file_time_type> modified;
    std::optional<std::uintmax_t> length;
};

// The length is read only once the time was read, so a failed time read leaves both fields empty.
FileStamp readStamp(const QString &path)
{
    const fs::path native(QFile::encodeName(path).toStdString());
    FileStamp stamp;
    std::error_code ec;
    const auto modified = fs::last_write_time(native, ec);
    if (ec)
        return stamp;
    stamp.modified = modified;
    const auto length = fs::file_size(native, ec);
    if (!ec)
        stamp.length = length;
    return stamp;
}

// Shared by all workers of one ensureNormalizedMany call. nextIndex is the next path to hand out,
// and changed collects results in the order the workers finish.
struct ManyRun
{
    QStringList paths;
    int nextIndex = 0;
    QStringList changed;
};

QCoro::Task<> normalizeWorker(std::shared_ptr<ManyRun> run)
{
    while (run->nextIndex < run->paths.size()) {
        // The index is taken and advanced before the await, so each path goes to exactly one
        // worker.
        const QString path = run->paths.at(run->nextIndex++);
        if (co_await ImageSrgbNormalizer::ensureNormalized(path))
            run->changed.append(path);
    }
}

} // namespace

bool ImageSrgbNormalizer::_looksLikeRasterImage(const QString &path)
{
    static const QSet<QString> rasterExts = {".jpg", ".jpeg", ".png", ".webp", ".jfif"};
    const QString lower = path.toLower();
    const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
    // A name without an extension, or one ending in a dot, is sent on to the host. Otherwise only
    // the listed extensions pass, compared lowercased, so photo.JPG passes and notes.txt does not.
    if (dot < 0 || dot == lower.size() - 1)
        return true;
    return rasterExts.contains(lower.mid(dot));
}

QCoro::Task<bool> ImageSrgbNormalizer::normalizeFile(QString path)
{
    if (!QFile::exists(path.trimmed()))
        co_return false;
    co_return co_await normalizeDownload(path, path);
}

QCoro::Task<bool> ImageSrgbNormalizer::normalizeDownload(QString partialPath, QString finalPath)
{
    // A download's body has just been written, so its file is not looked for here: the host
    // answers false for a file that is gone.
    const QString trimmed = partialPath.trimmed();
    if (trimmed.isEmpty() || !_looksLikeRasterImage(finalPath.trimmed()))
        co_return false;

    QVariantMap args;
    args.insert(QStringLiteral("path"), trimmed);
    // Lives until the coroutine returns, so isConverting holds for the whole channel call.
    const ConvertingMark mark(trimmed);
    const ChannelResult result = co_await MethodChannel(channelName).invokeMethod(QStringLiteral("normalizeToSrgb"), args);
    switch (result.status) {
    case ChannelStatus::ok: {
        const bool ok = isSuccessReply(result.value);
        AppLogger::info(kTag, QStringLiteral("normalize path=%1 ok=%2").arg(trimmed, logFlag(ok)));
        co_return ok;
    }
    case ChannelStatus::missingPlugin:
        AppLogger::warn(kTag, QStringLiteral("normalize skipped missing_plugin path=%1").arg(trimmed));
        co_return false;
    case ChannelStatus::error:
        break;
    }
    AppLogger::warn(kTag, QStringLiteral("normalize failed path=%1 error=%2").arg(trimmed, result.error));
    co_return false;
}

QCoro::Task<bool> ImageSrgbNormalizer::ensureNormalized(QString path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty() || attempted().contains(trimmed))
        co_return false;
    // Marked before the first suspension so that a path is tried once per run, also when the
    // file is missing or the host fails.
    attempted().insert(trimmed);
    if (!QFile::exists(trimmed))
        co_return false;

    const FileStamp before = readStamp(trimmed);
    if (!co_await normalizeFile(trimmed))
        co_return false;
    const FileStamp after = readStamp(trimmed);
    if (!after.modified)
        co_return false;
    // Either change counts: with before {t1, 2000} and after {t2, 2000} the time differs and true
    // is returned. A file whose stamp could not be read before is reported unchanged.
    const bool timeChanged = before.modified && *before.modified != *after.modified;
    const bool lengthChanged = before.length && after.length && *before.length != *after.length;
    co_return timeChanged || lengthChanged;
}

QCoro::Task<QStringList> ImageSrgbNormalizer::ensureNormalizedMany(QStringList paths)
{
    auto run = std::make_shared<ManyRun>();
    QSet<QString> seen;
    for (const QString &path : paths) {
        const QString trimmed = path.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        run->paths.append(trimmed);
    }
    if (run->paths.isEmpty())
        co_return QStringList();

    // Ten paths get four workers; two paths get two.
    const int workerCount = std::min<int>(4, int(run->paths.size()));
    std::vector<QCoro::Task<>> workers;
    workers.reserve(workerCount);
    for (int i = 0; i < workerCount; ++i)
        workers.push_back(normalizeWorker(run));
    for (auto &worker : workers)
        co_await worker;
    co_return run->changed;
}

bool ImageSrgbNormalizer::isConverting(const QString &path)
{
    return converting().contains(QDir::cleanPath(path));
}

QString ImageSrgbNormalizer::convertedFileOfTemporary(const QString &fileName)
{
    // For .srgb_abc_photo.jpg, the first underscore after the prefix is at index 9, giving
    // photo.jpg. A name with no further underscore, or one ending with it, gives an empty string.
    if (!fileName.startsWith(kTemporaryPrefix))
        return QString();
    const qsizetype bar = fileName.indexOf(QLatin1Char('_'), kTemporaryPrefix.size());
    if (bar < 0 || bar + 1 >= fileName.size())
        return QString();
    return fileName.mid(bar + 1);
}

// Keeps the trimmed, non-empty string _thumb of each object item. A non-array input, non-object
// items, and missing or non-string _thumb values are skipped.
QStringList ImageSrgbNormalizer::thumbPathsFromListItems(const Json &items)
{
    QStringList thumbs;
    if (!items.is_array())
        return thumbs;
    for (const Json &item : items) {
        if (!item.is_object())
            continue;
        const auto thumb = item.find("_thumb");
        if (thumb == item.end() || !thumb->is_string())
            continue;
        const QString text = QString::fromStdString(thumb->get<std::string>()).trimmed();
        if (!text.isEmpty())
            thumbs.append(text);
    }
    return thumbs;
}
