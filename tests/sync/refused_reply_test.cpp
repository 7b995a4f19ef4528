// Replies whose records the sync refuses one and all, as a misconfigured server, one in the middle
// of an upgrade or a proxy that garbles its answers sends them: each kind keeps its data file and
// its backup as the last good reply left them, however often such a reply comes. A reply that
// holds no records still empties the kinds, and a reply with some good records writes those.
#include "commons/event_bus.h"
#include "commons/net/dio_client.h"
#include "sync/entry_section_sync.h"
#include "sync/film_sync.h"
#include "sync/home_catalogue_requests.h"
#include "sync/price_list_sync.h"
#include "sync/sync_test_fixture.h"
#include "sync/works_sync.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QFileInfo>
#include <QMap>
#include <functional>

namespace {

const QStringList kCataloguePartFiles = {"-1images.dat", "-1imagesDetails.dat", "-2images.dat",
                                         "-2imagesDetails.dat", "-3images.dat", "-4images.dat"};

class RefusedReplyTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        catalogue.install(standin);
    }

    bool partsIdle() const
    {
        return !engine->aboutUs().busy() && !engine->xinpin().busy() && !engine->priceList().busy()
               && !engine->films().busy();
    }

    // One index/cate request as the home start-up sends it, then the sync of every part to its end.
    void syncCatalogueParts()
    {
        ASSERT_TRUE(TestEnv::run(HomeCatalogueRequests(DioClient(), QStringLiteral("shop1")).getDatas()));
        ASSERT_TRUE(TestEnv::waitUntil(
            [&] { return HomeCatalogueRequests::pacedEmissionsUnderWay() == 0 && partsIdle(); }, 30000));
    }

    // Every data file of the catalogue parts and its backup, as the disk holds them.
    QMap<QString, QByteArray> partFiles() const
    {
        QMap<QString, QByteArray> files;
        for (const QString &name : kCataloguePartFiles) {
            for (const QString &file : {name, name + ".bak"}) {
                const QString path = shopDir() + '/' + file;
                files[file] = QFileInfo::exists(path) ? TestEnv::readFile(path) : QByteArray("<absent>");
            }
        }
        return files;
    }

    // The demo's catalogue reply with one field of the wrong type in every record of every part.
    Json replyWithEveryRecordBroken() const
    {
        Json reply = catalogue.catalogueReply(baseUrl());
        for (const char *part : {"aboutme", "xinpin"}) {
            for (Json &record : reply[part])
                record["images_webps"] = Json{{"url", "a/b.jpg"}}; // an object, not a list
        }
        for (Json &store : reply["taocan"]) {
            for (Json &package : store["taocans"])
                package["images3_webps"] = Json{{"url", "a/b.jpg"}};
        }
        for (Json &store : reply["mv"]) {
            for (Json &film : store["mvs"])
                film["videourl"] = Json{{"url", "a/b.mp4"}};
        }
        return reply;
    }
};

TEST_F(RefusedReplyTest, ACatalogueReplyWithEveryRecordRefusedKeepsEachPartAndItsBackup)
{
    syncCatalogueParts();
    const QMap<QString, QByteArray> good = partFiles();
    ASSERT_EQ(readJsonFile(shopDir() + "/-1images.dat").size(), 2u);
    ASSERT_EQ(readJsonFile(shopDir() + "/-4images.dat").size(), 3u); // the recommend store and two more
    const int taocanEvents = countOf("taocan");
    const int filmEvents = countOf("films");

    LogCapture::clearMirror();
    standin.clearRequests();
    standin.script(QStringLiteral("index"), QStringLiteral("cate")).reply(replyWithEveryRecordBroken()).times(2);
    // The next start and the next refresh bring the same reply: the second must not rotate the
    // first into the backup either.
    syncCatalogueParts();
    syncCatalogueParts();

    EXPECT_EQ(partFiles(), good);
    for (const QString &line : {QStringLiteral("event=uploadAboutMe reason=every_record_refused records=2 refused=2"),
                                QStringLiteral("event=uploadXinpin reason=every_record_refused records=2 refused=2"),
                                QStringLiteral("event=uploadTaocan reason=every_record_refused records=3 refused=3"),
                                QStringLiteral("event=uploadFilm reason=every_record_refused records=4 refused=4")})
        EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][sync] payload_refused " + line).size(), 2) << line.toStdString();
    EXPECT_EQ(LogCapture::mirrorLinesWith("upload_about_us_record_skipped").size(), 4);
    // Nothing was fetched for the refused replies, and the pages were told nothing new.
    EXPECT_EQ(standin.requests().size(), 2);
    EXPECT_EQ(countOf("taocan"), taocanEvents);
    EXPECT_EQ(countOf("films"), filmEvents);

    // A reply without records is an empty catalogue, not a failure.
    standin.script(QStringLiteral("index"), QStringLiteral("cate"))
        .reply(Json{{"code", "1"}, {"aboutme", Json::array()}, {"xinpin", Json::array()}, {"taocan", Json::array()},
                    {"mv", Json::array()}})
        .once();
    syncCatalogueParts();
    for (const QString &name : kCataloguePartFiles)
        EXPECT_EQ(TestEnv::readFile(shopDir() + '/' + name), "[]") << name.toStdString();
    EXPECT_EQ(TestEnv::readFile(shopDir() + "/-1images.dat.bak"), good["-1images.dat"]);
}

