/*
 * Resolves grid cover images for works, from local catalogue files or network addresses, and sizes
 * thumbnails. loadLocalWorkIndex runs cachedIndexOf on a worker thread. That index maps id text to
 * record and is reused from a mutex-guarded static cache while the catalogue files' stamps stay
 * unchanged. resolveLocalWorkCover picks a file name from the indexed record, and
 * resolveWorkThumbPath checks which candidate exists on disk. The other functions stand alone:
 * decode size, grid padding, cover widget creation and rewriting a network address's resize query.
 */
#include "features/works/artwork_cover_helpers.h"

#include "features/works/art_work_layout_settings.h"
#include "features/works/artwork_grid_cover.h"
#include "commons/storage/file_stamp.h"
#include "sync/media_naming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <qcoro/qcorofuture.h>

namespace {

// Prepended to both local cover names that resolveLocalWorkCover tries.
const QString kCoverPrefix = MediaNaming::kPrefix1000;

QString coverParameter()
{
    return MediaNaming::resizeQuery(QStringLiteral("1000")).mid(1); // without its "?"
}

// A record counts when its id text is non-empty and at least one of the four name fields has text;
// *id is written even when false follows.
bool countsAsWork(const Json &record, QString *id)
{
    if (!record.is_object() || !record.contains("id"))
        return false;
    *id = jsonText(record["id"]);
    if (id->isEmpty())
        return false;
    for (const char *key : {"name", "nameF", "nameH", "nameS"}) {
        if (const auto it = record.find(key); it != record.end() && !jsonText(*it).isEmpty())
            return true;
    }
    return false;
}

QStringList catalogueFiles(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    // Every kept name ends in images.dat, whatever comes before it; entryList has already sorted
    // them by name, which gives buildIndex its first-wins order.
    names.removeIf([](const QString &name) { return !name.endsWith(QStringLiteral("images.dat")); });
    return names;
}

// Which versions of the files an index was built from.
QByteArray versionsOf(const QString &dir, const QStringList &names)
{
    QByteArray versions;
    for (const QString &name : names) {
        const QByteArray stamp = fileStamp(dir + u'/' + name);
        // Files with no stamp are left out of the signature; the NUL and newline keep each name,
        // stamp and entry apart in the bytes compared.
        if (!stamp.isEmpty())
            versions += name.toUtf8() + '\0' + stamp + '\n';
    }
    return versions;
}

LocalWorkIndex buildIndex(const QString &dir, const QStringList &names)
{
    LocalWorkIndex index;
    for (const QString &name : names) {
        QFile file(dir + u'/' + name);
        // Unreadable, empty, undecodable or non-array files are skipped without failing the whole
        // index.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (bytes.isEmpty())
            continue;
        const std::optional<Json> decoded = parseJson(bytes);
        if (!decoded || !decoded->is_array())
            continue;
        for (const Json &record : *decoded) {
            QString id;
            // Files are read in name order and the first record of an id is kept, so a later file
            // never overrides an earlier one.
            if (countsAsWork(record, &id) && !index.contains(id))
                index.insert(id, record);
        }
    }
    return index;
}

// The index of a folder is built once per version of its files and shared by every screen that
// asks; a change of any file (or one more or fewer) builds it again.
LocalWorkIndex cachedIndexOf(const QString &dir)
{
    struct Built
    {
        QByteArray versions;
        LocalWorkIndex index;
    };
    // Static and shared across threads, because loadLocalWorkIndex calls this from the thread
    // pool.
    static QMutex mutex;
    static QHash<QString, Built> built;

    const QStringList names = catalogueFiles(dir);
    const QByteArray versions = versionsOf(dir, names);
    {
        const QMutexLocker lock(&mutex);
        const auto it = built.constFind(dir);
        if (it != built.constEnd() && it->versions == versions)
            return it->index;
    }
    // Built outside the lock so lookups for other folders are not held up; callers that both see a
    // stale entry may each build, and the last insert stays.
    LocalWorkIndex index = buildIndex(dir, names);
    const QMutexLocker lock(&mutex);
    built.insert(dir, Built{versions, index});
    return index;
}

} // namespace

