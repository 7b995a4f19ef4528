// The brand-introduction and new-products kinds against the stand-in's demo entries.
#include "commons/event_bus.h"
#include "sync/catalogue_expectations.h"
#include "sync/entry_section_sync.h"
#include "sync/sync_test_fixture.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

using namespace CatalogueExpectations;

// Runs the about-us and new-products (xinpin) kinds against the catalogue's works, which each test
// installs on `standin` during SetUp.
class EntrySectionSyncTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        // The base fixture's setup runs first, and the works are installed only after it, so every
        // test starts with the same catalogue entries on `standin`.
        SyncFixture::SetUp();
        catalogue.installWorks(standin);
    }
    // True only when both kinds have finished. runBoth starts both kinds, so a wait on one kind
    // alone could pass while the other still writes.
    bool idle() const { return !engine->aboutUs().busy() && !engine->xinpin().busy(); }
    void runBoth()
    {
        // Both payloads are emitted back to back with no wait between them, so the two kinds run
        // side by side. If the 20000 ms wait times out, the ASSERT fails the test but returns only
        // from this helper, and the caller's next checks still run.
        bus().emit(QStringLiteral("uploadAboutMe"), catalogue.aboutUsPart(baseUrl()));
        bus().emit(QStringLiteral("uploadXinpin"), catalogue.newProductsPart(baseUrl()));
        ASSERT_TRUE(TestEnv::waitUntil([&] { return idle(); }, 20000));
    }
    QString file(const QString &name) const { return shopDir() + '/' + name; }

    // The list file, the details file and the media of one section, from its records.
    struct Expected
    {
        Json list = Json::array();
        Json details = Json::array();
    };
    // Builds one list entry and one details entry for each record, in payload order. The title
    // comes from titleField, which is "title" for about-us and "name" for xinpin. The sized cover
    // names add a "1000_" or "2250_" prefix to the cover's stored name. For the cover at
    // media/xinpin/12/cover.png this gives "1000_12_cover.png", as the failure test expects. The
    // call also adds the section's media to tree under the folder prefix ("-1_" or "-2_"), so tree
    // is changed as a side effect.
    Expected expected(const Json &records, const char *titleField, const QString &prefix, Tree &tree) const
    {
        Expected e;
        for (const Json &r : records) {
            const QString cover = nameOf(r["cover_webp"]);
            e.list.push_back(Json{{"id", r["id"]},
                                  {"title", r[titleField]},
                                  {"url", r["cover_webp"]},
                                  {"url1000", toStd("1000_" + cover)},
                                  {"url2250", toStd("2250_" + cover)}});
            e.details.push_back(Json{{"id", r["id"]}, {"details", detailsOf(r)}});
        }
        addEntrySectionMedia(tree, records, prefix);
        return e;
    }
};

TEST_F(EntrySectionSyncTest, BothSectionsMirrorTheirEntriesOnce)
{
    runBoth();

    // One tree is passed to both expected() calls. It gathers both sections' media, so it can be
    // compared with every file under imagedatas and every media request at once.
    Tree tree(baseUrl());
    const Expected about = expected(catalogue.aboutUsPart(baseUrl()), "title", "-1_", tree);
    const Expected xinpin = expected(catalogue.newProductsPart(baseUrl()), "name", "-2_", tree);
    EXPECT_EQ(readJsonFile(file("-1images.dat")), about.list);
    EXPECT_EQ(readJsonFile(file("-1imagesDetails.dat")), about.details);
    EXPECT_EQ(readJsonFile(file("-2images.dat")), xinpin.list);
    EXPECT_EQ(readJsonFile(file("-2imagesDetails.dat")), xinpin.details);
    // readJsonFile compares parsed values only. This raw-text check also proves the file is
    // written compact, with no spaces after separators.
    EXPECT_TRUE(TestEnv::readFile(file("-2imagesDetails.dat"))
                    .startsWith("[{\"id\":\"11\",\"details\":[{\"name\":\"11_p1.jpg\",\"url\":\"http://")); // compact
    EXPECT_EQ(filesUnder(shopDir() + "/imagedatas"), tree.files());
    EXPECT_EQ(mediaRequests(standin), tree.requests());

    // The two kinds' events interleave because they run side by side. Removing every xinpin name
    // leaves only the about-us chain, which must appear once and in this order.
    QStringList chain = eventNames();
    chain.removeAll("uploadXinpin");
    chain.removeAll("startXinpinList");
    chain.removeAll("startXinpinDetail");
    chain.removeAll("startXinpinListOther");
    chain.removeAll("startXinpinDetailOther");
    EXPECT_EQ(chain, (QStringList{"uploadAboutMe", "startAboutUsList", "startAboutUsDetail", "startAboutUsListOther",
                                  "startAboutUsDetailOther"}));
    EXPECT_EQ(countOf("startXinpinDetailOther"), 1);
    EXPECT_EQ(countOf("worksSave"), 0);

    // A second run with the media already on disk must not fetch any of it again.
    standin.clearRequests();
    runBoth();
    EXPECT_EQ(mediaRequests(standin), QStringList());
}

