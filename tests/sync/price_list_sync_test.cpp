// The price-list kind run against the stand-in's demo catalogue with real files: what
// "-3images.dat" holds after each pass, which files each package folder ends up with, how stores
// are placed, what failed downloads and unsafe ids leave behind, and what a stop leaves alone.
#include "commons/event_bus.h"
#include "sync/catalogue_expectations.h"
#include "sync/media_page_sync_fixture.h"
#include "sync/price_list_sync.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QFileInfo>

namespace {

using CatalogueExpectations::priceListMedia;

const QString kDataFile = QStringLiteral("-3images.dat");

class PriceListSyncTest : public MediaPageSyncFixture
{
protected:
    QString dataFile() const { return shopDir() + '/' + kDataFile; }
    bool busy() const { return engine->priceList().busy(); }
    void runTaocan(const Json &payload)
    {
        runChain(QStringLiteral("uploadTaocan"), payload, [this] { return busy(); });
    }
    // Records the data file as it is when "taocan" arrives, i.e. what the list stage's first
    // pass wrote.
    void watchFirstPass()
    {
        _watch = bus().on(QStringLiteral("taocan"), [this](const Json &) { firstPass.push_back(readJsonFile(dataFile())); });
    }
    void TearDown() override
    {
        if (_watch)
            bus().off(QStringLiteral("taocan"), _watch);
        MediaPageSyncFixture::TearDown();
    }

    // The records the catalogue's price list should end as once every download went through.
    // withEmptyStores: the first pass, which also lists stores without packages.
    Json expectedDataFile(const DemoCatalogue &c, bool withEmptyStores) const
    {
        Json stores = Json::array();
        for (const DemoCatalogue::PriceStore &store : c.priceStores) {
            if (store.packages.isEmpty() && !withEmptyStores)
                continue;
            Json packages = Json::array();
            for (const DemoCatalogue::Package &package : store.packages) {
                const QString cover = storedName(package.cover.path);
                Json details = Json::array();
                for (const DemoCatalogue::PackageDetail &d : package.details) {
                    const QString name = storedName(d.file.path);
                    details.push_back(Json{{"name", toStd(name)},
                                           {"url100", toStd("100_" + name)},
                                           {"url1000", toStd("1000_" + name)},
                                           {"url2250", toStd("2250_" + name)},
                                           {"width", toStd(d.width)},
                                           {"height", toStd(d.height)}});
                }
                packages.push_back(Json{{"id", toStd(package.id)},
                                        {"url1000", toStd("1000_" + cover)},
                                        {"url2250", toStd("2250_" + cover)},
                                        {"title", toStd(package.name)},
                                        {"details", details}});
            }
            stores.push_back(Json{{"storeid", store.storeid}, {"storename", toStd(store.storename)}, {"taocans", packages}});
        }
        return stores;
    }
    // The files the package folders should hold: two cover sizes, three sizes of each detail.
    static Json withoutDetails(Json stores)
    {
        for (Json &store : stores)
            for (Json &package : store["taocans"])
                package["details"] = Json::array();
        return stores;
    }

