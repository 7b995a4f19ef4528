/*
 * Folds download entries into one group per item folder and formats each group for the folder
 * table. fromEntries walks the entries once: a hash from lookup key to vector index keeps the
 * groups in order of first sight while it counts total and done files and adds up the on-disk size
 * of each done file. sortedByWorkIds then reorders a finished list so the given work ids come
 * first. keyOfDir supplies the key that both functions match on.
 */
#include "features/downloads/download_folder_group.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <sys/stat.h>
#include <vector>

namespace {

// A group while entries are added to it.
struct _Accum
{
    QString key;
    QString title;
    qint64 bytes = 0;
    int doneCount = 0;
    int totalCount = 0;
};

// The size of a regular file; 0 when it is missing or cannot be read.
qint64 fileBytes(const QString &path)
{
    // stat works on the locally encoded path. Anything that is not a regular file, such as a
    // directory or a missing path, counts as 0 bytes, so it adds nothing to the group.
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return qint64(info.st_size);
}

} // namespace

QString DownloadFolderGroup::statusText() const
{
    return complete() ? QStringLiteral("已下载") : QStringLiteral("未下载");
}

QString DownloadFolderGroup::sizeText() const
{
    if (_bytes <= 0)
        return QStringLiteral("--");
    // Sizes are in units of 1048576 bytes with two decimals. For example, 12949914 bytes gives
    // "12.35M".
    return QString::number(double(_bytes) / 1048576.0, 'f', 2) + u'M';
}

QString DownloadFolderGroup::displayTitle() const
{
    // With both parts set this gives "12 - title". Otherwise whichever part is set is returned,
    // and an empty string if neither is.
    if (!_key.isEmpty() && !_title.isEmpty())
        return _key + QStringLiteral(" - ") + _title;
    return _title.isEmpty() ? _key : _title;
}

QString DownloadFolderGroup::keyOfDir(const QString &dir)
{
    const qsizetype underscore = dir.lastIndexOf(u'_');
    // With no underscore, or one at the very end, the whole name is kept. For "-1_12" the last
    // underscore is at index 2, so mid(3) gives "12". An empty name stays empty.
    if (underscore < 0 || underscore == dir.size() - 1)
        return dir;
    return dir.mid(underscore + 1);
}

QList<DownloadFolderGroup> DownloadFolderGroup::fromEntries(const DownloadEntryList &entries)
{
    std::vector<_Accum> groups;
    QHash<QString, std::size_t> byKey;
    for (const DownloadEntry &entry : entries) {
        const QString workTitle = entry.workTitle.trimmed();
        const QString name = entry.name.trimmed();
        const QString key = keyOfDir(entry.dir.trimmed());
        const QString title = workTitle.isEmpty() ? name : workTitle;
        // An entry with no title, no name and no folder belongs to no group and is not counted
        // anywhere.
        if (title.isEmpty() && key.isEmpty())
            continue;
        // A non-empty key is only produced by a non-empty folder. Entries without a folder fall
        // back to their title, so same-titled entries share one group.
        const QString lookup = key.isEmpty() ? title : key;
        auto found = byKey.constFind(lookup);
        std::size_t index;
        if (found == byKey.cend()) {
            // The index is taken before push_back, so it names the slot the new group is about to
            // fill.
            index = groups.size();
            byKey.insert(lookup, index);
            groups.push_back(_Accum{key, title});
        } else {
            index = *found;
        }
        _Accum &group = groups[index];
        // The first entry may have set only the key. The first later entry that has a title
        // supplies it.
        if (group.title.isEmpty() && !title.isEmpty())
            group.title = title;
        ++group.totalCount;
        // Only done files are measured. Each one is a stat call, made while the loop runs.
        if (entry.done) {
            ++group.doneCount;
            if (!entry.path.isEmpty())
                group.bytes += fileBytes(entry.path);
        }
    }
    QList<DownloadFolderGroup> result;
    result.reserve(qsizetype(groups.size()));
    for (const _Accum &group : groups)
        result.append(DownloadFolderGroup(group.key, group.title, group.bytes, group.doneCount, group.totalCount));
    return result;
}

QList<DownloadFolderGroup> DownloadFolderGroup::sortedByWorkIds(const QList<DownloadFolderGroup> &groups,
                                                                const QStringList &workIds)
{
    // With nothing to reorder, the input comes back unchanged.
    if (groups.isEmpty() || workIds.isEmpty())
        return groups;
    QHash<QString, qsizetype> indexByKey;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        // Only the first group for each non-empty key is indexed.
        if (!groups[i].key().isEmpty() && !indexByKey.contains(groups[i].key()))
            indexByKey.insert(groups[i].key(), i);
    }
    QList<DownloadFolderGroup> result;
    QSet<QString> placed;
    for (const QString &workId : workIds) {
        const auto found = indexByKey.constFind(workId);
        // Ids with no group, and ids already placed, are skipped.
        if (found == indexByKey.cend() || placed.contains(workId))
            continue;
        placed.insert(workId);
        result.append(groups[*found]);
    }
    for (const DownloadFolderGroup &group : groups) {
        // Groups without a key are always kept in their original order. A keyed group is added
        // once: one already placed by an id, or a later group with the same key, is left out.
        if (group.key().isEmpty()) {
            result.append(group);
        } else if (!placed.contains(group.key())) {
            placed.insert(group.key());
            result.append(group);
        }
    }
    return result;
}
