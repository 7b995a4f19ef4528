// The home-menu synchroniser and the home image, index video and category logo kinds, run
// against the stand-in's demo catalogue with real files.
#include "commons/storage/shared_helper.h"
#include "commons/event_bus.h"
#include "sync/catelogo_sync.h"
#include "sync/home_image_sync.h"
#include "sync/index_video_sync.h"
#include "sync/sync_test_fixture.h"
#include "provider/app_global.h"
#include "provider/common_datas.h"
#include "sync/home_index_menu_sync.h"
#include "sync/shop_info_file.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Preference key under which the local index video path is kept, empty while no local file is in
// use.
const QString kIndexVideoPref = QStringLiteral("index_video_url");

class HomeSyncTest : public SyncFixture
{
protected:
    QString shopInfoFile()
    {
        // An empty file is created when none exists, so the menu can be applied. Passing no path
        // at all skips applying, as the broken-reply test shows.
        const QString path = shopDir() + QStringLiteral("/shopInfo.dat");
        if (!QFileInfo::exists(path))
            TestEnv::writeFile(path, QByteArray());
        return path;
    }
    std::optional<HomeMenuApplyError> apply(const Json &reply)
    {
        // Waits for the apply to finish. The result is nullopt when the reply was taken and an
        // error when it was refused.
        return TestEnv::run(applyHomeIndexMenuFromApiData(commonDatas::instance(), reply, QStringLiteral("home"), shopInfoFile()));
    }
    QString videoPath() const { return media(QStringLiteral("-6_1"), QStringLiteral("index.mp4")); }
};

TEST_F(HomeSyncTest, HomeReplyWritesShopInfoAndDrivesTheHomeDownloads)
{
    const Json reply = catalogue.homeReply(baseUrl());
    ASSERT_EQ(apply(reply), std::nullopt);

    // The menus are told before the file is written, then the two payloads go to the sync.
    ASSERT_GE(eventNames().size(), 3);
    // Only the first three events are fixed. Later events from the downloads may follow them.
    EXPECT_EQ(eventNames().mid(0, 3), (QStringList{"menuChange", "uploadImage", "uploadIndexVideo"}));
    const Json shopInfo = readJsonFile(shopInfoFile());
    QStringList keys;
    for (const auto &item : shopInfo.items())
        keys << fromStd(item.key());
    // The keys are compared as a list, so their order in the file matters as well as the count of
    // 82.
    EXPECT_EQ(keys, shopInfoKeys());
    EXPECT_EQ(keys.size(), 82);
    EXPECT_EQ(shopInfo["name1"], "品牌介绍");
    EXPECT_EQ(shopInfo["name_show3"], 1);
    EXPECT_EQ(shopInfo["name_b"], "婚纱");
    EXPECT_EQ(shopInfo["name6"], "");
    EXPECT_EQ(shopInfo["name_show6"], 0);
    EXPECT_EQ(shopInfo["shop_type"], catalogue.shopTypes);
    EXPECT_EQ(commonDatas::instance().name(2), "当季新品");
    EXPECT_EQ(commonDatas::instance().homeMenu2("name_y"), "全家福");
    ASSERT_EQ(AppGlobal::instance().shopTypes().size(), 2);

    // The video is not local before its file is there.
    EXPECT_FALSE(commonDatas::instance().isLocalIndexVideo());
    EXPECT_EQ(SharedHelper::getString(kIndexVideoPref), "");

    // homePage is emitted before the list file is written, so the test also waits for the kind to
    // go idle before reading the file.
    ASSERT_TRUE(waitForEvent("homePage"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !engine->homeImages().busy(); })); // the file follows the event
    const Json list = readJsonFile(shopDir() + "/-5_1images.dat");
    ASSERT_EQ(list.size(), 3u);
    for (const Json &entry : list) {
        // Each entry's url is set to its stored name, and a non-empty file of that name must
        // exist.
        EXPECT_EQ(entry["url"], entry["name"]);
        EXPECT_TRUE(QFileInfo(media("-5_1", fromStd(entry["name"]))).size() > 0);
    }
    EXPECT_EQ(list[0]["name"], "home_banner1.jpg");
    EXPECT_EQ(payloadsOf("homePage").back(), list);

    // The preference is set only once the video file is in place, which can take up to 15 s.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !SharedHelper::getString(kIndexVideoPref).isEmpty(); }, 15000));
    EXPECT_EQ(SharedHelper::getString(kIndexVideoPref), videoPath());
    EXPECT_GE(QFileInfo(videoPath()).size(), SyncEngine::kMinCachedVideoBytes);
    EXPECT_TRUE(commonDatas::instance().isLocalIndexVideo());
    EXPECT_EQ(commonDatas::instance().indexVideoUrl(), videoPath());

    // The next reply finds the video on disk: local at once and not fetched again.
    ASSERT_EQ(apply(reply), std::nullopt);
    EXPECT_TRUE(commonDatas::instance().isLocalIndexVideo());
    ASSERT_TRUE(waitForEvent("homePage", 2));
    // Across both replies the video and the banner were each fetched only once.
    EXPECT_EQ(requestsFor("/media/video/index.mp4"), 1);
    EXPECT_EQ(requestsFor("/media/home/banner1.jpg"), 1);
}

