// What the sync guarantees across a sign-out, a crash and hostile catalogue data.
#include "commons/event_bus.h"
#include "commons/net/dio_client.h"
#include "commons/net/media_download_service.h"
#include "commons/net/sign_in_session.h"
#include "commons/storage/shared_helper.h"
#include "sync/catalogue_expectations.h"
#include "sync/catelogo_sync.h"
#include "sync/home_catalogue_requests.h"
#include "sync/sync_test_fixture.h"
#include "sync/works_sync.h"
#include "support/held_srgb_conversions.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QDir>
#include <algorithm>
#include <QFileInfo>

namespace {

using namespace CatalogueExpectations;

class SyncSafetyTest : public SyncFixture
{
protected:
    void runWorks(const Json &works)
    {
        bus().emit(QStringLiteral("uploadWorks"), Json{{"works", works}, {"fetchComplete", true}});
        ASSERT_TRUE(TestEnv::waitUntil([&] { return !engine->works().busy(); }, 30000));
    }
    // Downloads that reported their start but not yet their end.
    int downloadsUnderWay() const
    {
        int n = 0;
        for (const Json &event : payloadsOf(QStringLiteral("downloadProgress"))) {
            if (event["status"] == "start")
                ++n;
            else if (event["status"] == "success" || event["status"] == "failed")
                --n;
        }
        return n;
    }
    static QStringList folders(const QString &imagedatas)
    {
        return QDir(imagedatas).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    bool succeeded(const QString &name) const
    {
        for (const Json &event : payloadsOf(QStringLiteral("downloadProgress")))
            if (event["name"] == toStd(name) && event["status"] == "success")
                return true;
        return false;
    }
};

// A chain of shop A must not outlive the sign-out: nothing of A is written into B's folder, even
// when B signs in while one of A's downloads is still under way.
TEST_F(SyncSafetyTest, SignOutEndsTheChainAndTheNextShopGetsOnlyItsOwnFiles)
{
    catalogue.installWorks(standin); // the demo works: 108 … 104, under /media/works/
    standin.scriptPath(QStringLiteral("/media/works/")).slowBody(100, 128);
    const QString shopA = shopDir();
    bus().emit(QStringLiteral("uploadWorks"), Json{{"works", catalogue.worksPage(baseUrl(), 1, 50)}, {"fetchComplete", true}});
    ASSERT_TRUE(TestEnv::waitUntil([&] { return downloadsUnderWay() > 0; }, 10000));

    // Sign-out, then shop B signs in and its works arrive while A's transfers still run.
    allowUpload = false;
    engine->logout();
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("shop2"));
    const QString shopB = TestEnv::run(resolveShopDataDirectory());
    allowUpload = true;
    DemoCatalogue other = DemoCatalogue::demo();
    other.generateWorks(3, 2); // works 3, 2, 1 under /media/gen/
    other.installWorks(standin);
    runWorks(other.worksPage(baseUrl(), 1, 50));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return downloadsUnderWay() == 0; }, 60000));

    EXPECT_EQ(folders(shopB + "/imagedatas"), (QStringList{"1", "2", "3"}));
    Json ids = Json::array();
    for (const Json &work : readJsonFile(shopB + "/-6images.dat"))
        ids.push_back(work["id"]);
    EXPECT_EQ(ids, (Json::array({"3", "2", "1"})));
    // A kept only what was under way at the sign-out: a stage runs one work ahead of its
    // transfers, so that is its first two works at most, and nothing of B.
    const QStringList keptOfA = folders(shopA + "/imagedatas");
    EXPECT_TRUE(keptOfA.contains("108"));
    for (const QString &work : keptOfA)
        EXPECT_TRUE(work == "108" || work == "107") << work.toStdString();
    EXPECT_TRUE(filesUnder(shopA + "/imagedatas").filter(".part").isEmpty());
    EXPECT_TRUE(filesUnder(shopB + "/imagedatas").filter(".part").isEmpty());
    for (const StandinRequest &request : standin.requests()) {
        const bool laterWorkOfA = request.path.startsWith("/media/works/10") && !request.path.startsWith("/media/works/108")
                                  && !request.path.startsWith("/media/works/107");
        EXPECT_FALSE(laterWorkOfA) << request.path.toStdString();
    }
}