// A catalogue reply whose records are not what the screens read: each part refuses them one and
// all before anything is written, however often the reply comes, and says so once a reply.
struct MalformedCase
{
    const char *name;
    std::function<void(Json &record)> breakRecord; // applied to every record and package and film
    const char *skipped;                           // the reason of the brand introduction's lines
};

void PrintTo(const MalformedCase &c, std::ostream *os) { *os << c.name; }

class MalformedCatalogue : public RefusedReplyTest, public ::testing::WithParamInterface<MalformedCase>
{
protected:
    Json brokenReply() const
    {
        Json reply = catalogue.catalogueReply(baseUrl());
        for (const char *part : {"aboutme", "xinpin"}) {
            for (Json &record : reply[part])
                GetParam().breakRecord(record);
        }
        for (const auto &[part, items] : {std::pair{"taocan", "taocans"}, std::pair{"mv", "mvs"}}) {
            for (Json &store : reply[part]) {
                for (Json &item : store[items])
                    GetParam().breakRecord(item);
            }
        }
        return reply;
    }
};

TEST_P(MalformedCatalogue, KeepsEveryPartAndItsBackup)
{
    syncCatalogueParts();
    const QMap<QString, QByteArray> good = partFiles();
    LogCapture::clearMirror();
    standin.script(QStringLiteral("index"), QStringLiteral("cate")).reply(brokenReply()).times(2);
    syncCatalogueParts();
    syncCatalogueParts();

    EXPECT_EQ(partFiles(), good);
    for (const char *event : {"uploadAboutMe", "uploadXinpin", "uploadTaocan", "uploadFilm"}) {
        const QString line = QStringLiteral("[WARN][sync] payload_refused event=%1 reason=every_record_refused").arg(QLatin1String(event));
        EXPECT_EQ(LogCapture::mirrorLinesWith(line).size(), 2) << event;
    }
    EXPECT_EQ(LogCapture::mirrorLinesWith(QStringLiteral("upload_about_us_record_skipped index=0 reason=%1").arg(QLatin1String(GetParam().skipped))).size(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, MalformedCatalogue,
    ::testing::Values(
        MalformedCase{"IdsThatArePaths", [](Json &record) { record["id"] = "../../x"; }, "id_unsafe"},
        MalformedCase{"IdsOverTwoLines", [](Json &record) { record["id"] = jsonText(record["id"]).toStdString() + "\nx"; }, "id_unsafe"},
        MalformedCase{"TitlesThatAreObjects",
                      [](Json &record) {
                          for (const char *key : {"title", "name"}) {
                              if (record.contains(key))
                                  record[key] = Json{{"x", "y"}};
                          }
                      },
                      "title_not_text"}),
    [](const auto &info) { return std::string(info.param.name); });

class KindRefusal;

struct RefusalCase
{
    const char *name;
    const char *event;
    QStringList files; // the kind's data files
    std::function<Json(const KindRefusal &)> payload;
    const char *refusal; // the end of the expected warning, or nullptr when the reply is written
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class KindRefusal : public RefusedReplyTest, public ::testing::WithParamInterface<RefusalCase>
{
public:
    Json demoTaocan() const { return catalogue.taocanPart(baseUrl()); }
    Json demoMv() const { return catalogue.mvPart(baseUrl()); }

protected:
    bool kindIdle(const QString &event) const
    {
        if (event == "uploadWorks")
            return !engine->works().busy();
        if (event == "uploadXinpin")
            return !engine->xinpin().busy();
        if (event == "uploadTaocan")
            return !engine->priceList().busy();
        return !engine->films().busy();
    }
    void run(const QString &event, const Json &payload)
    {
        bus().emit(event, payload);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return kindIdle(event); }, 30000));
    }
};