// A reply of the wrong shape is refused whole: neither the menus, the banner type, the shop types
// nor the menu file take any of it, and the sync gets nothing.
TEST_F(HomeSyncTest, BrokenRepliesChangeNothingAndKeepShopInfo)
{
    // The file, the banner type and the shop types are set to known values first, so any change
    // made by a refused reply would show.
    TestEnv::writeFile(shopInfoFile(), "{\"name1\":\"old\"}");
    commonDatas::instance().changeBannerType(QStringLiteral("7"));
    AppGlobal::instance().setShopTypes(QList<ShopTypeEntry>());
    Json noBasic = catalogue.homeReply(baseUrl());
    noBasic.erase("basic");
    Json badMenu = catalogue.homeReply(baseUrl());
    // The menu text parses to an array where an object is needed.
    badMenu["basic"]["tar_name2"] = "[1,2]";
    Json badVr = catalogue.homeReply(baseUrl());
    // Encoded twice, like the entry in VrEntryIsDecodedTwiceIntoShopInfo, but holding only
    // vr_isshow "yes".
    badVr["basic"]["tar_name6"] = Json(Json(Json{{"vr_isshow", "yes"}}.dump()).dump()).get<std::string>();
    Json objectName = catalogue.homeReply(baseUrl());
    objectName["basic"]["tar_name3"] = Json{{"name", Json{{"x", "y"}}}, {"name_show", 1}}.dump();
    Json objectVideo = catalogue.homeReply(baseUrl());
    objectVideo["basic"]["index_video"] = Json{{"url", "x"}};

    // Every broken reply must be refused and must leave all three values as they were set above.
    for (const Json &reply : {noBasic, badMenu, badVr, objectName, objectVideo}) {
        EXPECT_TRUE(apply(reply).has_value());
        EXPECT_EQ(TestEnv::readFile(shopInfoFile()), "{\"name1\":\"old\"}");
        EXPECT_EQ(commonDatas::instance().bannertype(), "7");
        EXPECT_TRUE(AppGlobal::instance().shopTypes().isEmpty());
    }
    EXPECT_TRUE(eventNames().isEmpty());

    // Without a shop-info file nothing is applied at all.
    const auto skipped = TestEnv::run(applyHomeIndexMenuFromApiData(commonDatas::instance(), catalogue.homeReply(baseUrl()),
                                                                    "home", std::nullopt));
    EXPECT_EQ(skipped, std::nullopt);
    EXPECT_TRUE(eventNames().isEmpty());
}