TEST_F(EntrySectionSyncTest, FailedCoverIsRecordedUnderItsSectionsLabel)
{
    // Only the cover of xinpin record 12 answers 404, so both of its sized fetches fail.
    standin.scriptPath(QStringLiteral("/media/xinpin/12/cover.png")).status(404);
    runBoth();
    // The failure file is written after the kinds go idle, so the test waits for the file to
    // appear.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return QFileInfo::exists(file("errorimgs.txt")); }));
    // The two cover sizes are fetched by two stages that run side by side: either may fail first.
    Json failures = readJsonFile(file("errorimgs.txt"));
    ASSERT_TRUE(failures.is_array());
    // Sorting makes the check independent of which cover size failed first.
    std::sort(failures.begin(), failures.end());
    const QString address = baseUrl() + "media/xinpin/12/cover.png";
    // Each failure line holds the section label, the local target path, "|url:" and the source
    // address with its resize query for that width.
    EXPECT_EQ(failures, (Json::array({toStd("当季新品封面:" + media("-2_12", "1000_12_cover.png") + "|url:" + address + "?" + kResize + "1000"),
                                      toStd("当季新品封面:" + media("-2_12", "2250_12_cover.png") + "|url:" + address + "?" + kResize + "2250")})));
    // The failed record (index 1) still names its stored file in the list, even though no such
    // file was written.
    EXPECT_EQ(readJsonFile(file("-2images.dat"))[1]["url1000"], "1000_12_cover.png");
    EXPECT_FALSE(QFileInfo::exists(media("-2_12", "1000_12_cover.png")));
}

TEST_F(EntrySectionSyncTest, BrokenRecordsAreLeftOutAndAStopKeepsThePreviousFiles)
{
    Json broken = catalogue.aboutUsPart(baseUrl());
    // "[{" is unparsable text in the first record's images field. The pushed string is not a
    // record at all. Together they give the two skip lines checked below.
    broken[0]["images_webps"] = "[{";
    broken.push_back("not a record");
    LogCapture::clearMirror();
    bus().emit(QStringLiteral("uploadAboutMe"), broken);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return idle(); }));
    // One broken record costs only itself.
    EXPECT_EQ(LogCapture::mirrorLinesWith("upload_about_us_record_skipped").size(), 2);
    const Json written = readJsonFile(file("-1images.dat"));
    // Only the second record, id "2", survives. A broken entry does not stop the others from being
    // written.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["id"], "2");
    EXPECT_EQ(countOf("startAboutUsList"), 1);

    // The list file is overwritten with a marker, and the details bytes are kept, so any rewrite
    // during the stopped run below would show.
    TestEnv::writeFile(file("-1images.dat"), "[\"previous\"]");
    const QByteArray details = TestEnv::readFile(file("-1imagesDetails.dat"));
    standin.clearRequests();
    // allowUpload is cleared before the emit, so the payload is taken in but nothing of it is
    // written or fetched.
    allowUpload = false;
    bus().emit(QStringLiteral("uploadAboutMe"), catalogue.aboutUsPart(baseUrl()));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return idle(); }));
    // The mirror was cleared before the first run, so index 0 is that run's end line and index 1
    // is this stopped run's, with no items or details.
    EXPECT_TRUE(LogCapture::mirrorLinesWith("[stage] upload_about_us end").value(1).endsWith(" items=0 details=0 allowUpload=false"));

    EXPECT_EQ(TestEnv::readFile(file("-1images.dat")), "[\"previous\"]");
    EXPECT_EQ(TestEnv::readFile(file("-1imagesDetails.dat")), details);
    // The count stays at 1: the stopped run emits no follow-up stage.
    EXPECT_EQ(countOf("startAboutUsList"), 1);
    EXPECT_EQ(mediaRequests(standin), QStringList());

    // The kind is free again for the next payload.
    allowUpload = true;
    // Once allowUpload is set again, the same kind takes a full payload and writes both records.
    runBoth();
    EXPECT_EQ(readJsonFile(file("-1images.dat")).size(), 2u);
}

// An empty section ends its follow-up stages at once; the chain still writes the failures that
// other kinds left to it.
TEST_F(EntrySectionSyncTest, EmptySectionStillWritesTheFailureFile)
{
    const QString errorFile = file(QStringLiteral("errorimgs.txt"));
    // Each pass removes the failure file first, so the wait below sees only what this pass writes.
    for (const char *event : {"uploadAboutMe", "uploadXinpin"}) {
        QFile::remove(errorFile);
        // Records a failure on behalf of another kind. Its path includes the event name, so each
        // pass's record can be told apart.
        engine->recordDownloadFailure(QStringLiteral("微电影视频:"), QStringLiteral("/elsewhere/") + event,
                                      QStringLiteral("http://h/v.mp4"));
        bus().emit(QString::fromLatin1(event), Json::array());
        ASSERT_TRUE(TestEnv::waitUntil([&] { return idle(); }));
        // On the xinpin pass this still reads the empty list that the about-us pass wrote.
        EXPECT_EQ(readJsonFile(file(QStringLiteral("-1images.dat"))), Json::array());
        ASSERT_TRUE(TestEnv::waitUntil([&] { return QFileInfo::exists(errorFile); }, 3000)) << event;
        // The record made in this pass is expected to be the last one in the file.
        EXPECT_EQ(readJsonFile(errorFile).back(), toStd(QStringLiteral("微电影视频:/elsewhere/") + event + "|url:http://h/v.mp4"));
    }
    // After both empty chains, neither kind still holds a list.
    EXPECT_FALSE(engine->aboutUs().entryList());
    EXPECT_FALSE(engine->xinpin().detailList());
}

} // namespace