    std::vector<Json> firstPass;

private:
    quint64 _watch = 0;
};

TEST_F(PriceListSyncTest, DemoPriceListBecomesDataFileAndPackageFolders)
{
    watchFirstPass();
    runTaocan(catalogue.taocanPart(baseUrl()));

    ASSERT_EQ(firstPass.size(), 1u);
    EXPECT_EQ(firstPass[0], expectedDataFile(catalogue, true));
    const Json finalFile = expectedDataFile(catalogue, false);
    EXPECT_EQ(readJsonFile(dataFile()), finalFile);
    EXPECT_EQ(TestEnv::readFile(dataFile()), QByteArray::fromStdString(finalFile.dump())); // compact, keys in order
    // The price page gets the placed stores before the detail images are known.
    EXPECT_EQ(eventNames(), QStringList{"taocan"});
    EXPECT_EQ(payloadsOf("taocan")[0], withoutDetails(finalFile));
    EXPECT_EQ(mediaFiles("-3_"), priceListMedia(catalogue));
    EXPECT_TRUE(QFileInfo::exists(media("-3_101", "2250_101_d2.png"))); // a detail keeps its own extension

    // Each size is asked for with its own resize query.
    QStringList queries;
    for (const StandinRequest &request : standin.requests())
        if (request.path == "/media/taocan/101/d1.jpg")
            queries << request.query;
    queries.sort();
    EXPECT_EQ(queries, (QStringList{"x-oss-process=image/resize,m_lfit,limit_1,w_100",
                                    "x-oss-process=image/resize,m_lfit,limit_1,w_1000",
                                    "x-oss-process=image/resize,m_lfit,limit_1,w_2250"}));

    EXPECT_EQ(stageLines("upload_taocan_list"),
              (QStringList{"upload_taocan_list start total=3", "upload_taocan_list end stores=2 allowUpload=true"}));
    EXPECT_EQ(stageLines("upload_taocan_detail"),
              (QStringList{"upload_taocan_detail start total=3", "upload_taocan_detail end allowUpload=true"}));
    EXPECT_FALSE(QFileInfo::exists(shopDir() + "/errorimgs.txt"));
    EXPECT_EQ(engine->priceList().storeList(), nullptr);

    // A second chain finds every file in place and fetches nothing.
    standin.clearRequests();
    runTaocan(catalogue.taocanPart(baseUrl()));
    EXPECT_EQ(mediaRequestsUnder("/media/"), 0);
    EXPECT_EQ(readJsonFile(dataFile()), finalFile);
}

// One store as "<storeid>:<storename>[<package ids>]", the stores joined by blanks.
QString summary(const Json &stores)
{
    QStringList parts;
    for (const Json &store : stores) {
        QStringList ids;
        for (const Json &package : store["taocans"])
            ids << jsonText(package["id"]);
        parts << jsonText(store["storeid"]) + ':' + jsonText(store["storename"]) + '[' + ids.join(',') + ']';
    }
    return parts.join(' ');
}

struct PlacementCase
{
    const char *name;
    std::function<Json(const Json &demo)> payload; // from the demo's `taocan` part
    const char *firstPass;                         // summary of the first pass's file
    const char *placed;                            // summary of the event's list and the final file
};

void PrintTo(const PlacementCase &c, std::ostream *os)
{
    *os << c.name;
}

class StorePlacement : public PriceListSyncTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(StorePlacement, FirstPassListsEveryStoreAndTheFinalFileThePlacedOnes)
{
    watchFirstPass();
    runTaocan(GetParam().payload(catalogue.taocanPart(baseUrl())));