// Another account signing in without a sign-out before it (a start-up that fell back to the
// sign-in form) ends the last account's chain all the same, saying once what it dropped.
TEST_F(SyncSafetyTest, AnotherSignInEndsTheChainOfTheLastOne)
{
    catalogue.installWorks(standin);
    standin.scriptPath(QStringLiteral("/media/works/")).slowBody(100, 128);
    bus().emit(QStringLiteral("uploadWorks"), Json{{"works", catalogue.worksPage(baseUrl(), 1, 50)}, {"fetchComplete", true}});
    ASSERT_TRUE(TestEnv::waitUntil([&] { return downloadsUnderWay() > 0; }, 10000));

    SignInSession::begin();
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("shop4"));
    const QString shopB = TestEnv::run(resolveShopDataDirectory());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !engine->works().busy() && downloadsUnderWay() == 0; }, 60000));

    EXPECT_EQ(LogCapture::mirrorLinesWith(QStringLiteral("uploadWorks payload_dropped reason=signed_out")).size(), 1);
    // Nothing of the first shop for the next one: no files, and no failures of its downloads
    // (which the download service refuses outside the current shop folder) to write into
    // that shop's failure file.
    EXPECT_TRUE(folders(shopB + "/imagedatas").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(shopB + "/-6images.dat"));
    EXPECT_EQ(engine->failures(), QStringList());
}

// A stage may have dozens of downloads started but still waiting for a transfer slot; a sign-out
// must not let them go out: only the transfers already running may finish, into A's folder.
TEST_F(SyncSafetyTest, DownloadsStillWaitingForASlotAtASignOutAreNeverSent)
{
    const ConcurrencyGate &gate = MediaDownloadService::instance().gate();
    catalogue.generateWorks(1, 40); // one work of 40 photos under /media/gen/1/
    catalogue.installWorks(standin);
    standin.scriptPath(QStringLiteral("/media/gen/")).slowBody(100, 64);
    const QString shopA = shopDir();
    const auto sentOfA = [&] {
        const QList<StandinRequest> requests = standin.requests();
        return int(std::count_if(requests.begin(), requests.end(),
                                 [](const StandinRequest &request) { return request.path.startsWith("/media/gen/"); }));
    };
    bus().emit(QStringLiteral("uploadWorks"), Json{{"works", catalogue.worksPage(baseUrl(), 1, 50)}, {"fetchComplete", true}});
    ASSERT_TRUE(TestEnv::waitUntil([&] { return gate.stats().queued >= 20; }, 30000));

    allowUpload = false;
    const int running = gate.stats().active;
    const int sentBefore = sentOfA();
    engine->logout();
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("shop3"));
    const QString shopB = TestEnv::run(resolveShopDataDirectory());
    allowUpload = true;
    DemoCatalogue other = DemoCatalogue::demo();
    other.installWorks(standin); // the demo works under /media/works/
    runWorks(other.worksPage(baseUrl(), 1, 50));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return downloadsUnderWay() == 0 && gate.stats().active == 0; }, 60000));

    EXPECT_LE(sentOfA() - sentBefore, running);
    EXPECT_TRUE(filesUnder(shopA + "/imagedatas").filter(".part").isEmpty());
    EXPECT_TRUE(folders(shopA + "/imagedatas").contains("1"));
    EXPECT_FALSE(folders(shopB + "/imagedatas").contains("1"));
    EXPECT_FALSE(folders(shopB + "/imagedatas").isEmpty());
}

// A download gives its slot back once its bytes are on disk, while its conversion goes on; the file
// counts as done, and its stage ends, only once the conversion has.
TEST_F(SyncSafetyTest, AConversionOutlastingItsDownloadSlotEndsBeforeTheFileAndTheStageCountAsDone)
{
    HeldSrgbConversions held;
    const ConcurrencyGate &gate = MediaDownloadService::instance().gate();
    const QByteArray bytes = DemoCatalogue::makeImage(32, 24, 0x336699, false, "jpg");
    standin.serveFile(QStringLiteral("/media/home/held1.jpg"), bytes, "image/jpeg");
    standin.serveFile(QStringLiteral("/media/home/held2.jpg"), bytes, "image/jpeg");
    bus().emit(QStringLiteral("uploadImage"), Json::array({homeItem(url("media/home/held1.jpg"), "held1.jpg"),
                                                           homeItem(url("media/home/held2.jpg"), "held2.jpg")}));
    // The home images are fetched one after the other: the first one's conversion is held.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return held.paths().size() == 1 && gate.stats().active == 0; }, 20000));

    const QString first = media(QStringLiteral("-5_1"), QStringLiteral("held1.jpg"));
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(first + QStringLiteral(".part")));
    EXPECT_FALSE(succeeded(QStringLiteral("held1.jpg")));
    EXPECT_FALSE(succeeded(QStringLiteral("held2.jpg")));
    EXPECT_EQ(countOf(QStringLiteral("homePage")), 0);

    ASSERT_TRUE(TestEnv::waitUntil([&] {
        held.releaseAll();
        return countOf(QStringLiteral("homePage")) == 1;
    }, 20000));
    EXPECT_EQ(held.paths().size(), 2);
    EXPECT_EQ(TestEnv::readFile(first), bytes);
    EXPECT_TRUE(succeeded(QStringLiteral("held1.jpg")));
    EXPECT_TRUE(succeeded(QStringLiteral("held2.jpg")));
}

