// The works kind against the stand-in's demo works, with real files in the shop folder.
#include "commons/event_bus.h"
#include "commons/net/media_download_service.h"
#include "commons/storage/shared_helper.h"
#include "sync/catalogue_expectations.h"
#include "sync/sync_test_fixture.h"
#include "sync/works_sync.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

using namespace CatalogueExpectations;

// Written to "imagesize_fm_desk" in SetUp. It becomes the resize width of the cover size whose
// stored names start with "1000_" (see the failure test).
const QString kCoverWidth = QStringLiteral("800");

class WorksSyncTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        // Set before the demo works are installed and before any run starts.
        SharedHelper::setString(QStringLiteral("imagesize_fm_desk"), kCoverWidth);
        catalogue.installWorks(standin);
        // The first page of 50 demo records. The tests send them as the payload and build every
        // expectation from them.
        records = catalogue.worksPage(baseUrl(), 1, 50);
    }

    static Json payload(const Json &works, bool complete = true)
    {
        // With fetchComplete false the sync skips the payload (see IncompleteFetchIsSkipped...).
        return Json{{"works", works}, {"fetchComplete", complete}};
    }
    // Emits "uploadWorks" as the home screen does and waits until every stage has ended.
    void runWorks(const Json &works, bool complete = true)
    {
        bus().emit(QStringLiteral("uploadWorks"), payload(works, complete));
        // Because this ASSERT sits in a helper, a timeout only leaves the helper. The calling test
        // goes on and fails on its own checks.
        ASSERT_TRUE(TestEnv::waitUntil([&] { return !engine->works().busy(); }, 20000));
    }
    QString dataFile(const char *name) const { return shopDir() + '/' + name; }
    QString imagedatas() const { return shopDir() + QStringLiteral("/imagedatas"); }

    Json expectedList() const
    {
        // Mirrors how the sync turns a record into a "-6images.dat" entry: id, title from "name",
        // the four cover URLs, and a stored name for each one.
        Json list = Json::array();
        for (const Json &r : records) {
            Json e{{"id", r["id"]},         {"title", r["name"]},       {"url", r["cover_webp"]},
                   {"urlF", r["cover2_webp"]}, {"urlH", r["cover3_webp"]}, {"urlS", r["cover4_webp"]},
                   {"name", toStd(nameOf(r["cover_webp"]))}};
            for (const char *key : {"F", "H", "S"}) {
                // The letter picks the cover field: 'F' reads "cover2_webp", 'H' reads
                // "cover3_webp" and 'S' reads "cover4_webp".
                const Json &cover = r[std::string("cover") + (key[0] == 'F' ? "2" : key[0] == 'H' ? "3" : "4") + "_webp"];
                // An empty cover gets an empty name, not one derived from "".
                e[std::string("name") + key] = cover == "" ? "" : toStd(nameOf(cover));
            }
            list.push_back(e);
        }
        return list;
    }
    Json expectedDetails() const { return worksDetails(records); }
    Tree expectedTree() const
    {
        Tree tree(baseUrl());
        // Every file and every resized request the records should produce, with covers sized at
        // kCoverWidth.
        addWorksMedia(tree, records, kCoverWidth);
        return tree;
    }

    Json records;
};

