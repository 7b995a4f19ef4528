/*
 * Syncs the micro-film section in two chained stages. The list stage first decodes the payload
 * into stores of films and fetches each film's two cover sizes. It then builds the store list with
 * a recommend store in front, emits "films", writes the data file and starts the video stage as
 * its own task on the same list. The video stage validates or downloads each film's video, emits
 * "boVideo", rewrites the file and drops the working list. Both stages capture the generation and
 * check it through mayContinue, whose stop operation resets _stores.
 */
#include "sync/film_sync.h"

#include "commons/storage/app_logger.h"
#include "data/catalogue_record_check.h"
#include "commons/storage/atomic_file_writer.h"
#include "commons/storage/data_files.h"
#include "commons/event_bus.h"
#include "sync/media_naming.h"
#include "sync/sync_engine.h"

namespace {

const QString kListStage = QStringLiteral("upload_film_list");
const QString kVideoStage = QStringLiteral("upload_film_video");
const QString kVideoCheckStage = QStringLiteral("微电影视频");
const QString kDataFile = QStringLiteral("-4images.dat");
const QString kFolderPrefix = QStringLiteral("-4_");
const QString kCoverLabel = QStringLiteral("微电影封面:");
const QString kVideoLabel = QStringLiteral("微电影视频:");
const QString kKind = QStringLiteral("film");
const QString kCoverWidth = QStringLiteral("1000");
const QString kDefaultHouzhui = QStringLiteral("mp4");

// Absent, null or text; anything else makes the film malformed.
bool isOptionalText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() || it->is_string();
}

} // namespace

FilmSync::FilmSync(SyncEngine &engine)
    : SyncKind(engine, QStringLiteral("uploadFilm"))
{
}

void FilmSync::newWorkingLists()
{
    // Each run gets a fresh list, while a running chain keeps its own pointer to the old one.
    _stores = std::make_shared<StoreList>();
}

void FilmSync::_stopUploadFilms(quint64 gen)
{
    // Only the member is reset; chains holding the list keep it.
    stop(gen, [this] { _stores.reset(); });
}

std::optional<Json> FilmSync::storeList() const
{
    if (!_stores)
        return std::nullopt;
    // Null before a run, after a stop and after the video stage's reset.
    return render(*_stores);
}

// A title wins and always gets mp4; otherwise a url with a slash gives the name and type from the
// url, and anything else gives an empty name with mp4. For example, title "a" with url "x/b.mov"
// gives ("a", "mp4").
FilmSync::VideoName FilmSync::videoNameOf(const QString &videoTitle, const QString &videoUrl)
{
    if (!videoTitle.isEmpty())
        return {videoTitle, kDefaultHouzhui};
    if (videoUrl.contains('/'))
        return {MediaNaming::mediaName(videoUrl), MediaNaming::mediaType(videoUrl)};
    return {QString(), kDefaultHouzhui};
}

// ---------------------------------------------------------------------------------------------
// The payload

std::optional<FilmSync::FilmIn> FilmSync::decodeFilm(const Json &item, const QString &where, SkipLines &lines)
{
    // The record check comes first, then the text fields and the video fields are checked here;
    // each refusal logs one skip line for the item.
    if (const auto reason = CatalogueRecordCheck::refusal(CatalogueRecordCheck::Kind::filmReply, item)) {
        StoreIn::warnSkipped(lines, kKind, QStringLiteral("item"), *reason, where);
        return std::nullopt;
    }
    const auto id = jsonTextField(item, "id");
    const auto name = jsonTextField(item, "name");
    const auto cover = jsonTextField(item, "cover_webp");
    if (!id || !name || !cover) {
        StoreIn::warnSkipped(lines, kKind, QStringLiteral("item"), QStringLiteral("missing_text_field"), where);
        return std::nullopt;
    }
    if (!isOptionalText(item, "videourl") || !isOptionalText(item, "videotitle")) {
        StoreIn::warnSkipped(lines, kKind, QStringLiteral("item"), QStringLiteral("video_field_not_text"), where);
        return std::nullopt;
    }
    // The video fields keep their raw JSON, with an absent field becoming null, so they are
    // written back as they came; isrecommend counts only when it reads as "1".
    return FilmIn{*id,
                  *name,
                  *cover,
                  item.value("videourl", Json()),
                  item.value("videotitle", Json()),
                  jsonString(item, "isrecommend") == QLatin1String("1")};
}

// ---------------------------------------------------------------------------------------------
// List stage