// Conversions of shop A still running at a sign-out finish in A's folder: nothing converted for A
// ever lands in the folder of the shop signed in next.
TEST_F(SyncSafetyTest, ConversionsRunningAtASignOutLeaveNothingInTheNextShopsFolder)
{
    HeldSrgbConversions held;
    const QByteArray bytes = DemoCatalogue::makeImage(32, 24, 0x336699, false, "jpg");
    standin.serveFile(QStringLiteral("/media/home/s.jpg"), bytes, "image/jpeg");
    const QString shopA = shopDir();
    bus().emit(QStringLiteral("uploadImage"), Json::array({homeItem(url("media/home/s.jpg"), "s.jpg")}));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return held.paths().size() == 1; }, 20000));

    allowUpload = false;
    engine->logout();
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("shop4"));
    const QString shopB = TestEnv::run(resolveShopDataDirectory());
    allowUpload = true;
    held.releaseAll();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !QFile::exists(shopA + "/imagedatas/-5_1/s.jpg.part"); }, 20000));

    EXPECT_TRUE(held.paths().first().startsWith(shopA + '/'));
    EXPECT_TRUE(filesUnder(shopB).filter(QStringLiteral("s.jpg")).isEmpty());
    EXPECT_FALSE(QFile::exists(shopB + "/imagedatas/-5_1"));
}

// What a crash can leave: an empty image under its final name and a partial download beside it.
TEST_F(SyncSafetyTest, EmptyImageIsFetchedAgainAndLeftoversAreRemoved)
{
    const QByteArray bytes = DemoCatalogue::makeImage(32, 24, 0x336699, false, "jpg");
    standin.serveFile(QStringLiteral("/media/home/a.jpg"), bytes, "image/jpeg");
    const QString target = media(QStringLiteral("-5_1"), QStringLiteral("a.jpg"));
    TestEnv::writeFile(target, QByteArray());
    TestEnv::writeFile(media(QStringLiteral("-5_1"), QStringLiteral("b.jpg.part")), "half");
    TestEnv::writeFile(media(QStringLiteral("-5_1"), QStringLiteral(".srgb_1234_b.jpg")), "half");

    bus().emit(QStringLiteral("uploadImage"), Json::array({homeItem(url("media/home/a.jpg"), "a.jpg")}));
    ASSERT_TRUE(waitForEvent(QStringLiteral("homePage")));

    EXPECT_EQ(requestsFor(QStringLiteral("/media/home/a.jpg")), 1);
    EXPECT_EQ(TestEnv::readFile(target), bytes);
    EXPECT_EQ(payloadsOf(QStringLiteral("homePage"))[0][0]["url"], "a.jpg");
    EXPECT_EQ(QDir(QFileInfo(target).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.jpg"});
}

// The sync makes each media folder once a session; one removed since (a cache cleared by hand)
// is made again by the next download into it.
TEST_F(SyncSafetyTest, AMediaFolderRemovedDuringTheSessionIsMadeAgain)
{
    const QByteArray bytes = DemoCatalogue::makeImage(32, 24, 0x336699, false, "jpg");
    standin.serveFile(QStringLiteral("/media/home/a.jpg"), bytes, "image/jpeg");
    standin.serveFile(QStringLiteral("/media/home/b.jpg"), bytes, "image/jpeg");

    bus().emit(QStringLiteral("uploadImage"), Json::array({homeItem(url("media/home/a.jpg"), "a.jpg")}));
    ASSERT_TRUE(waitForEvent(QStringLiteral("homePage")));
    const QString folder = QFileInfo(media(QStringLiteral("-5_1"), QStringLiteral("a.jpg"))).path();
    ASSERT_TRUE(QDir(folder).removeRecursively());

    bus().emit(QStringLiteral("uploadImage"), Json::array({homeItem(url("media/home/b.jpg"), "b.jpg")}));
    ASSERT_TRUE(waitForEvent(QStringLiteral("homePage"), 2));
    EXPECT_EQ(TestEnv::readFile(folder + QStringLiteral("/b.jpg")), bytes);
}

// The download center reads these fields; their names, order and values are pinned here.
TEST_F(SyncSafetyTest, DownloadProgressPayloadForEachStatus)
{
    const QByteArray bytes(64 * 1024, 'x'); // not an image: the sRGB step leaves it alone
    standin.serveFile(QStringLiteral("/media/logo/big.png"), bytes, "image/png");
    standin.scriptPath(QStringLiteral("/media/logo/gone.png")).status(404);
    bus().emit(QStringLiteral("startCatelogo"),
               Json::array({Json{{"url", toStd(url("media/logo/big.png"))}, {"name", "big.png"}},
                            Json{{"url", toStd(url("media/logo/gone.png"))}, {"name", "gone.png"}}}));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !engine->catelogo().busy(); }, 20000));

    const QString query = QStringLiteral("?x-oss-process=image/resize,m_lfit,limit_1,w_1000");
    const auto event = [&](const char *name, qint64 received, qint64 total, int progress, const char *status) {
        return Json{{"path", toStd(media("-7_1", name))}, {"dir", "-7_1"}, {"name", name},
                    {"url", toStd(url(QStringLiteral("media/logo/") + name) + query)},
                    {"received", received}, {"total", total}, {"progress", progress}, {"status", status}};
    };
    const qint64 size = bytes.size();
    const std::vector<Json> expected = {
        event("big.png", 0, 0, 0, "start"),
        event("big.png", size, size, 100, "downloading"),
        event("big.png", 1, 1, 100, "success"),
        event("gone.png", 0, 0, 0, "start"),
        event("gone.png", 0, 0, 0, "failed"),
    };
    std::vector<Json> seen;
    for (const Json &payload : payloadsOf(QStringLiteral("downloadProgress"))) {
        // Intermediate progress depends on how the bytes arrive (the 404 answers' bodies report
        // some too); the last report of the good transfer is its whole body.
        if (payload["status"] == "downloading" && (payload["name"] != "big.png" || payload["received"] != payload["total"]))
            continue;
        if (!seen.empty() && seen.back() == payload)
            continue;
        seen.push_back(payload);
    }
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].dump(), expected[i].dump()) << "row " << i; // dump() also pins the key order
    }
}