int artworkListThumbDecodeMaxSide(int columns, double devicePixelRatio, double screenWidth)
{
    const int cols = std::max(1, columns);
    // 48 is subtracted once and 10 for each gap between columns. Example: width 1000, 4 columns
    // gives (1000 − 48 − 30) / 4 = 230.5; at ratio 2, round(230.5 × 2 × 2) = 922.
    const double cell = (screenWidth - 48.0 - (cols - 1) * 10.0) / cols;
    // Below 40 logical pixels of width the lower bound wins.
    const double bounded = std::max(40.0, std::min(cell, screenWidth));
    const double side = std::round(bounded * devicePixelRatio * 2.0);
    // A non-finite product, such as one from an infinite pixel ratio, falls back to the minimum.
    if (!std::isfinite(side))
        return 320;
    return int(std::clamp(side, 320.0, 2000.0));
}

ArtworkGridCover *artworkGridCover(const std::optional<ImageSource> &source, double coverW, double coverH,
                                   double scale, bool animate)
{
    return new ArtworkGridCover(source, coverW, coverH, scale, animate);
}

Json &dealArrayN(Json &list, int n)
{
    if (n <= 0 || !list.is_array())
        return list;
    // Example: 7 items with n 3 leave remainder 1, so two nulls are appended to make 9; a list
    // that is already a multiple of n is left as is.
    const size_t remainder = list.size() % size_t(n);
    if (remainder != 0) {
        for (size_t i = remainder; i < size_t(n); ++i)
            list.push_back(nullptr);
    }
    return list;
}

std::optional<QString> resolveWorkThumbPath(const QString &fileName, const QString &fallbackName,
                                            const QString &shopDir, const QString &workId)
{
    if (shopDir.isEmpty())
        return std::nullopt;
    // fileName is tried before fallbackName; when both are the same, the second check only repeats
    // the first.
    for (const QString &name : {fileName, fallbackName}) {
        const std::optional<QString> path = MediaNaming::mediaPath(shopDir, workId, name);
        if (path && QFileInfo(*path).isFile())
            return path;
    }
    return std::nullopt;
}

std::optional<QString> resolveLocalWorkCover(const ArtWorkLayoutSettings &settings, const QString &shopDir,
                                             const Json &workId, const LocalWorkIndex &index)
{
    if (workId.is_null())
        return std::nullopt;
    const QString id = jsonText(workId);
    const auto it = index.constFind(id);
    if (it == index.constEnd() || !it->is_object())
        return std::nullopt;
    // A layout without a positive cover width and height uses nameF; otherwise the settings choose
    // the field.
    const QString key = settings.coverW < 1 || settings.coverH < 1 ? QStringLiteral("nameF") : settings.imageFieldKey();
    const QString name = jsonString(*it, "name");
    const QString chosen = jsonString(*it, key.toUtf8().constData());
    if (name.isEmpty() && chosen.isEmpty())
        return std::nullopt;
    // An empty chosen field falls back to name, and name is also the fallback file, so with both
    // set the chosen file is tried first, then name.
    const QString fileName = kCoverPrefix + (chosen.isEmpty() ? name : chosen);
    return resolveWorkThumbPath(fileName, kCoverPrefix + name, shopDir, id);
}

QCoro::Task<LocalWorkIndex> loadLocalWorkIndex(QString dir)
{
    // A missing folder, or a path that is not a folder, yields an empty index without starting a
    // thread.
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        co_return LocalWorkIndex();
    // The absolute path is the cache key, so relative and absolute spellings of one folder share
    // an entry.
    const QString folder = QFileInfo(dir).absoluteFilePath();
    QFuture<LocalWorkIndex> indexing = QtConcurrent::run([folder] { return cachedIndexOf(folder); });
    LocalWorkIndex index = co_await indexing;
    co_return index;
}

QString artworkNetworkCoverUrl(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    const QString parameter = coverParameter();
    // There are three cases. With no query, ?param is appended. With a query but no
    // x-oss-process=, &param is appended. Otherwise that parameter, up to the next &, is replaced
    // by the cover parameter, e.g. a?x-oss-process=old&b=1 becomes a?<param>&b=1.
    const qsizetype question = trimmed.indexOf(u'?');
    if (question < 0)
        return trimmed + u'?' + parameter;
    const QString base = trimmed.left(question);
    QString query = trimmed.mid(question + 1);
    const qsizetype start = query.indexOf(QStringLiteral("x-oss-process="));
    if (start < 0)
        return trimmed + u'&' + parameter;
    qsizetype end = query.indexOf(u'&', start);
    if (end < 0)
        end = query.size();
    query.replace(start, end - start, parameter);
    return base + u'?' + query;
}