QCoro::Task<> FilmSync::_uploadFilmList(Json payload)
{
    const auto alive = _engine.aliveFlag();
    const quint64 gen = generation();
    const auto list = _stores; // this chain's list, whatever a stop's reset makes of the member
    const QElapsedTimer stopwatch = _engine.stageStart(kListStage, SyncEngine::safeListLength(payload));
    const QString shopDir = co_await _engine.syncShopFolder();
    if (!*alive)
        co_return;
    if (!payload.is_array()) {
        // A broken reply must not empty the stored list.
        endRefusedChain(gen, kListStage, stopwatch, payload);
        co_return;
    }
    RecordTally tally;
    // Each store's films are read from its "mvs" field through decodeFilm.
    const std::vector<StoreIn> stores = StoreIn::decodeList(payload, "mvs", kKind, &decodeFilm, tally);
    if (!acceptsReply(tally)) {
        endUnwrittenChain(gen, kListStage, stopwatch);
        co_return;
    }
    // A single recommend store per run collects the recommended films across all stores.
    const auto recommend = std::make_shared<Store>(Store{Json(toStd(kRecommendStoreId)), Json(toStd(kRecommendStoreName)), {}});

    bool stopped = false;
    const auto stopOperation = [this, gen] { _stopUploadFilms(gen); };
    for (const StoreIn &in : stores) {
        if (!mayContinue(gen, stopped, stopOperation))
            break;
        // A fresh store object per run, so placeStore replaces the old entry of that id rather
        // than adding to it.
        const auto store = std::make_shared<Store>(Store{in.storeid, in.storename, {}});
        for (const FilmIn &filmIn : in.items) {
            co_await SyncEngine::giveTurn();
            if (!*alive)
                co_return;
            if (!mayContinue(gen, stopped, stopOperation))
                break;
            const std::shared_ptr<Film> film = co_await coverFilm(shopDir, filmIn);
            if (!*alive)
                co_return;
            store->mvs.push_back(film);
            if (filmIn.recommend)
                recommend->mvs.push_back(film);
            // The list is brought up to date after every film, not only after each store.
            placeStore(*list, store, recommend);
        }
    }

    const bool allowed = !stopped && live(gen);
    if (allowed)
        bus().emit(QStringLiteral("films"), render(*list));
    if (allowed) {
        co_await writeDataFile(shopDir, render(*list));
        if (!*alive)
            co_return;
    }
    _uploadFilmVideo(gen, shopDir, list); // runs on as its own task, holding the mark
    // The end line is written once the video stage has been started, and the store count includes
    // the recommend store once any film was placed.
    _engine.stageEnd(kListStage, stopwatch, QStringLiteral("stores=%1 allowUpload=%2")
                                                .arg(list->size())
                                                .arg(logFlag(_engine.allowUpload())));
}

QCoro::Task<std::shared_ptr<FilmSync::Film>> FilmSync::coverFilm(QString shopDir, FilmIn in)
{
    const auto alive = _engine.aliveFlag();
    const QString folder = kFolderPrefix + in.id;
    const QString name = MediaNaming::mediaName(in.cover);
    // Each size is fetched only when missing, and the returned name goes into the film's record.
    const QString url1000 = co_await _engine.downloadImageIfMissing(
        shopDir, MediaNaming::withResize(in.cover, kCoverWidth), MediaNaming::kPrefix1000 + name, folder, kCoverLabel);
    // The null film returned here is never used, because the caller returns on the same flag.
    if (!*alive)
        co_return std::shared_ptr<Film>();
    const QString url2250 = co_await _engine.downloadImageIfMissing(
        shopDir, MediaNaming::deskImageUrl(in.cover), MediaNaming::kPrefix2250 + name, folder, kCoverLabel);
    if (!*alive)
        co_return std::shared_ptr<Film>();

    auto film = std::make_shared<Film>();
    film->id = in.id;
    film->videoUrl = jsonText(in.videourl);
    film->videoTitle = jsonText(in.videotitle);
    // This is the record written to the file; the video stage later adds boVideo and houzhui to
    // it.
    film->object = Json{{"id", toStd(in.id)},
                        {"url1000", toStd(url1000)},
                        {"url2250", toStd(url2250)},
                        {"title", toStd(in.name)},
                        {"videoUrl", in.videourl},
                        {"videotitle", in.videotitle}};
    co_return film;
}