    ASSERT_EQ(firstPass.size(), 1u);
    EXPECT_EQ(summary(firstPass[0]), GetParam().firstPass);
    ASSERT_EQ(countOf("taocan"), 1);
    EXPECT_EQ(summary(payloadsOf("taocan")[0]), GetParam().placed);
    EXPECT_EQ(summary(readJsonFile(dataFile())), GetParam().placed);
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, StorePlacement,
    ::testing::Values(
        PlacementCase{"Demo", [](const Json &demo) { return demo; }, "1:旗舰店[101,102] 2:城东店[201] 3:新店[]",
                      "1:旗舰店[101,102] 2:城东店[201]"},
        PlacementCase{"Empty", [](const Json &) { return Json::array(); }, "", ""},
        PlacementCase{"SameStoreIdTwice",
                      [](const Json &demo) {
                          Json later = demo[1];
                          later["storeid"] = "1";
                          return Json::array({demo[0], later});
                      },
                      "1:旗舰店[101,102] 1:城东店[201]", "1:城东店[201]"},
        PlacementCase{"StoreIdsCompareByValue",
                      [](const Json &demo) {
                          Json text = demo[1];
                          text["storeid"] = "2"; // the text "2" is not the number 2
                          return Json::array({demo[1], text});
                      },
                      "2:城东店[201] 2:城东店[201]", "2:城东店[201] 2:城东店[201]"},
        PlacementCase{"MalformedItemsAreLeftOut",
                      [](const Json &demo) {
                          Json store = demo[0];
                          store["taocans"][0].erase("cover_webp");
                          store["taocans"].push_back(Json{{"id", Json::array()}, {"name", "x"}, {"cover_webp", "y"}});
                          return Json::array({Json{{"storeid", "9"}}, store, "not a store"});
                      },
                      "1:旗舰店[102]", "1:旗舰店[102]"},
        PlacementCase{"AStoreIdIsATextNotAName",
                      [](const Json &demo) {
                          Json stores = demo;
                          stores[0]["storeid"] = "a/b";
                          return stores;
                      },
                      "a/b:旗舰店[101,102] 2:城东店[201] 3:新店[]", "a/b:旗舰店[101,102] 2:城东店[201]"},
        PlacementCase{"AStoreThatLostEveryPackageIsLeftOut",
                      [](const Json &demo) {
                          Json stores = demo;
                          for (Json &package : stores[0]["taocans"])
                              package["id"] = "../../x";
                          return stores;
                      },
                      "2:城东店[201] 3:新店[]", "2:城东店[201]"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PriceListSyncTest, FailedDownloadsAreListedAsFailedAndUnsafeIdsLeftOut)
{
    // Each path fails its three attempts once, which fails exactly its first size.
    standin.scriptPath("/media/taocan/101/cover.jpg").status(404).times(3);
    standin.scriptPath("/media/taocan/101/d2.png").status(404).times(3);
    Json payload = catalogue.taocanPart(baseUrl());
    payload[0]["taocans"][1]["id"] = "../escape";
    runTaocan(payload);

    const Json file = readJsonFile(dataFile());
    const Json &p101 = file[0]["taocans"][0];
    EXPECT_EQ(p101["url1000"], "failed");
    EXPECT_EQ(p101["url2250"], "2250_101_cover.jpg");
    EXPECT_EQ(p101["details"][0]["url100"], "100_101_d1.jpg");
    EXPECT_EQ(p101["details"][1], (Json{{"name", "101_d2.png"}, {"url100", "failed"}, {"url1000", "1000_101_d2.png"},
                                        {"url2250", "2250_101_d2.png"}, {"width", "80"}, {"height", "60"}}));
    // A package whose id is a path is no package: left out with its line, nothing of it fetched.
    EXPECT_EQ(file[0]["taocans"].size(), 1u);
    EXPECT_EQ(LogCapture::mirrorLinesWith("taocan_package_skipped store=0 item=1 reason=id_unsafe value=../escape").size(), 1);
    EXPECT_EQ(requestsFor("/media/taocan/102/cover.png"), 0);
    EXPECT_FALSE(QFileInfo::exists(shopDir() + "/imagedatas/escape"));
    EXPECT_FALSE(QFileInfo::exists(shopDir() + "/escape"));

    int failedEvents = 0;
    for (const Json &progress : payloadsOf("downloadProgress"))
        failedEvents += progress["status"] == "failed";
    EXPECT_EQ(failedEvents, 2);
    const QString errorFile = shopDir() + "/errorimgs.txt";
    ASSERT_TRUE(TestEnv::waitUntil([&] { return QFileInfo::exists(errorFile); }));
    const Json records = readJsonFile(errorFile);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], toStd("价目表封面:" + media("-3_101", "1000_101_cover.jpg") + "|url:"
                                + url("media/taocan/101/cover.jpg") + "?x-oss-process=image/resize,m_lfit,limit_1,w_1000"));
    EXPECT_TRUE(fromStd(records[1]).startsWith("价目表详情:" + media("-3_101", "100_101_d2.png") + "|url:"));

