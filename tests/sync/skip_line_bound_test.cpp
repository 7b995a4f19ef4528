// However many records or pieces of one reply are refused, the log keeps room for what came
// before: each pass over a reply names its first refusals and counts the rest in one line.
#include "commons/event_bus.h"
#include "commons/net/dio_client.h"
#include "commons/storage/app_logger.h"
#include "provider/common_datas.h"
#include "sync/home_index_menu_sync.h"
#include "sync/home_catalogue_requests.h"
#include "sync/sync_test_fixture.h"
#include "sync/works_sync.h"
#include "support/test_env.h"

#include <QDir>
#include <functional>
#include <string>

namespace {

using Requests = HomeCatalogueRequests;

// The log written to a file sink of its own, so that its rotations can be looked through.
class SkipLineBoundTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        logDir = TestEnv::makeDir(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()).replace(u'/', u'_'));
        TestEnv::run(AppLogger::initFileSink(logDir, QStringLiteral("linux cpu=1 host=test"), QStringLiteral("1-1")));
    }
    void TearDown() override
    {
        AppLogger::resetForTests();
        SyncFixture::TearDown();
    }

    // Every line of the current log and of the rotated ones still kept.
    QStringList logLines() const
    {
        TestEnv::run(AppLogger::flush());
        QStringList lines;
        for (const QString &name : QDir(logDir).entryList({QStringLiteral("diagnostics*.log")}, QDir::Files, QDir::Name))
            lines += QString::fromUtf8(TestEnv::readFile(logDir + u'/' + name)).split(u'\n', Qt::SkipEmptyParts);
        return lines;
    }

    // The skip lines of one kind ("<kind>_…_skipped …"), its counting lines left out.
    QStringList skipLinesOf(const QString &kind) const
    {
        QStringList found;
        for (const QString &line : logLines()) {
            if (line.contains(QStringLiteral("[WARN][sync] ") + kind) && line.contains(QStringLiteral("_skipped ")))
                found << line;
        }
        return found;
    }
    bool waitForLine(const QString &fragment) const
    {
        return TestEnv::waitUntil([&] { return !logLines().filter(fragment).isEmpty(); }, 30000);
    }

    QString logDir;
};

// About 30 MB of works, each record about 300 bytes; make(i) gives the record at i.
Json worksReply(const std::function<Json(int)> &make, int count)
{
    Json works = Json::array();
    for (int i = 0; i < count; ++i)
        works.push_back(make(i));
    return Json{{"code", "1"}, {"works", std::move(works)}};
}

constexpr int kWorks = 100000;
const std::string kPadding(240, 'p');

struct FloodCase
{
    const char *name;
    std::function<void(ShopStandin &, SyncEngine &)> serveAndRun; // serves the reply and runs its pass
    const char *skipLine;     // what each named skip line holds
    const char *moreLine;     // the line that counts the rest, without its count
    std::size_t refused;      // values refused in the pass
    const char *refusedReply; // the reply's refusal line, when the reply was refused whole
};

void PrintTo(const FloodCase &c, std::ostream *os) { *os << c.name; }

class RefusalFlood : public SkipLineBoundTest, public ::testing::WithParamInterface<FloodCase>
{
};