// One broken record costs only itself, in the works request and in the sync.
TEST_F(SyncSafetyTest, BrokenWorkRecordsAreSkippedOneByOne)
{
    LogCapture::clearMirror();
    const Json sorted = HomeCatalogueRequests::sortWorksByIdDescending(
        Json::array({Json{{"id", "5"}}, Json{{"id", "x9"}}, Json{{"id", 7}}, Json{{"id", "12"}}}));
    EXPECT_EQ(sorted, (Json::array({Json{{"id", "12"}}, Json{{"id", "5"}}})));
    EXPECT_EQ(LogCapture::mirrorLinesWith("works_record_skipped").size(), 2);

    catalogue.installWorks(standin);
    Json works = catalogue.worksPage(baseUrl(), 1, 50);
    works[1]["images_webps"] = "[{"; // work 107
    works.insert(works.begin() + 2, Json("not a record"));
    runWorks(works);
    EXPECT_EQ(LogCapture::mirrorLinesWith("upload_works_record_skipped").size(), 2);
    Json ids = Json::array();
    for (const Json &work : readJsonFile(shopDir() + "/-6images.dat"))
        ids.push_back(work["id"]);
    EXPECT_EQ(ids, (Json::array({"108", "106", "105", "104", "103", "102", "101", "100", "99", "98", "97"})));
    EXPECT_EQ(countOf(QStringLiteral("worksSave")), 1);
}

} // namespace

// Work ids that cannot be folder names (a newline or another control character, a way out of
// the media folder) are no work ids: their works are refused before anything is written, each
// with its line, and make no folder.
TEST_F(SyncSafetyTest, HostileWorkIdsMakeNoFolderAndAreLoggedOnce)
{
    LogCapture::clearMirror();
    Json works = catalogue.worksPage(baseUrl(), 1, 3);
    ASSERT_EQ(works.size(), 3u);
    works[0]["id"] = "7\nforged";
    works[1]["id"] = "../../escape";
    works[2]["id"] = std::string("tab\tid");
    runWorks(works);
    runWorks(works);

    const QStringList made = QDir(shopDir() + "/imagedatas").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &folder : made) {
        EXPECT_FALSE(folder.contains('\n') || folder.contains('\t') || folder.contains("escape")) << folder.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(shopDir() + "/escape"));
    EXPECT_FALSE(QFileInfo::exists(shopDir() + "/-6images.dat"));
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(LogCapture::mirrorLinesWith(QStringLiteral("upload_works_record_skipped index=%1 reason=id_unsafe").arg(index)).size(), 2)
            << index;
    }
    EXPECT_EQ(LogCapture::mirrorLinesWith("payload_refused event=uploadWorks reason=every_record_refused").size(), 2);
}