// Every way a kind refuses a record counts, down to a store that comes without its list; the kind
// is free again at once, and an empty list empties it.
TEST_P(KindRefusal, EveryRecordRefusedKeepsTheFilesAndTheBackups)
{
    const RefusalCase &c = GetParam();
    for (const QString &file : c.files) {
        TestEnv::writeFile(shopDir() + '/' + file, "[\"previous\"]");
        TestEnv::writeFile(shopDir() + '/' + file + ".bak", "[\"older\"]");
    }
    LogCapture::clearMirror();
    const QString event = QString::fromLatin1(c.event);
    run(event, c.payload(*this));

    const QStringList refusals = LogCapture::mirrorLinesWith("payload_refused");
    for (const QString &file : c.files) {
        const QByteArray now = TestEnv::readFile(shopDir() + '/' + file);
        if (c.refusal) {
            EXPECT_EQ(now, "[\"previous\"]") << file.toStdString();
            EXPECT_EQ(TestEnv::readFile(shopDir() + '/' + file + ".bak"), "[\"older\"]") << file.toStdString();
        } else {
            EXPECT_NE(now, "[\"previous\"]") << file.toStdString();
        }
    }
    if (c.refusal) {
        ASSERT_EQ(refusals.size(), 1);
        EXPECT_TRUE(refusals.first().endsWith(QLatin1String(c.refusal))) << refusals.first().toStdString();
    } else {
        EXPECT_TRUE(refusals.isEmpty()) << refusals.join('\n').toStdString();
    }

    const Json empty = event == "uploadWorks" ? Json{{"works", Json::array()}, {"fetchComplete", true}} : Json::array();
    run(event, empty);
    for (const QString &file : c.files)
        EXPECT_EQ(TestEnv::readFile(shopDir() + '/' + file), "[]") << file.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KindRefusal,
    ::testing::Values(
        RefusalCase{"WorksThatAreNoRecords", "uploadWorks", {"-6images.dat", "-6imagesDetails.dat"},
                    [](const KindRefusal &) {
                        return Json{{"works", Json::array({"a", 5, Json{{"id", "9"}, {"images_webps", "[{"}}})},
                                    {"fetchComplete", true}};
                    },
                    "event=uploadWorks reason=every_record_refused records=3 refused=3"},
        RefusalCase{"NewProductsThatAreNoObjects", "uploadXinpin", {"-2images.dat", "-2imagesDetails.dat"},
                    [](const KindRefusal &) { return Json::array({"x", Json::array()}); },
                    "event=uploadXinpin reason=every_record_refused records=2 refused=2"},
        RefusalCase{"StoresWithoutTheirPackages", "uploadTaocan", {"-3images.dat"},
                    [](const KindRefusal &) {
                        return Json::array({Json{{"storeid", "1"}, {"taocans", "x"}}, Json{{"storeid", "2"}}});
                    },
                    "event=uploadTaocan reason=every_record_refused records=2 refused=2"},
        RefusalCase{"PackagesWithoutACoverOrReadableDetails", "uploadTaocan", {"-3images.dat"},
                    [](const KindRefusal &) {
                        return Json::array({Json{{"storeid", "1"},
                                                 {"taocans", Json::array({Json{{"id", "1"}, {"name", "a"}},
                                                                          Json{{"id", "2"}, {"name", "b"}, {"cover_webp", "c/d.jpg"},
                                                                               {"images3_webps", "[{\"width\":\"1\"}]"}}})}}});
                    },
                    "event=uploadTaocan reason=every_record_refused records=2 refused=2"},
        RefusalCase{"OnePackageWithUnreadableDetailsBesideAGoodOne", "uploadTaocan", {"-3images.dat"},
                    [](const KindRefusal &t) {
                        Json stores = Json::array({t.demoTaocan()[0]});
                        stores[0]["taocans"][0]["images3_webps"] = "not a list";
                        return stores;
                    },
                    nullptr},
        RefusalCase{"FilmsWithObjectsForCovers", "uploadFilm", {"-4images.dat"},
                    [](const KindRefusal &t) {
                        Json stores = t.demoMv();
                        for (Json &store : stores) {
                            for (Json &film : store["mvs"])
                                film["cover_webp"] = Json{{"url", "a/b.jpg"}};
                        }
                        return stores;
                    },
                    "event=uploadFilm reason=every_record_refused records=4 refused=4"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
