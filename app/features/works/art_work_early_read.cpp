/*
 * Starts background reads of the category tree and works files for one load, and hands their
 * results to that load's tree and works calls. When an early result is absent or failed, those
 * calls fall back to the usual backed-up read. start stores both futures, with the token and
 * folder, in _reads. tree takes out only the tree future, while works takes over all of _reads, so
 * tree must be called before works for the early tree to be used.
 */
#include "features/works/art_work_early_read.h"

#include "commons/storage/recovery_file_reader.h"
#include "features/works/art_work_data.h"
#include "data/catalogue_record_check.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {

using Check = CatalogueRecordCheck;
constexpr JsonRecordFilter kTreeFilter = &Check::listFilter<Check::Kind::shopTypeTree>;
constexpr JsonRecordFilter kWorksFilter = &Check::listFilter<Check::Kind::worksListFile>;

} // namespace

// A repeat call for the same load keeps the running reads. Any other call drops the previous reads
// first, so a shop missing either file is left with nothing stored.
void ArtWorkEarlyRead::start(qint64 token, const QString &shopDir)
{
    if (startedFor(token, shopDir))
        return;
    _reads.reset();
    if (!QFileInfo(shopDir + u'/' + kWorksFile).isFile() || !QFileInfo(shopDir + u'/' + kTreeFile).isFile())
        return;
    // Read, parse and convert in one job each: a load that finds them done goes on at once,
    // without waiting for a turn of the UI loop, which is busy laying out and drawing the screen.
    // A list the record check refuses is left to the usual read, which turns to the backup.
    const auto readList = [](const QString &file, JsonRecordFilter filter) -> std::shared_ptr<Json> {
        // Any failure along the way gives null, which sends tree or works to the usual read.
        const TextResult read = RecoveryFileReader::readTextNow(file);
        std::optional<Json> list = read.ok ? parseJson(read.text) : std::nullopt;
        if (!list || !list->is_array() || list->empty() || !filter(*list) || list->empty())
            return nullptr;
        return std::make_shared<Json>(std::move(*list));
    };
    QFuture<std::shared_ptr<Json>> tree = QtConcurrent::run(readList, shopDir + u'/' + kTreeFile, kTreeFilter);
    // The works job also converts the records with worksFromList, so the UI thread receives them
    // ready to use.
    QFuture<std::shared_ptr<Json>> works = QtConcurrent::run([readList, file = shopDir + u'/' + kWorksFile] {
        const std::shared_ptr<Json> list = readList(file, kWorksFilter);
        return list ? std::make_shared<Json>(ArtWorkData::worksFromList(*list)) : nullptr;
    });
    _reads = Reads{token, shopDir, std::move(works), std::move(tree)};
}

bool ArtWorkEarlyRead::startedFor(qint64 token, const QString &shopDir) const
{
    return _reads && _reads->token == token && _reads->shopDir == shopDir;
}

// Never waits and leaves the reads in place, so works can still take them over later.
std::shared_ptr<Json> ArtWorkEarlyRead::worksIfIn(qint64 token, const QString &shopDir) const
{
    if (!startedFor(token, shopDir) || !_reads->works.isFinished())
        return nullptr;
    return _reads->works.result();
}

QCoro::Task<Json> ArtWorkEarlyRead::tree(QString shopDir, qint64 token)
{
    if (startedFor(token, shopDir) && _reads->tree) {
        // exchange empties the slot, so a second tree call for the same load reads the file.
        const QFuture<std::shared_ptr<Json>> early = *std::exchange(_reads->tree, std::nullopt);
        const std::shared_ptr<Json> tree = co_await early;
        if (tree)
            co_return std::move(*tree);
    }
    QCoro::Task<Json> reading = RecoveryFileReader::readJsonListWithBackupFallback(shopDir + u'/' + kTreeFile, kTreeFilter);
    co_return co_await std::move(reading);
}

QCoro::Task<Json> ArtWorkEarlyRead::works(QString shopDir, qint64 token)
{
    if (_reads && _reads->token == token) {
        // Taken whenever the token matches, even for another folder; in that case the early read
        // is dropped unused.
        const Reads early = std::move(*_reads);
        _reads.reset();
        if (early.shopDir == shopDir) {
            const std::shared_ptr<Json> works = co_await early.works;
            if (works)
                co_return std::move(*works);
        }
    }
    QCoro::Task<Json> decoding = readWorks(shopDir);
    co_return co_await std::move(decoding);
}

QCoro::Task<Json> ArtWorkEarlyRead::readWorks(QString shopDir)
{
    QCoro::Task<Json> reading = RecoveryFileReader::readJsonListWithBackupFallback(shopDir + u'/' + kWorksFile, kWorksFilter);
    const Json list = co_await std::move(reading);
    co_return ArtWorkData::worksFromList(list);
}