TEST_F(WorksSyncTest, MirrorsEveryWorkOnceWithFourDownloadsAtMost)
{
    // The delay makes downloads overlap, so the concurrency cap can be observed.
    standin.scriptPath(QStringLiteral("/media/")).delay(20); // so that downloads overlap
    int peak = 0;
    QTimer sampler;
    // Samples the download gate's active count every millisecond. A peak between 2 and 4 shows
    // both that downloads run in parallel and that the cap holds.
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, MediaDownloadService::instance().gate().stats().active); });
    sampler.start(1);

    runWorks(records);
    sampler.stop();

    EXPECT_EQ(readJsonFile(dataFile("-6images.dat")), expectedList());
    EXPECT_EQ(readJsonFile(dataFile("-6imagesDetails.dat")), expectedDetails());
    const Tree tree = expectedTree();
    EXPECT_EQ(filesUnder(imagedatas()), tree.files());
    EXPECT_EQ(mediaRequests(standin), tree.requests()); // each size once, with its resize query
    EXPECT_LE(peak, 4);
    EXPECT_GE(peak, 2);

    // The follow-up stages run in this order, each emitted after the one before has been recorded.
    // "downloadProgress" is left out by eventNames().
    EXPECT_EQ(eventNames(), (QStringList{"uploadWorks", "startWorksList", "startWorksDetail", "startWorksListOther",
                                         "startWorksDetailOther", "worksSave"}));
    EXPECT_EQ(payloadsOf("worksSave").front(), "test");
    EXPECT_FALSE(QFileInfo::exists(dataFile("errorimgs.txt")));
    // The works list is dropped once the chain has finished.
    EXPECT_FALSE(engine->works().worksList()); // released once nothing is in flight

    // A second run finds every file and fetches nothing.
    QMap<QString, QDateTime> stamps;
    // Modification times are taken so the second run can be shown to rewrite nothing.
    for (const QString &file : filesUnder(imagedatas()))
        stamps.insert(file, QFileInfo(imagedatas() + '/' + file).lastModified());
    standin.clearRequests();
    runWorks(records);
    EXPECT_EQ(mediaRequests(standin), QStringList());
    for (auto it = stamps.cbegin(); it != stamps.cend(); ++it)
        EXPECT_EQ(QFileInfo(imagedatas() + '/' + it.key()).lastModified(), it.value()) << it.key().toStdString();
    // One save per run: the second run still ends with "worksSave" even though it fetched nothing.
    EXPECT_EQ(countOf("worksSave"), 2);

    // Everything the sync wrote, its folders and the copies of the previous data files included,
    // is the account owner's alone.
    QStringList written = {shopDir(), dataFile("-6images.dat"), dataFile("-6images.dat.bak"),
                           dataFile("-6imagesDetails.dat"), dataFile("-6imagesDetails.dat.bak")};
    for (const QString &file : filesUnder(imagedatas()))
        written << imagedatas() + '/' + file << QFileInfo(imagedatas() + '/' + file).absolutePath();
    QStringList open;
    for (const QString &path : std::as_const(written)) {
        const QFileInfo info(path);
        EXPECT_TRUE(info.exists()) << path.toStdString();
        // Any group or other permission bit counts as open. Only the owner's bits may be set.
        if (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                  | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther))
            open << path;
    }
    EXPECT_EQ(open, QStringList());
}

TEST_F(WorksSyncTest, IncompleteFetchIsSkippedAndLeavesTheFilesAlone)
{
    // These contents must survive the skipped and rejected payloads below, byte for byte.
    TestEnv::writeFile(dataFile("-6images.dat"), "[\"previous\"]");
    TestEnv::writeFile(dataFile("-6imagesDetails.dat"), "[\"previous details\"]");
    LogCapture::clearMirror();

    bus().emit(QStringLiteral("uploadWorks"), payload(records, false));
    // The skip happens inside emit, so the engine is idle as soon as emit returns.
    EXPECT_FALSE(engine->works().busy()); // idle at once: the next payload runs straight away
    // The skip line carries the number of items in the refused payload.
    EXPECT_EQ(LogCapture::mirrorLinesWith(QString("[main] upload_works skipped reason=incomplete_fetch items=%1").arg(records.size())).size(), 1);
    EXPECT_TRUE(LogCapture::mirrorLinesWith("upload_works end").isEmpty());

    // Nor does a map without works or a payload that is no list.
    for (const Json &bad : {Json{{"fetchComplete", true}}, Json("test")})
        bus().emit(QStringLiteral("uploadWorks"), bad);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !engine->works().busy(); }));
    EXPECT_EQ(LogCapture::mirrorLinesWith("refresh_guard_triggered stage=upload_works_null_data").size(), 1);

    EXPECT_EQ(TestEnv::readFile(dataFile("-6images.dat")), "[\"previous\"]");
    EXPECT_EQ(TestEnv::readFile(dataFile("-6imagesDetails.dat")), "[\"previous details\"]");
    EXPECT_EQ(countOf("worksSave"), 0);
    EXPECT_EQ(mediaRequests(standin), QStringList());
}