TEST_P(RefusalFlood, TheLogGrowsByFiveHundredSkipLinesAndKeepsWhatCameBefore)
{
    const FloodCase c = GetParam();
    AppLogger::warn(QStringLiteral("home"), QStringLiteral("before_the_flood marker=%1").arg(QLatin1String(c.name)));
    c.serveAndRun(standin, *engine);

    const QStringList lines = logLines();
    EXPECT_EQ(lines.filter(QStringLiteral("before_the_flood marker=%1").arg(QLatin1String(c.name))).size(), 1)
        << "the line before the reply is still in the current or a rotated log";
    EXPECT_EQ(lines.filter(QLatin1String(c.skipLine)).size(), 500);
    const QStringList more = lines.filter(QLatin1String(c.moreLine));
    ASSERT_EQ(more.size(), 1);
    EXPECT_TRUE(more.front().endsWith(QStringLiteral("[WARN][sync] %1 count=%2").arg(QLatin1String(c.moreLine)).arg(c.refused - 500)))
        << more.front().toStdString();
    if (c.refusedReply) {
        EXPECT_EQ(lines.filter(QStringLiteral("%1 records=%2 refused=%2").arg(QLatin1String(c.refusedReply)).arg(c.refused)).size(), 1)
            << "the tally still counts every record";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusalFlood,
    ::testing::Values(
        FloodCase{"TreeWithTwoMegabytesOfUnusableWorkIds",
                  [](ShopStandin &standin, SyncEngine &) {
                      std::string workids = "1";
                      for (int i = 0; i < 700000; ++i)
                          workids += ",x/";
                      const Json tree = Json::array({Json{{"id", "4"}, {"name", "婚纱"}, {"workids", workids}}});
                      standin.script(QStringLiteral("index"), QStringLiteral("get_all_shop_types"))
                          .reply({{"code", "1"}, {"data", tree}})
                          .once();
                      ASSERT_TRUE(TestEnv::run(Requests(DioClient(), QStringLiteral("shop1")).getZuopinType()).treeWritten)
                          << "the category stays with its one usable work id";
                  },
                  "shop_type_tree_work_id_skipped index=0 reason=workids_piece_unsafe value=x/", "shop_type_tree_skipped_more",
                  700000, nullptr},
        FloodCase{"WorksWhoseIdsAreNoNumbers",
                  [](ShopStandin &standin, SyncEngine &) {
                      standin.script(QStringLiteral("index"), QStringLiteral("allworks"))
                          .reply(worksReply([](int i) { return Json{{"id", "w" + std::to_string(i)}, {"name", kPadding}}; }, kWorks))
                          .once();
                      standin.script(QStringLiteral("index"), QStringLiteral("allworks")).reply({{"code", "1"}, {"works", Json::array()}});
                      EXPECT_TRUE(TestEnv::run(Requests(DioClient(), QStringLiteral("shop1")).getZuopin({})).error.has_value());
                  },
                  "works_record_skipped index=", "works_skipped_more", kWorks, "payload_refused event=uploadWorks reason=every_record_refused"},
        FloodCase{"WorksThatTheSyncRefuses",
                  [](ShopStandin &standin, SyncEngine &engine) {
                      standin.script(QStringLiteral("index"), QStringLiteral("allworks"))
                          .reply(worksReply(
                              [](int i) {
                                  return Json{{"id", std::to_string(i + 1)}, {"name", "作品"}, {"cover_webp", "http://h/a\n" + kPadding}};
                              },
                              kWorks))
                          .once();
                      standin.script(QStringLiteral("index"), QStringLiteral("allworks")).reply({{"code", "1"}, {"works", Json::array()}});
                      EXPECT_FALSE(TestEnv::run(Requests(DioClient(), QStringLiteral("shop1")).getZuopin({})).error.has_value());
                      ASSERT_TRUE(TestEnv::waitUntil([&] { return !engine.works().busy(); }, 60000));
                  },
                  "upload_works_record_skipped index=", "upload_works_skipped_more", kWorks,
                  "payload_refused event=uploadWorks reason=every_record_refused"}),
    [](const auto &info) { return std::string(info.param.name); });

Json repeated(const Json &record, int count)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(record);
    return list;
}

const Json kUnsafeId = Json{{"id", "../x"}, {"name", "n"}, {"title", "t"}, {"cover_webp", "http://h/a.jpg"}};

struct KindCase
{
    const char *kind;       // the start of the kind's skip lines
    const char *event;      // the payload's event, and the event its refusal line names
    Json payload;           // 700 refused records, and for a store kind the store they leave empty
    std::size_t skipLines;  // skip lines the reply would have cost
};

void PrintTo(const KindCase &c, std::ostream *os) { *os << c.event; }

class EveryKindOfReply : public SkipLineBoundTest, public ::testing::WithParamInterface<KindCase>
{
};

// Each pass over a reply names its first 500 refusals and counts the rest; the reply's tally
// still counts every record it held.
TEST_P(EveryKindOfReply, NamesFiveHundredRefusalsAndCountsTheRest)
{
    const KindCase c = GetParam();
    const QString kind = QLatin1String(c.kind);
    const QString event = QLatin1String(c.event);
    if (event == QLatin1String("shop_type")) {
        Json reply = catalogue.homeReply(baseUrl());
        reply["shop_type"] = c.payload;
        const QString shopInfo = shopDir() + QStringLiteral("/shopInfo.dat");
        TestEnv::writeFile(shopInfo, QByteArray());
        EXPECT_TRUE(TestEnv::run(applyHomeIndexMenuFromApiData(commonDatas::instance(), reply, QStringLiteral("home"), shopInfo)).has_value());
    } else {
        bus().emit(event, c.payload);
    }
    const QString refusedReply = QStringLiteral("payload_refused event=%1 reason=every_record_refused records=700 refused=700").arg(event);
    ASSERT_TRUE(waitForLine(refusedReply));

    EXPECT_EQ(skipLinesOf(kind).size(), 500);
    const QStringList more = logLines().filter(QStringLiteral("[WARN][sync] %1skipped_more").arg(kind));
    ASSERT_EQ(more.size(), 1);
    EXPECT_TRUE(more.front().endsWith(QStringLiteral("skipped_more count=%1").arg(c.skipLines - 500))) << more.front().toStdString();
    EXPECT_EQ(logLines().filter(refusedReply).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EveryKindOfReply,
    ::testing::Values(
        KindCase{"taocan_", "uploadTaocan",
                 Json::array({Json{{"storeid", "1"}, {"storename", "s"}, {"taocans", repeated(kUnsafeId, 700)}}}), 701},
        KindCase{"film_", "uploadFilm",
                 Json::array({Json{{"storeid", "1"}, {"storename", "s"}, {"mvs", repeated(kUnsafeId, 700)}}}), 701},
        KindCase{"upload_about_us_", "uploadAboutMe", repeated(kUnsafeId, 700), 700},
        KindCase{"upload_xinpin_", "uploadXinpin", repeated(kUnsafeId, 700), 700},
        KindCase{"shop_type_", "shop_type", repeated(kUnsafeId, 700), 700}),
    [](const auto &info) { return std::string(info.param.event); });

} // namespace