// Brings the store list up to date after a film: the store takes the place of every entry of its
// id (appended when there is none), and the recommend store, first, holds the recommended films.
void FilmSync::placeStore(StoreList &list, const std::shared_ptr<Store> &store, const std::shared_ptr<Store> &recommend)
{
    // Every entry of the store's id is replaced, and the recommend entry's films are overwritten
    // with the recommend store's current ones.
    const Json recommendId(toStd(kRecommendStoreId));
    bool storePlaced = false;
    bool recommendPlaced = false;
    for (auto &entry : list) {
        if (entry->storeid == store->storeid) {
            entry = store;
            storePlaced = true;
        }
        if (entry->storeid == recommendId) {
            entry->mvs = recommend->mvs;
            recommendPlaced = true;
        }
    }
    if (!storePlaced)
        list.push_back(store);
    // The recommend store goes in front when it is first placed, even while it is empty: after the
    // first film the list reads [recommend, store].
    if (!recommendPlaced)
        list.insert(list.begin(), recommend);
}

Json FilmSync::render(const StoreList &list)
{
    // Each film is rendered from its shared object, so a recommended film shows the same record in
    // both stores.
    Json stores = Json::array();
    for (const auto &store : list) {
        Json films = Json::array();
        for (const auto &film : store->mvs)
            films.push_back(film->object);
        stores.push_back(Json{{"storeid", store->storeid}, {"storename", store->storename}, {"mvs", std::move(films)}});
    }
    return stores;
}

QCoro::Task<> FilmSync::writeDataFile(QString shopDir, Json list)
{
    co_await AtomicFileWriter::writeString(shopDir + '/' + kDataFile, dumpJson(list));
}

// ---------------------------------------------------------------------------------------------
// Video stage

QCoro::Task<> FilmSync::_uploadFilmVideo(quint64 gen, QString shopDir, std::shared_ptr<StoreList> list)
{
    const auto alive = _engine.aliveFlag();
    // The stage size is the store count, the recommend store included.
    const QElapsedTimer stopwatch = _engine.stageStart(kVideoStage, qint64(list->size()));
    const auto stopOperation = [this, gen] { _stopUploadFilms(gen); };

    bool stopped = false;
    // The recommend store comes first, so a recommended film is visited twice: the second visit
    // finds its video in place, or tries a failed download once more.
    for (const auto &store : *list) {
        if (!mayContinue(gen, stopped, stopOperation))
            break;
        for (const auto &film : store->mvs) {
            co_await SyncEngine::giveTurn();
            if (!*alive)
                co_return;
            if (!mayContinue(gen, stopped, stopOperation))
                break;
            co_await syncVideo(shopDir, film);
            if (!*alive)
                co_return;
        }
    }

    const bool allowed = !stopped && live(gen);
    if (allowed)
        bus().emit(QStringLiteral("boVideo"), render(*list));
    if (allowed) {
        co_await writeDataFile(shopDir, render(*list));
        if (!*alive)
            co_return;
    }

    // The working list is dropped only if no newer run has begun since this one.
    if (gen == generation())
        _stores.reset();
    endClosingStage(gen, kVideoStage, stopwatch);
}

QCoro::Task<> FilmSync::syncVideo(QString shopDir, std::shared_ptr<Film> film)
{
    const auto alive = _engine.aliveFlag();
    // A film without a video url gets an empty boVideo and houzhui and sends no request.
    if (film->videoUrl.isEmpty()) {
        film->object["boVideo"] = "";
        film->object["houzhui"] = "";
        co_return;
    }
    const VideoName video = videoNameOf(film->videoTitle, film->videoUrl);
    const QString folder = kFolderPrefix + film->id;
    QString stored = video.name;
    // When no target path is given, the cache check is skipped and the download is tried.
    const auto target = SyncEngine::mediaTarget(shopDir, folder, video.name);
    bool cached = false;
    if (target) {
        // A valid cached video skips the download and keeps the derived name.
        cached = co_await _engine.isCachedVideoValid(*target, kVideoCheckStage);
        if (!*alive)
            co_return;
    }
    if (!cached) {
        // A refused name is failed (and recorded) by the download operation without a request.
        const QString result = co_await _engine.downLoadVideo2(shopDir, film->videoUrl, video.name, folder, kVideoLabel);
        if (!*alive)
            co_return;
        // A failed download stores "failed" as boVideo, while houzhui keeps the derived ending.
        if (result == QLatin1String("failed"))
            stored = result;
    }
    film->object["boVideo"] = toStd(stored);
    film->object["houzhui"] = toStd(video.houzhui);
}