TEST_F(WorksSyncTest, FailedAndRefusedNamesAreRecordedAndNeverTouchTheDisk)
{
    // Every size of work 108's second photo fails with 404.
    standin.scriptPath(QStringLiteral("/media/works/108/d2.jpg")).status(404);
    // The evil file is served, so a request count of zero below shows it was never asked for, not
    // that it was missing.
    standin.serveFile(QStringLiteral("/media/evil/cover.jpg"), DemoCatalogue::makeImage(8, 8, 0x101010, false, "jpg"));
    Json works = records;
    const std::string evilCover = toStd(baseUrl()) + "media/evil/cover.jpg";
    Json escape = records[3];
    // An id that climbs out of the folder; it is paired with a cover on the evil path.
    escape["id"] = "../escape";
    escape["cover_webp"] = evilCover;
    works.push_back(escape);
    Json backslash = records[4];
    backslash["id"] = "900";
    // "images_webps" is a JSON text, not an array. Its only URL has a backslash in a path segment.
    backslash["images_webps"] = Json::array({Json{{"url", toStd(baseUrl()) + "media/ev\\il/p.jpg"}, {"width", 1}, {"height", 1}}}).dump();
    works.push_back(backslash);
    QStringList failedPaths;
    // Collects the paths of failed downloads from the progress events, while the run is going on.
    const quint64 listener = bus().on("downloadProgress", [&](const Json &event) {
        if (event["status"] == "failed")
            failedPaths << jsonText(event["path"]);
    });

    runWorks(works);
    bus().off("downloadProgress", listener);

    // The data files name the failed photo as the catalogue does; the failure list keeps it.
    EXPECT_EQ(readJsonFile(dataFile("-6imagesDetails.dat"))[0]["details"][1]["name"], "108_d2.jpg");
    // The failure file is written after the run ends, so the test waits for it to appear.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return QFileInfo::exists(dataFile("errorimgs.txt")); }));
    const Json failures = readJsonFile(dataFile("errorimgs.txt"));
    const QString photo = baseUrl() + "media/works/108/d2.jpg";
    // Each pair is a stored-name prefix and the resize width requested for it; the "1000_" size
    // uses kCoverWidth.
    for (const auto &[prefix, width] : std::vector<std::pair<QString, QString>>{{"2250_", "2250"}, {"100_", "100"}, {"1000_", kCoverWidth}}) {
        const QString path = media("108", prefix + "108_d2.jpg");
        // Each failure line is the label, then the local path, then "|url:" and the photo URL with
        // the resize query.
        const QString record = "作品详情:" + path + "|url:" + photo + "?" + kResize + width;
        EXPECT_NE(std::find(failures.begin(), failures.end(), toStd(record)), failures.end()) << record.toStdString();
        EXPECT_TRUE(failedPaths.contains(path));
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    // A work whose id is a path, and one whose only photo's stored name would be one, are no
    // works: left out of both files with their lines, and nothing of them is fetched.
    EXPECT_EQ(readJsonFile(dataFile("-6images.dat")).size(), records.size());
    EXPECT_EQ(LogCapture::mirrorLinesWith(QStringLiteral("upload_works_record_skipped index=%1 reason=id_unsafe value=../escape")
                                              .arg(records.size()))
                  .size(),
              1);
    // The stored name joins the last folder and the file name with '_', as "108_d2.jpg" does for
    // works/108/d2.jpg. So media/ev\il/p.jpg gives ev\il_p.jpg. The index is records.size()+1
    // because this is the second record appended.
    EXPECT_EQ(LogCapture::mirrorLinesWith(QStringLiteral("upload_works_record_skipped index=%1 reason=images_webps[0].name_unsafe value=ev\\il_p.jpg")
                                              .arg(records.size() + 1))
                  .size(),
              1);
    // Once the record's only image is refused, the whole record is refused on a line of its own.
    EXPECT_EQ(LogCapture::mirrorLinesWith(QStringLiteral("upload_works_record_skipped index=%1 reason=images_webps_every_record_refused")
                                              .arg(records.size() + 1))
                  .size(),
              1);
    EXPECT_EQ(requestsFor("/media/evil/cover.jpg"), 0);
    EXPECT_FALSE(QFileInfo::exists(shopDir() + "/escape"));
    EXPECT_FALSE(QFileInfo::exists(imagedatas() + "/900"));
    // Only d2's three sizes failed; the refused records left no failure lines.
    EXPECT_EQ(failures.size(), 3u); // d2's sizes

    // The next run tries the failed photo again and nothing else.
    standin.clearScripts();
    standin.clearRequests();
    runWorks(records);
    // With the 404 script cleared, a rerun requests only d2, once per width.
    EXPECT_EQ(mediaRequests(standin), (QStringList{"/media/works/108/d2.jpg?" + kResize + "100",
                                                   "/media/works/108/d2.jpg?" + kResize + "2250",
                                                   "/media/works/108/d2.jpg?" + kResize + kCoverWidth}));
}

TEST_F(WorksSyncTest, PayloadsWhileBusyCoalesceToTheLatest)
{
    LogCapture::clearMirror();
    // The first emit starts a run, and the next two arrive while it is still busy.
    bus().emit(QStringLiteral("uploadWorks"), payload(records));
    bus().emit(QStringLiteral("uploadWorks"), payload(records));
    Json latest = Json::array({records[0], records[1]});
    bus().emit(QStringLiteral("uploadWorks"), payload(latest));
    // Two saves means exactly two runs: the first payload, and then the latest one that replaced
    // the one queued behind it.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return countOf("worksSave") == 2 && !engine->works().busy(); }, 20000));

    // Both payloads that arrived during the run are logged as coalesced, each with its length.
    EXPECT_EQ(LogCapture::mirrorLinesWith(QString("[bus] uploadWorks coalesced while in_flight payload=works len=%1 complete=true").arg(records.size())).size(), 1);
    EXPECT_EQ(LogCapture::mirrorLinesWith("[bus] uploadWorks coalesced while in_flight payload=works len=2 complete=true").size(), 1);
    EXPECT_EQ(LogCapture::mirrorLinesWith("[stage] upload_works start").size(), 2);
    // Reassigned so expectedList() describes the two-record payload that ran last.
    records = latest;
    EXPECT_EQ(readJsonFile(dataFile("-6images.dat")), expectedList());
}

TEST_F(WorksSyncTest, StopKeepsThePreviousFilesAndTheKindRunsAgainLater)
{
    TestEnv::writeFile(dataFile("-6images.dat"), "[]");
    // Uploads are refused before the run begins, so the chain ends at its first stage.
    allowUpload = false;
    LogCapture::clearMirror();
    runWorks(records);
    // value(0) gives an empty string when there is no such line, so a missing end line fails here
    // instead of crashing.
    EXPECT_TRUE(LogCapture::mirrorLinesWith("[stage] upload_works end elapsed_ms=").value(0).endsWith(
        " aborted_or_partial allowUpload=false works_null=false detail_null=false"));
    EXPECT_EQ(TestEnv::readFile(dataFile("-6images.dat")), "[]");
    EXPECT_FALSE(QFileInfo::exists(dataFile("-6imagesDetails.dat")));
    // Only the trigger is recorded: no follow-up stage was emitted and no save happened.
    EXPECT_EQ(eventNames(), QStringList{"uploadWorks"});

    // Stopped while the follow-up stages download: each ends at its next work.
    allowUpload = true;
    // Slow downloads leave time to flip the flag after the first request but before the chain
    // finishes.
    standin.scriptPath(QStringLiteral("/media/")).delay(100);
    bus().emit(QStringLiteral("uploadWorks"), payload(records));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !standin.requests().isEmpty(); }));
    allowUpload = false;
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !engine->works().busy(); }, 10000));
    // The stop left the folder only partly filled.
    EXPECT_LT(filesUnder(imagedatas()).size(), expectedTree().files().size());
    // The list is released only after busy() turns false, so the test waits for it separately.
    EXPECT_TRUE(TestEnv::waitUntil([&] { return !engine->works().worksList(); }, 2000)); // the reset

    allowUpload = true;
    standin.clearScripts();
    // With uploads allowed again, the same kind completes and fills in every missing file.
    runWorks(records);
    EXPECT_EQ(filesUnder(imagedatas()), expectedTree().files());
}