// Shop types whose ids are paths or whose names are objects are left out, each with its line; a
// reply whose every shop type is refused is refused whole before anything of it is applied, so
// the stored menu and its shop types stay, and its file reads back as it was written.
TEST_F(HomeSyncTest, RefusedShopTypesAreLeftOutAndAllRefusedKeepsTheStoredMenu)
{
    LogCapture::clearMirror();
    Json reply = catalogue.homeReply(baseUrl());
    ASSERT_EQ(reply["shop_type"].size(), 2u);
    // One id that is a path: that shop type alone is dropped, and the reply is still applied with
    // the other.
    reply["shop_type"][0]["id"] = "../../x";
    ASSERT_EQ(apply(reply), std::nullopt);
    const QByteArray written = TestEnv::readFile(shopInfoFile());
    EXPECT_EQ(readJsonFile(shopInfoFile())["shop_type"], Json::array({catalogue.shopTypes[1]}));
    ASSERT_EQ(AppGlobal::instance().shopTypes().size(), 1);
    EXPECT_EQ(LogCapture::mirrorLinesWith("shop_type_record_skipped index=0 reason=id_unsafe").size(), 1);
    // The event count is kept so the refused replies below can be shown to add no event.
    const int events = int(eventNames().size());

    reply["shop_type"][1]["name"] = Json{{"x", "y"}};
    // Applied twice, to show a refused reply changes nothing that would alter the next try. Each
    // run logs one refusal line, so two are expected.
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(apply(reply).value_or(HomeMenuApplyError{}).text, QStringLiteral("payload_refused key=shop_type reason=every_record_refused"));
    EXPECT_EQ(TestEnv::readFile(shopInfoFile()), written);
    EXPECT_EQ(AppGlobal::instance().shopTypes().size(), 1);
    EXPECT_EQ(int(eventNames().size()), events);
    EXPECT_EQ(LogCapture::mirrorLinesWith("payload_refused event=shop_type reason=every_record_refused records=2 refused=2").size(), 2);

    // A stored file whose every shop type is refused gives way to its backup.
    Json damaged = readJsonFile(shopInfoFile());
    // A newline in the only remaining id makes every stored shop type refused.
    damaged["shop_type"][0]["id"] = "a\nb";
    // The backup holds the last good write.
    TestEnv::writeFile(shopInfoFile() + ".bak", written);
    TestEnv::writeFile(shopInfoFile(), dumpJson(damaged).toUtf8());
    const JsonFileResult read = TestEnv::run(ShopInfoFile::read(shopInfoFile()));
    ASSERT_TRUE(read.value);
    EXPECT_TRUE(read.fromBackup);
    EXPECT_EQ((*read.value)["shop_type"], Json::array({catalogue.shopTypes[1]}));
}

TEST_F(HomeSyncTest, VrEntryIsDecodedTwiceIntoShopInfo)
{
    Json reply = catalogue.homeReply(baseUrl());
    const Json vr = Json{{"name_vr", "全景"}, {"name_vr_e", "VR"}, {"vr_isshow", "1"}, {"vr_url", "https://vr/x"}};
    // The VR entry is JSON text packed inside a JSON string, so it must be decoded twice to reach
    // its fields.
    reply["basic"]["tar_name6"] = Json(vr.dump()).dump();
    ASSERT_EQ(apply(reply), std::nullopt);
    const Json shopInfo = readJsonFile(shopInfoFile());
    EXPECT_EQ(shopInfo["name6"], "全景");
    EXPECT_EQ(shopInfo["name_e6"], "VR");
    EXPECT_EQ(shopInfo["name_show6_vr_url"], "https://vr/x");
    // vr_isshow "1" is stored as the number 1.
    EXPECT_EQ(shopInfo["name_show6"], 1);
}

