// The films kind run against the stand-in's demo catalogue with real files: the recommend store,
// the covers, the videos with their local names and extensions, cached videos, failed downloads,
// unsafe names and a stop.
#include "commons/event_bus.h"
#include "sync/film_sync.h"
#include "sync/catalogue_expectations.h"
#include "sync/media_page_sync_fixture.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QFileInfo>

namespace {

using CatalogueExpectations::filmMedia;

const QString kDataFile = QStringLiteral("-4images.dat");

class FilmSyncTest : public MediaPageSyncFixture
{
protected:
    // The films data file sits directly in the shop directory.
    QString dataFile() const { return shopDir() + '/' + kDataFile; }
    bool busy() const { return engine->films().busy(); }
    void runFilms(const Json &payload)
    {
        // The chain is started with the "uploadFilm" event, and busy() is passed to runChain as
        // the kind's running state.
        runChain(QStringLiteral("uploadFilm"), payload, [this] { return busy(); });
    }

    // One film's record once its cover and video are in place.
    Json filmRecord(const DemoCatalogue::Film &film) const
    {
        // The cover's stored name is used with both size prefixes, as on the other entry pages.
        const QString cover = storedName(film.cover.path);
        // A film without a video gets an empty videoUrl rather than the base address.
        const QString videoUrl = film.video.path.isEmpty() ? QString() : url(film.video.path);
        Json record{{"id", toStd(film.id)},
                    {"url1000", toStd("1000_" + cover)},
                    {"url2250", toStd("2250_" + cover)},
                    {"title", toStd(film.name)},
                    {"videoUrl", toStd(videoUrl)},
                    {"videotitle", toStd(film.videotitle)}};
        // There are three cases. With no video, both fields are empty. With a videotitle, boVideo
        // is that title and houzhui is always "mp4", whatever the address's extension. Otherwise
        // the name and extension come from the address.
        if (film.video.path.isEmpty()) {
            record["boVideo"] = "";
            record["houzhui"] = "";
        } else if (!film.videotitle.isEmpty()) {
            record["boVideo"] = toStd(film.videotitle);
            record["houzhui"] = "mp4";
        } else {
            record["boVideo"] = toStd(storedName(film.video.path));
            record["houzhui"] = toStd(QFileInfo(film.video.path).suffix());
        }
        return record;
    }
    // What "-4images.dat" should hold: the recommend store first, then every store with films.
    Json expectedDataFile(const DemoCatalogue &c) const
    {
        // Recommended films are gathered across stores in store order. Each recommended film
        // therefore appears twice, once here and once in its own store.
        Json recommended = Json::array();
        Json stores = Json::array();
        for (const DemoCatalogue::FilmStore &store : c.filmStores) {
            Json films = Json::array();
            for (const DemoCatalogue::Film &film : store.films) {
                films.push_back(filmRecord(film));
                if (film.recommend)
                    recommended.push_back(filmRecord(film));
            }
            // A store with no films is left out of the file.
            if (!films.empty())
                stores.push_back(Json{{"storeid", store.storeid}, {"storename", toStd(store.storename)}, {"mvs", films}});
        }
        // The recommend store is put first only when some store has films. A payload with no films
        // gives an empty array, as in the NoFilms case.
        if (!stores.empty())
            stores.insert(stores.begin(), Json{{"storeid", "recommend"}, {"storename", "推荐"}, {"mvs", recommended}});
        return stores;
    }
    // Strips the two fields that the "films" event lacks, because that event goes out before the
    // videos are resolved.
    static Json withoutVideoFields(Json stores)
    {
        for (Json &store : stores)
            for (Json &film : store["mvs"]) {
                film.erase("boVideo");
                film.erase("houzhui");
            }
        return stores;
    }
};

TEST_F(FilmSyncTest, DemoFilmsBecomeDataFileWithRecommendStoreAndFilmFolders)
{
    QByteArray fileAtFilms;
    // Captures the data file's contents at the moment "films" is emitted, to show when the file is
    // written relative to that event.
    const quint64 watch = bus().on("films", [&](const Json &) { fileAtFilms = TestEnv::readFile(dataFile()); });
    runFilms(catalogue.mvPart(baseUrl()));
    bus().off("films", watch);

    const Json expected = expectedDataFile(catalogue);
    EXPECT_EQ(readJsonFile(dataFile()), expected);
    // Besides matching as values, the file must be byte-equal to the compact dump of the expected
    // value.
    EXPECT_EQ(TestEnv::readFile(dataFile()), QByteArray::fromStdString(expected.dump()));
    // The film page gets the covers first (the file is written just after), the player the videos.
    EXPECT_EQ(eventNames(), (QStringList{"films", "boVideo"}));
    EXPECT_EQ(payloadsOf("films")[0], withoutVideoFields(expected));
    // The file was still empty when "films" went out, so the covers reach the page before the file
    // is written.
    EXPECT_TRUE(fileAtFilms.isEmpty());
    EXPECT_EQ(payloadsOf("boVideo")[0], expected);
    EXPECT_EQ(mediaFiles("-4_"), filmMedia(catalogue));
    // Film 12 has no videotitle, so its video is stored under the name made from its address.
    EXPECT_EQ(TestEnv::readFile(media("-4_12", "clips_abc.mov")), DemoCatalogue::makeVideo());

    // A recommended film is visited twice and fetched once.
    EXPECT_EQ(requestsFor("/media/film/11/wedding.mp4"), 1);
    EXPECT_EQ(requestsFor("/media/film/21/grow.mp4"), 1);

    EXPECT_EQ(stageLines("upload_film_list"),
              (QStringList{"upload_film_list start total=3", "upload_film_list end stores=3 allowUpload=true"}));
    EXPECT_EQ(stageLines("upload_film_video"),
              (QStringList{"upload_film_video start total=3", "upload_film_video end allowUpload=true"}));
    // The chain releases its store list when it ends.
    EXPECT_EQ(engine->films().storeList(), std::nullopt);

    // The next chain reuses every cover and video.
    standin.clearRequests();
    // A second chain with every cover and video on disk makes no media request.
    runFilms(catalogue.mvPart(baseUrl()));
    EXPECT_EQ(mediaRequestsUnder("/media/"), 0);
    EXPECT_EQ(readJsonFile(dataFile()), expected);
}

// One case: a videotitle and a video address, with the name and extension that
// FilmSync::videoNameOf should return for them.
struct VideoNameCase
{
    const char *videotitle;
    const char *videourl;
    const char *name;
    const char *houzhui;
};

// Lets gtest print a failing case as its title and address instead of raw bytes.
void PrintTo(const VideoNameCase &c, std::ostream *os)
{
    *os << '"' << c.videotitle << "\" \"" << c.videourl << '"';
}

class VideoNames : public ::testing::TestWithParam<VideoNameCase> {};

TEST_P(VideoNames, FollowTitleThenAddress)
{
    const VideoNameCase c = GetParam();
    const FilmSync::VideoName video = FilmSync::videoNameOf(c.videotitle, c.videourl);
    EXPECT_EQ(video.name, c.name);
    EXPECT_EQ(video.houzhui, c.houzhui);
}

// The first case shows that a title wins, with houzhui fixed to "mp4". The next cases take the
// last folder and file, joined by "_", keeping the extension's case; a dot in the folder name does
// not split it. A bare file name with no folder gives an empty name but still the extension "mp4".
// The test names are "Title" or "Address" plus the case index.
INSTANTIATE_TEST_SUITE_P(
    Films, VideoNames,
    ::testing::Values(VideoNameCase{"a.mov", "http://cdn/x/clip.webm", "a.mov", "mp4"},
                      VideoNameCase{"", "http://cdn/media/clips/abc.mov", "clips_abc.mov", "mov"},
                      VideoNameCase{"", "http://cdn/v/2024.05/film.MP4", "2024.05_film.MP4", "MP4"},
                      VideoNameCase{"", "video.mp4", "", "mp4"}),
    [](const auto &info) { return std::string(*info.param.videotitle ? "Title" : "Address") + std::to_string(info.index); });

// One payload variant, built from the demo's mv part, together with the store layout expected from
// it.
struct PlacementCase
{
    const char *name;
    std::function<Json(const Json &demo)> payload; // from the demo's `mv` part
    const char *stores; // "<storeid>[<film ids>]" of the file and of both events, joined by blanks
};

// Turns a store array into text such as "recommend[11,21] 1[11,12]", keeping the stores' order and
// each store's film order. An empty array gives "".
QString summary(const Json &stores)
{
    QStringList parts;
    for (const Json &store : stores) {
        QStringList ids;
        for (const Json &film : store["mvs"])
            ids << jsonText(film["id"]);
        parts << jsonText(store["storeid"]) + '[' + ids.join(',') + ']';
    }
    return parts.join(' ');
}

void PrintTo(const PlacementCase &c, std::ostream *os)
{
    *os << c.name;
}

class FilmPlacement : public FilmSyncTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(FilmPlacement, RecommendStoreLeadsAndEachStoreIdOccursOnce)
{
    // The data file, the "films" payload and the "boVideo" payload must all show the same layout.
    runFilms(GetParam().payload(catalogue.mvPart(baseUrl())));
    EXPECT_EQ(summary(readJsonFile(dataFile())), GetParam().stores);
    ASSERT_EQ(countOf("films"), 1);
    EXPECT_EQ(summary(payloadsOf("films")[0]), GetParam().stores);
    EXPECT_EQ(summary(payloadsOf("boVideo")[0]), GetParam().stores);
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, FilmPlacement,
    ::testing::Values(
        PlacementCase{"Demo", [](const Json &demo) { return demo; }, "recommend[11,21] 1[11,12] 2[21,22]"},
        PlacementCase{"NoFilms", [](const Json &demo) { return Json::array({demo[2]}); }, ""},
        PlacementCase{"NoneRecommended",
                      [](const Json &demo) {
                          Json store = demo[0];
                          for (Json &film : store["mvs"])
                              film["isrecommend"] = "0";
                          return Json::array({store});
                      },
                      "recommend[] 1[11,12]"},
        PlacementCase{"SameStoreIdTwice",
                      [](const Json &demo) {
                          Json later = demo[1];
                          later["storeid"] = "1";
                          return Json::array({demo[0], later});
                      },
                      "recommend[11,21] 1[21,22]"},
        PlacementCase{"MalformedItemsAreLeftOut",
                      [](const Json &demo) {
                          Json store = demo[0];
                          // Three things are dropped here: a store whose mvs is text, film 11 with
                          // a numeric videourl, and film 13 with only an id and a cover. Only film
                          // 12 is left, and it is not recommended.
                          store["mvs"][0]["videourl"] = 7;
                          store["mvs"].push_back(Json{{"id", "13"}, {"cover_webp", "x"}});
                          return Json::array({Json{{"storeid", "9"}, {"mvs", "none"}}, store});
                      },
                      "recommend[] 1[12]"},
        PlacementCase{"AStoreIdIsATextNotAName",
                      [](const Json &demo) {
                          Json stores = demo;
                          // A store id with a slash is kept as text. It is not used as a file
                          // name.
                          stores[0]["storeid"] = "a/b";
                          return stores;
                      },
                      "recommend[11,21] a/b[11,12] 2[21,22]"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FilmSyncTest, CachedVideosAreReusedAndShortOnesFetchedAgain)
{
    // A complete video from an earlier run, and a broken one a byte short of the minimum.
    TestEnv::writeFile(media("-4_11", "11_wedding.mp4"), QByteArray(SyncEngine::kMinCachedVideoBytes, 'v'));
    TestEnv::writeFile(media("-4_12", "clips_abc.mov"), QByteArray(SyncEngine::kMinCachedVideoBytes - 1, 'v'));
    runFilms(catalogue.mvPart(baseUrl()));

    EXPECT_EQ(requestsFor("/media/film/11/wedding.mp4"), 0);
    EXPECT_EQ(TestEnv::readFile(media("-4_11", "11_wedding.mp4")), QByteArray(SyncEngine::kMinCachedVideoBytes, 'v'));
    EXPECT_EQ(requestsFor("/media/film/clips/abc.mov"), 1);
    EXPECT_EQ(TestEnv::readFile(media("-4_12", "clips_abc.mov")), DemoCatalogue::makeVideo());
    // The log shows the numbers: the minimum is 102400 bytes, and the file written one byte short
    // has 102399.
    EXPECT_EQ(LogCapture::mirrorLinesWith("stage=微电影视频 video_too_small path=" + media("-4_12", "clips_abc.mov")
                                          + " size=102399 min=102400 -> redownload")
                  .size(),
              1);
    EXPECT_EQ(readJsonFile(dataFile()), expectedDataFile(catalogue));
}

// A failed video is listed as failed; a film whose video name or id is a path is no film: it is
// left out with its line and nothing of it is fetched or written.
TEST_F(FilmSyncTest, FailedVideosAreRecordedAsFailedAndUnsafeFilmsLeftOut)
{
    // Only film 12's video answers 404.
    standin.scriptPath("/media/film/clips/abc.mov").status(404);
    Json payload = catalogue.mvPart(baseUrl());
    payload[1]["mvs"][0]["videotitle"] = "../../victim.mp4"; // film 21, recommended
    payload[1]["mvs"][1]["id"] = "..";                      // film 22
    // A file where "../../victim.mp4" would land if joined below film 21's folder under
    // imagedatas. It must keep its contents.
    const QString victim = shopDir() + "/victim.mp4";
    TestEnv::writeFile(victim, "keep");
    runFilms(payload);

    const Json file = readJsonFile(dataFile());
    // Films 21 and 22 are dropped. Store 2 held only those two, so it disappears, and the
    // recommend store keeps only film 11.
    ASSERT_EQ(summary(file), "recommend[11] 1[11,12]");
    const Json &film12 = file[1]["mvs"][1];
    // A failed video is marked "failed" in boVideo but keeps the extension taken from its address.
    EXPECT_EQ(film12["boVideo"], "failed");
    EXPECT_EQ(film12["houzhui"], "mov");
    EXPECT_EQ(TestEnv::readFile(victim), "keep");
    EXPECT_EQ(mediaFiles("-4_2"), QStringList());
    // Here store and item are positions in the payload, not ids: payload[1] is the store with id
    // "2", and item 0 is film 21.
    EXPECT_EQ(LogCapture::mirrorLinesWith("film_item_skipped store=1 item=0 reason=videotitle_unsafe value=../../victim.mp4").size(), 1);
    EXPECT_EQ(LogCapture::mirrorLinesWith("film_item_skipped store=1 item=1 reason=id_unsafe value=..").size(), 1);

    const QString errorFile = shopDir() + "/errorimgs.txt";
    ASSERT_TRUE(TestEnv::waitUntil([&] { return QFileInfo::exists(errorFile); }));
    // Only the failed download is recorded. The left-out films add no failure line.
    EXPECT_EQ(readJsonFile(errorFile),
              Json::array({toStd("微电影视频:" + media("-4_12", "clips_abc.mov") + "|url:" + url("media/film/clips/abc.mov"))}));
}

TEST_F(FilmSyncTest, StopDuringTheCoversEmitsNothingAndKeepsTheFile)
{
    TestEnv::writeFile(dataFile(), "[\"old\"]");
    const Json payload = catalogue.mvPart(baseUrl());
    // On the first download start while uploads are still allowed, a second identical payload is
    // emitted and then the stop is made. Checking allowUpload makes this fire only once.
    const quint64 watch = bus().on("downloadProgress", [&](const Json &progress) {
        if (progress["status"] == "start" && allowUpload) {
            bus().emit("uploadFilm", payload); // held, then dropped by the stop
            allowUpload = false;
        }
    });
    runFilms(payload);
    bus().off("downloadProgress", watch);

    EXPECT_EQ(TestEnv::readFile(dataFile()), "[\"old\"]");
    EXPECT_TRUE(eventNames().isEmpty());
    EXPECT_FALSE(engine->films().hasPending());
    // Only film 11's two covers finished before the stop, and its video was never fetched.
    EXPECT_EQ(mediaFiles("-4_"), (QStringList{"-4_11/1000_11_cover.jpg", "-4_11/2250_11_cover.jpg"}));
    EXPECT_EQ(requestsFor("/media/film/11/wedding.mp4"), 0);
    EXPECT_EQ(stageLines("upload_film_list").value(1), "upload_film_list end stores=2 allowUpload=false");
    // The video stage still starts and ends, but with allowUpload false it fetches nothing.
    EXPECT_EQ(stageLines("upload_film_video"),
              (QStringList{"upload_film_video start total=2", "upload_film_video end allowUpload=false"}));
    // The store list is released some time after the stop, so the test waits for it. Even then no
    // event may have been sent.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !engine->films().storeList().has_value(); }));
    EXPECT_TRUE(eventNames().isEmpty());

    // A part that is not a list keeps the file as well.
    allowUpload = true;
    // A part that is not an array is refused, and the old file is left as it was.
    runFilms(Json("mv"));
    EXPECT_EQ(TestEnv::readFile(dataFile()), "[\"old\"]");
}

} // namespace
