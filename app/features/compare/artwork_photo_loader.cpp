/*
 * Reads one work's photos from the shop's details file. load gives up at once if the shop folder
 * is empty or neither the file nor its ".bak" exists. Otherwise it awaits the backup-aware reader
 * with a list-of-objects check and passes the decoded value to photosOf. Any missing step gives an
 * empty list. photosOf takes the first entry whose id matches and turns each named detail into a
 * photo, with sizeOf supplying width and height.
 */
#include "features/compare/artwork_photo_loader.h"

#include "commons/storage/data_files.h"
#include "commons/storage/recovery_file_reader.h"
#include "features/compare/artwork_compare_item.h"

#include <QFileInfo>

namespace {

constexpr double kMissingSize = 1000;

bool idMatches(const Json &entry, const Json &workId)
{
    const auto it = entry.find("id");
    // A missing "id" compares as JSON null.
    const Json id = it == entry.end() ? Json(nullptr) : *it;
    // If the raw values differ, the ids are compared as idTextOf gives them, so two ids of
    // different JSON types still match when both yield the same text.
    return id == workId || ArtworkCompareItem::idTextOf(id) == ArtworkCompareItem::idTextOf(workId);
}

QString nameOf(const Json &detail)
{
    const auto it = detail.find("name");
    // A missing name and a null name both give an empty name, and photosOf skips that detail.
    if (it == detail.end() || it->is_null())
        return {};
    return jsonText(*it);
}

} // namespace

double ArtworkPhotoLoader::sizeOf(const Json &value)
{
    if (value.is_number()) {
        const double number = value.get<double>();
        // Zero and negative sizes count as missing: 0 or -5 gives 1000.
        return number > 0 ? number : kMissingSize;
    }
    if (value.is_string()) {
        bool ok = false;
        // A string is trimmed before parsing: " 1500 " gives 1500, while "abc" or "-3" gives 1000.
        const double number = fromStd(value.get<std::string>()).trimmed().toDouble(&ok);
        return ok && number > 0 ? number : kMissingSize;
    }
    return kMissingSize;
}

QList<ArtworkPhoto> ArtworkPhotoLoader::photosOf(const Json &entries, const Json &workId)
{
    if (!entries.is_array())
        return {};
    const Json *entry = nullptr;
    for (const Json &candidate : entries) {
        if (candidate.is_object() && idMatches(candidate, workId)) {
            entry = &candidate;
            // Only the first matching entry is used; later entries with the same id are ignored.
            break;
        }
    }
    if (!entry)
        return {};
    const auto details = entry->find("details");
    if (details == entry->end() || !details->is_array())
        return {};
    QList<ArtworkPhoto> photos;
    for (const Json &detail : *details) {
        if (!detail.is_object())
            continue;
        const QString name = nameOf(detail);
        if (name.isEmpty())
            continue;
        ArtworkPhoto photo;
        photo.url2250 = QStringLiteral("2250_") + name;
        photo.url1000 = QStringLiteral("1000_") + name;
        photo.url100 = QStringLiteral("100_") + name;
        photo.width = sizeOf(detail.contains("width") ? detail.at("width") : Json());
        photo.height = sizeOf(detail.contains("height") ? detail.at("height") : Json());
        // ordern counts only the photos kept, so skipped details leave no gaps: details named,
        // unnamed, named get ordern 0 and 1.
        photo.ordern = int(photos.size());
        photos.append(photo);
    }
    return photos;
}

QCoro::Task<QList<ArtworkPhoto>> ArtworkPhotoLoader::load(QString shopDir, Json workId)
{
    const QString file = shopDir + u'/' + kDetailsFile;
    if (shopDir.isEmpty() || (!QFileInfo::exists(file) && !QFileInfo::exists(file + QStringLiteral(".bak"))))
        co_return QList<ArtworkPhoto>{};
    QCoro::Task<JsonFileResult> reading = RecoveryFileReader::readJsonWithBackup(file, &RecoveryFileReader::isListOfObjects);
    const JsonFileResult read = co_await std::move(reading);
    if (!read.value)
        co_return QList<ArtworkPhoto>{};
    co_return photosOf(*read.value, workId);
}