TEST_F(HomeSyncTest, CategoryLogosAreFetchedEveryRunAndAnnounced)
{
    const Json logos = catalogue.shopTypesReply(baseUrl())["shop_logo"];
    for (int run = 1; run <= 2; ++run) {
        bus().emit("startCatelogo", logos);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return !engine->catelogo().busy(); }));
    }
    // Each run gives one catelogoUpdated and then one catelogoImageRefreshed per logo, for two
    // logos.
    EXPECT_EQ(eventNames(), (QStringList{"catelogoUpdated", "catelogoImageRefreshed", "catelogoImageRefreshed",
                                         "catelogoUpdated", "catelogoImageRefreshed", "catelogoImageRefreshed"}));
    EXPECT_EQ(payloadsOf("catelogoImageRefreshed")[0], "logo_wedding.png");
    EXPECT_TRUE(QFileInfo(media("-7_1", "logo_portrait.jpg")).size() > 0);
    // Logos are fetched on every run, with no reuse of the file from the earlier run.
    EXPECT_EQ(requestsFor("/media/logo/wedding.png"), 2);
    // Every logo request carries the width-1000 resize query.
    for (const StandinRequest &request : standin.requests())
        if (request.path.startsWith("/media/logo/"))
            EXPECT_EQ(request.query, "x-oss-process=image/resize,m_lfit,limit_1,w_1000");
}

TEST_F(HomeSyncTest, PayloadsWhileBusyAreHeldLatestOnlyAndRunOnceAfter)
{
    // The first banner is slowed once by 400 ms, so the kind is still busy when the next two
    // payloads arrive.
    standin.scriptPath("/media/home/banner1.jpg").delay(400).once();
    bus().emit("uploadImage", Json::array({homeItem(url("media/home/banner1.jpg"), "first.jpg")}));
    bus().emit("uploadImage", Json::array({homeItem(url("media/home/banner2.jpg"), "second.jpg")}));
    bus().emit("uploadImage", Json::array({homeItem(url("media/home/banner3.png"), "third.png")}));

    ASSERT_TRUE(waitForEvent("homePage", 2));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !engine->homeImages().busy(); }));
    // Only the latest held payload runs after the first one. The second payload is never fetched
    // and its file never appears.
    EXPECT_EQ(countOf("homePage"), 2);
    EXPECT_EQ(payloadsOf("homePage")[1], Json::array({Json{{"url", "third.png"}, {"name", "third.png"}}}));
    EXPECT_EQ(requestsFor("/media/home/banner2.jpg"), 0);
    EXPECT_FALSE(QFileInfo::exists(media("-5_1", "second.jpg")));
    EXPECT_EQ(readJsonFile(shopDir() + "/-5_1images.dat"), payloadsOf("homePage")[1]);
}

TEST_F(HomeSyncTest, ClearingUploadAllowedStopsTheKindAndWritesNoDataFile)
{
    TestEnv::writeFile(shopDir() + "/-5_1images.dat", "[{\"url\":\"old.jpg\",\"name\":\"old.jpg\"}]");
    // A 300 ms delay keeps the first image downloading while the stop is made.
    standin.scriptPath("/media/home/banner1.jpg").delay(300).once();
    const Json payload = Json::array({homeItem(url("media/home/banner1.jpg"), "a.jpg"),
                                      homeItem(url("media/home/banner2.jpg"), "b.jpg")});
    bus().emit("uploadImage", payload);
    bus().emit("uploadImage", payload); // held, then dropped by the stop
    // The stop is made only once the first image's request has reached `standin`.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return requestsFor("/media/home/banner1.jpg") == 1; }));
    allowUpload = false; // "refreshAll" while the first image downloads

    ASSERT_TRUE(waitForEvent("homePage"));
    // The image that finished is still announced, but the old list file is not replaced and the
    // second image is not fetched.
    EXPECT_EQ(payloadsOf("homePage")[0], Json::array({Json{{"url", "a.jpg"}, {"name", "a.jpg"}}}));
    EXPECT_EQ(TestEnv::readFile(shopDir() + "/-5_1images.dat"), "[{\"url\":\"old.jpg\",\"name\":\"old.jpg\"}]");
    EXPECT_EQ(requestsFor("/media/home/banner2.jpg"), 0);
    EXPECT_FALSE(engine->homeImages().busy());
    EXPECT_FALSE(engine->homeImages().hasPending());

    // A chain started within the stop's 500 ms keeps its list when the stop's reset comes due.
    allowUpload = true;
    // The 700 ms delay keeps this chain running past the 500 ms after the stop, when the stop's
    // reset comes due.
    standin.scriptPath("/media/home/banner3.png").delay(700).once();
    bus().emit("uploadImage", Json::array({homeItem(url("media/home/banner3.png"), "c.png")}));
    ASSERT_TRUE(waitForEvent("homePage", 2));
    EXPECT_EQ(engine->homeImages().homeImageList(), Json::array({Json{{"url", "c.png"}, {"name", "c.png"}}}));

    // The index video stops at once and leaves disk and preferences alone.
    allowUpload = false;
    bus().emit("uploadIndexVideo", Json{{"index_video", toStd(url("media/video/index.mp4"))}, {"index_video_name", ""}});
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !engine->indexVideo().busy(); }));
    EXPECT_FALSE(QFileInfo::exists(shopDir() + "/imagedatas/-6_1"));
    EXPECT_EQ(requestsFor("/media/video/index.mp4"), 0);
}