    // The next chain tries the missing files again.
    standin.clearRequests();
    runTaocan(catalogue.taocanPart(baseUrl()));
    EXPECT_EQ(requestsFor("/media/taocan/101/cover.jpg"), 1);
    EXPECT_EQ(requestsFor("/media/taocan/101/d2.png"), 1);
    EXPECT_EQ(readJsonFile(dataFile()), expectedDataFile(catalogue, false));
}

TEST_F(PriceListSyncTest, StopDuringTheCoversKeepsTheFileAndDropsTheHeldPayload)
{
    const Json payload = catalogue.taocanPart(baseUrl());
    watchFirstPass();
    // "refreshAll" arrives while the first cover downloads, with a second payload already held.
    const quint64 watch = bus().on("downloadProgress", [&](const Json &progress) {
        if (progress["status"] == "start" && allowUpload) {
            bus().emit("uploadTaocan", payload);
            allowUpload = false;
        }
    });
    runTaocan(payload);
    bus().off("downloadProgress", watch);

    EXPECT_FALSE(engine->priceList().hasPending());
    // The first pass had written the file; nothing after the stop rewrote it.
    ASSERT_EQ(firstPass.size(), 1u);
    EXPECT_EQ(readJsonFile(dataFile()), firstPass[0]);
    EXPECT_EQ(firstPass[0], expectedDataFile(catalogue, true));
    // The page gets the stores placed before the stop: the package whose cover was running.
    ASSERT_EQ(countOf("taocan"), 1);
    EXPECT_EQ(summary(payloadsOf("taocan")[0]), "1:旗舰店[101]");
    EXPECT_EQ(mediaFiles("-3_"), (QStringList{"-3_101/1000_101_cover.jpg", "-3_101/2250_101_cover.jpg"}));
    EXPECT_EQ(stageLines("upload_taocan_list").value(1), "upload_taocan_list end stores=1 allowUpload=false");
    EXPECT_EQ(stageLines("upload_taocan_detail").value(1), "upload_taocan_detail end allowUpload=false");
    EXPECT_NE(LogCapture::mirrorText().indexOf("uploadTaocan coalesced while in_flight payload=list len=3"), -1);

    // The stop's reset drops the store list; nothing restarts the kind on its own.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return engine->priceList().storeList() == nullptr; }));
    EXPECT_EQ(countOf("taocan"), 1);

    // Stopped before the first store: no file at all, an empty list for the page.
    QFile::remove(dataFile());
    runTaocan(payload);
    EXPECT_FALSE(QFileInfo::exists(dataFile()));
    EXPECT_EQ(payloadsOf("taocan").back(), Json::array());
}

TEST_F(PriceListSyncTest, PayloadsWhileBusyRunOnceLatestFirstAndBrokenOnesChangeNothing)
{
    const Json demo = catalogue.taocanPart(baseUrl());
    standin.scriptPath("/media/taocan/101/cover.jpg").delay(300).once();
    bus().emit("uploadTaocan", demo);
    bus().emit("uploadTaocan", Json::array({demo[0]}));
    bus().emit("uploadTaocan", Json::array({demo[1]}));
    ASSERT_TRUE(waitForEvent("taocan", 2, 30000));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !busy(); }, 30000));

    EXPECT_EQ(countOf("taocan"), 2);
    EXPECT_EQ(summary(payloadsOf("taocan")[1]), "2:城东店[201]");
    EXPECT_EQ(summary(readJsonFile(dataFile())), "2:城东店[201]");
    EXPECT_EQ(LogCapture::mirrorLinesWith("uploadTaocan coalesced while in_flight payload=list len=1").size(), 2);

    // A part that is not a list ends the chain at once and keeps the stored list.
    const QByteArray before = TestEnv::readFile(dataFile());
    runTaocan(Json::object());
    EXPECT_EQ(TestEnv::readFile(dataFile()), before);
    EXPECT_EQ(countOf("taocan"), 2);
    runTaocan(Json::array());
    EXPECT_EQ(TestEnv::readFile(dataFile()), "[]");
}

} // namespace
