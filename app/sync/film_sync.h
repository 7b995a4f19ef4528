#pragma once

#include "sync/store_payload.h"
#include "sync/sync_kind.h"

#include <QElapsedTimer>
#include <memory>
#include <optional>
#include <vector>

// The short films: "uploadFilm" → "-4images.dat" with the recommend store first, each film's
// cover and video under "imagedatas/-4_<film id>", "films" for the film page once the covers are
// there and "boVideo" for the film player once the videos are.
//
// One chain runs two stages under the kind's one mark: the list stage fetches the covers and hands
// the mark to the video stage, which fetches the videos and records their local names.
class FilmSync final : public SyncKind
{
public:
    explicit FilmSync(SyncEngine &engine);

    static inline const QString kRecommendStoreId = QStringLiteral("recommend");
    static inline const QString kRecommendStoreName = QStringLiteral("推荐");

    struct VideoName
    {
        QString name;    // the file name in the film's folder (may be empty: no file can hold it)
        QString houzhui; // the extension the film player is told
    };
    // The local name and extension of a film's video, from its `videotitle` and `videourl`.
    static VideoName videoNameOf(const QString &videoTitle, const QString &videoUrl);

    // The chain's store list as the film page gets it; nullopt once the chain has ended or a stop
    // has been reset.
    std::optional<Json> storeList() const;

private:
    struct FilmIn
    {
        QString id;
        QString name;
        QString cover;
        Json videourl;   // as received; null when absent
        Json videotitle; // as received; null when absent
        bool recommend = false;
    };
    using StoreIn = StorePayload<FilmIn>;
    // One film record; a recommended film's record sits in two stores at once.
    struct Film
    {
        QString id;
        QString videoUrl;
        QString videoTitle;
        Json object;
    };
    struct Store
    {
        Json storeid;
        Json storename;
        std::vector<std::shared_ptr<Film>> mvs;
    };
    using StoreList = std::vector<std::shared_ptr<Store>>;

protected:
    void newWorkingLists() override;
    QCoro::Task<> runFirstStage(Json payload) override { return _uploadFilmList(std::move(payload)); }

private:
    // A film of the payload; nullopt (logged in lines) when malformed.
    static std::optional<FilmIn> decodeFilm(const Json &item, const QString &where, SkipLines &lines);

    QCoro::Task<> _uploadFilmList(Json payload);
    QCoro::Task<std::shared_ptr<Film>> coverFilm(QString shopDir, FilmIn film);
    static void placeStore(StoreList &list, const std::shared_ptr<Store> &store, const std::shared_ptr<Store> &recommend);

    QCoro::Task<> _uploadFilmVideo(quint64 gen, QString shopDir, std::shared_ptr<StoreList> list);
    QCoro::Task<> syncVideo(QString shopDir, std::shared_ptr<Film> film);

    static Json render(const StoreList &list);
    void _stopUploadFilms(quint64 gen);
    QCoro::Task<> writeDataFile(QString shopDir, Json list);

    std::shared_ptr<StoreList> _stores;
};