TEST_F(HomeSyncTest, FailedDownloadsLandInErrorimgsForTheirOwnShopOnly)
{
    const QString missing = url("media/home/missing.jpg");
    bus().emit("uploadImage", Json::array({homeItem(missing, "home_missing.jpg")}));
    const QString errorFile = shopDir() + "/errorimgs.txt";
    ASSERT_TRUE(TestEnv::waitUntil([&] { return QFileInfo::exists(errorFile); }, 15000));
    // A failure record holds the label, the local target path, "|url:" and the source address with
    // the width-2250 resize query.
    const QString record = "首页图:" + media("-5_1", "home_missing.jpg") + "|url:" + missing
                         + "?x-oss-process=image/resize,m_lfit,limit_1,w_2250";
    EXPECT_EQ(readJsonFile(errorFile), Json::array({toStd(record)}));
    // The failed image's entry is announced with the url "failed".
    EXPECT_EQ(payloadsOf("homePage")[0][0]["url"], "failed");
    EXPECT_EQ(payloadsOf("downloadProgress").back()["status"], "failed");

    // Another shop after a logout: its failure file holds only its own failures.
    engine->logout();
    allowUpload = true;
    // A new keynumber makes resolveShopDataDirectory point at another shop folder.
    SharedHelper::setString("keynumber", "shop2");
    bus().emit("startCatelogo", Json::array({Json{{"url", toStd(url("media/logo/none.png"))}, {"name", "none.png"}}}));
    // An empty home-image payload, so only the missing logo can fail in this shop.
    bus().emit("uploadImage", Json::array());
    const QString otherErrorFile = TestEnv::run(resolveShopDataDirectory()) + "/errorimgs.txt";
    ASSERT_TRUE(TestEnv::waitUntil([&] { return QFileInfo::exists(otherErrorFile); }, 15000));
    const Json records = readJsonFile(otherErrorFile);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(fromStd(records[0]).startsWith("分类封面:"));
}

struct UnsafeCase
{
    const char *event;
    const char *name; // the name that the payload carries
};

// Each case sends one unsafe name through its own event and expects it to be refused before any
// download.
class UnsafeNames : public HomeSyncTest, public ::testing::WithParamInterface<UnsafeCase> {};