// Stages that find nothing to fetch end inside the first stage's emits; the chain still writes the
// failures that other kinds left to it and releases its lists.
// Whether a file is there is read from the disk once per run: what went missing or was left
// empty since the last run is fetched again, and nothing else.
TEST_F(WorksSyncTest, ALaterRunFetchesExactlyTheFilesGoneOrEmptiedSinceTheLastOne)
{
    runWorks(records);
    const QStringList files = filesUnder(imagedatas());
    ASSERT_GE(files.size(), 2);
    // One file is deleted and another is emptied. Both must be fetched again, and nothing else.
    ASSERT_TRUE(QFile::remove(imagedatas() + '/' + files.first()));
    ASSERT_TRUE(QFile::resize(imagedatas() + '/' + files.last(), 0));

    standin.clearRequests();
    runWorks(records);
    // Exactly two requests: one for the removed file and one for the empty one.
    EXPECT_EQ(mediaRequests(standin).size(), 2);
    EXPECT_EQ(filesUnder(imagedatas()), files);
    EXPECT_GT(QFileInfo(imagedatas() + '/' + files.last()).size(), 0);
}

TEST_F(WorksSyncTest, ChainWithNothingToFetchStillWritesTheFailureFile)
{
    const QString errorFile = dataFile("errorimgs.txt");
    // After this run every file the records need is on disk, so neither loop pass downloads
    // anything.
    runWorks(records); // every file is on disk from here on
    int n = 0;
    // An empty list and the full records both leave nothing to fetch, so the failure file has to
    // be written on that path too.
    for (const Json &works : {Json::array(), records}) {
        QFile::remove(errorFile);
        // The failure is recorded in the same "label + path|url:" form that the engine writes.
        const QString record = QStringLiteral("微电影视频:/elsewhere/%1.mp4|url:http://h/v.mp4").arg(++n);
        // Recorded directly on the engine, as another kind would leave it.
        engine->recordDownloadFailure(QStringLiteral("微电影视频:"), QStringLiteral("/elsewhere/%1.mp4").arg(n),
                                      QStringLiteral("http://h/v.mp4"));
        standin.clearRequests();
        runWorks(works);
        EXPECT_EQ(mediaRequests(standin), QStringList());
        ASSERT_TRUE(TestEnv::waitUntil([&] { return QFileInfo::exists(errorFile); }, 3000)) << works.size();
        // The pending failure comes last in the file written by the run.
        EXPECT_TRUE(readJsonFile(errorFile).back() == toStd(record));
        EXPECT_FALSE(engine->works().worksList());
    }
}

} // namespace