// Hostile names beside the ordinary ones cost only themselves: a refused detail photo is left out
// and its work kept with every ordinary photo, a work is refused only by its own fields or when
// every photo it listed was refused, a category keeps its work ids whatever piece of them is no
// id; and every refused name is named in a warning.
TEST_F(SyncSafetyTest, HostileNamesBesideOrdinaryOnesCostOnlyThemselves)
{
    LogCapture::clearMirror();
    catalogue.generateWorks(4, 3); // works 4 … 1, three photos each, under /media/gen/
    catalogue.installWorks(standin);
    const Json ordinary = catalogue.worksPage(baseUrl(), 1, 50);
    const std::string gen = toStd(baseUrl()) + "media/gen/";
    const std::string longName(300, 'n');
    const auto withPhotos = [](Json work, const Json &extra) {
        Json photos = Json::parse(work["images_webps"].get<std::string>());
        for (const Json &photo : extra)
            photos.insert(photos.begin() + 1, photo);
        work["images_webps"] = photos.dump();
        return work;
    };
    const auto photo = [](const std::string &url) { return Json{{"url", url}, {"width", "16"}, {"height", "12"}}; };
    Json works = ordinary;
    works[0] = withPhotos(works[0], Json::array({photo(gen + "4/a\nb.jpg"), "not a photo"}));
    works[1] = withPhotos(works[1], Json::array({photo(gen + "3/" + longName + ".jpg")}));
    works[2] = withPhotos(works[2], Json::array({photo(gen + "ev\\il/p.jpg")}));
    Json pathId = ordinary[3];
    pathId["id"] = "../../w";
    works.push_back(pathId);
    Json everyPhotoRefused = ordinary[3];
    everyPhotoRefused["id"] = "900";
    everyPhotoRefused["images_webps"] = Json::array({photo(gen + "9/tab\tname.jpg")}).dump();
    works.push_back(everyPhotoRefused);
    runWorks(works);

    Json ids = Json::array();
    for (const Json &work : readJsonFile(shopDir() + "/-6images.dat"))
        ids.push_back(work["id"]);
    EXPECT_EQ(ids, (Json::array({"4", "3", "2", "1"})));
    const Json details = readJsonFile(shopDir() + "/-6imagesDetails.dat");
    ASSERT_EQ(details.size(), 4u);
    for (std::size_t i = 0; i < details.size(); ++i) {
        const Json expected = detailsOf(ordinary[i]);
        EXPECT_EQ(details[i]["details"], expected) << i;
        for (const Json &kept : expected) {
            const QString name = jsonText(kept["name"]);
            EXPECT_TRUE(TestEnv::waitUntil([&] { return QFileInfo::exists(media(jsonText(ids[i]), "2250_" + name)); }, 30000))
                << name.toStdString();
        }
    }
    EXPECT_FALSE(QFileInfo::exists(shopDir() + "/imagedatas/900"));

    // The tree: a category keeps its work ids, the piece that is no id is named.
    DioClient::setServerUrlForTests(baseUrl());
    Json reply = catalogue.shopTypesReply(baseUrl());
    reply["data"][0]["child"][0]["child"][0]["workids"] = "4, ../../x ,3";
    standin.script(QStringLiteral("index"), QStringLiteral("get_all_shop_types")).reply(reply).once();
    ASSERT_TRUE(TestEnv::run(HomeCatalogueRequests(DioClient(), QStringLiteral("shop1")).getZuopinType()).treeWritten);
    EXPECT_EQ(readJsonFile(shopDir() + "/-5images.dat"), reply["data"]);

    const QStringList warnings = LogCapture::mirrorLinesWith(QStringLiteral("[WARN]"));
    for (const QString &refused : {QStringLiteral("value=4_a\\nb.jpg"), QStringLiteral("value=not a photo"),
                                   QStringLiteral("value=3_") + QString::fromStdString(longName).left(253) + QStringLiteral("…"),
                                   QStringLiteral("value=ev\\il_p.jpg"), QStringLiteral("value=../../w"),
                                   QStringLiteral("value=9_tab\\tname.jpg"), QStringLiteral("value=../../x")})
        EXPECT_EQ(warnings.filter(refused).size(), 1) << refused.toStdString() << '\n' << warnings.join('\n').toStdString();
}