TEST_P(UnsafeNames, AreRefusedAsFailedDownloadsWithoutTouchingAnything)
{
    const UnsafeCase c = GetParam();
    const QString event = c.event;
    const QString source = url("media/home/banner1.jpg");
    // A file that an escaping name would reach, which must survive untouched.
    const QString outside = shopDir() + "/imagedatas/victim.jpg";
    TestEnv::writeFile(outside, "keep");

    // Each kind gets the payload shape it reads: an object for the index video, homeItem entries
    // for home images, and url/name pairs for logos.
    if (event == "uploadIndexVideo")
        bus().emit(event, Json{{"index_video", toStd(source)}, {"index_video_name", c.name}});
    else if (event == "uploadImage")
        bus().emit(event, Json::array({homeItem(source, c.name)}));
    else
        bus().emit(event, Json::array({Json{{"url", toStd(source)}, {"name", c.name}}}));
    // The test first waits for the failure progress, then for every kind to be idle, so the checks
    // below see the final state.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !payloadsOf("downloadProgress").empty(); }));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !engine->homeImages().busy() && !engine->catelogo().busy()
                                                && !engine->indexVideo().busy(); }));

    EXPECT_EQ(payloadsOf("downloadProgress").back()["status"], "failed");
    // Exactly one failure is recorded, and nothing is requested from `standin`.
    EXPECT_EQ(engine->failures().size(), 1);
    EXPECT_EQ(requestsFor("/media/home/banner1.jpg"), 0);
    EXPECT_EQ(TestEnv::readFile(outside), "keep");
    // No partly written download is left behind.
    EXPECT_TRUE(QDir(shopDir() + "/imagedatas").entryList({"*.jpg.part"}).isEmpty());
    // The index video preference may hold "nohave" or nothing. Either counts as no local video.
    EXPECT_EQ(SharedHelper::getString(kIndexVideoPref) == "nohave" ? QString() : SharedHelper::getString(kIndexVideoPref), "");
}

INSTANTIATE_TEST_SUITE_P(Names, UnsafeNames,
                         ::testing::Values(UnsafeCase{"uploadImage", "../victim.jpg"}, UnsafeCase{"uploadImage", ""},
                                           UnsafeCase{"uploadImage", "a/b.jpg"}, UnsafeCase{"startCatelogo", ".."},
                                           UnsafeCase{"startCatelogo", "../victim.jpg"},
                                           UnsafeCase{"uploadIndexVideo", "../victim.jpg"}),
                         [](const auto &info) { return std::string(info.param.event) + std::to_string(info.index); });

TEST_F(HomeSyncTest, IndexVideoCacheAndRemoval)
{
    const Json payload{{"index_video", toStd(url("media/video/index.mp4"))}, {"index_video_name", ""}};
    // The lambda waits up to 15 s for the index video kind. A timeout fails the test but returns
    // only from the lambda.
    auto runVideo = [&](const Json &p) {
        bus().emit("uploadIndexVideo", p);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return !engine->indexVideo().busy(); }, 15000));
    };

    // A file of exactly the minimum size is used as it is.
    TestEnv::writeFile(videoPath(), QByteArray(SyncEngine::kMinCachedVideoBytes, 'v'));
    runVideo(payload);
    EXPECT_EQ(requestsFor("/media/video/index.mp4"), 0);
    EXPECT_TRUE(commonDatas::instance().isLocalIndexVideo());
    EXPECT_EQ(SharedHelper::getString(kIndexVideoPref), videoPath());

    // One byte less is a broken download: deleted and fetched again.
    TestEnv::writeFile(videoPath(), QByteArray(SyncEngine::kMinCachedVideoBytes - 1, 'v'));
    runVideo(payload);
    EXPECT_EQ(requestsFor("/media/video/index.mp4"), 1);
    // The refetched file holds exactly the catalogue's video bytes.
    EXPECT_EQ(TestEnv::readFile(videoPath()), catalogue.indexVideo.bytes);

    // No address: the folder goes, and with it the local video.
    runVideo(Json{{"index_video", ""}});
    EXPECT_FALSE(QFileInfo::exists(shopDir() + "/imagedatas/-6_1"));
    EXPECT_FALSE(commonDatas::instance().isLocalIndexVideo());
    EXPECT_EQ(SharedHelper::getString(kIndexVideoPref), "");
}

} // namespace
