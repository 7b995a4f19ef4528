// The photo clean-up on real files in a temporary shop folder against the stand-in: each test lays
// out a shop as the sync leaves it, plus orphans, runs one clean-up and compares the whole media
// tree with what must remain.
#include "commons/net/dio_client.h"
#include "commons/net/media_download_service.h"
#include "commons/platform/image_srgb_normalizer.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "demo_catalogue.h"
#include "sync/home_catalogue_requests.h"
#include "sync/orphan_photo_cleaner.h"
#include "support/held_srgb_conversions.h"
#include "support/log_capture.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpServer>
#include <gmock/gmock.h>

using ::testing::IsEmpty;
using ::testing::IsSupersetOf;
using ::testing::Not;

// Lets gtest print QString values in failure messages as quoted text, which makes the tree
// comparisons readable.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// "<folder>/<prefix><name>" for each prefix.
QStringList sized(const QString &folder, const QString &name, const QStringList &prefixes)
{
    QStringList files;
    for (const QString &prefix : prefixes)
        files << folder + '/' + prefix + name;
    return files;
}
// Size prefixes the sync gives stored images: covers get two, detail images three; e.g.
// sized("108", "108_cover.jpg", two) gives "108/1000_108_cover.jpg" and "108/2250_108_cover.jpg".
const QStringList two = {"1000_", "2250_"};
const QStringList three = {"100_", "1000_", "2250_"};

// Every file the sync stores for the demo catalogue, by the names it gives them.
QStringList demoHomeImages()
{
    // Carousel images sit in the fixed "-5_1" folder under their stored names, with no size
    // prefix.
    return {"-5_1/home_banner1.jpg", "-5_1/home_banner2.jpg", "-5_1/home_banner3.png"};
}

QStringList demoWorks()
{
    // Works sit in folders named by the bare work id; posters get only the 100_ and 1000_ copies,
    // and a film video is stored once, unprefixed.
    QStringList f;
    f << sized("108", "108_cover.jpg", two) << sized("108", "108_cover2.png", two) << sized("108", "108_d1.jpg", three)
      << sized("108", "108_d2.jpg", three) << sized("108", "108_d3.png", three);
    f << sized("107", "107_cover.jpg", two) << sized("107", "107_wide.jpg", two) << sized("107", "107_tall.jpg", two)
      << sized("107", "107_d1.jpg", three) << sized("107", "107_d2.jpg", three)
      << sized("107", "107_poster.jpg", {"100_", "1000_"}) << "107/107_film.mp4";
    f << sized("106", "106_cover.jpg", two) << sized("106", "106_cover2.jpg", two) << sized("106", "106_wide.png", two)
      << sized("106", "106_tall.jpg", two) << sized("106", "106_d1.jpg", three) << sized("106", "106_d2.jpg", three)
      << sized("106", "106_poster.jpg", {"100_", "1000_"}) << "106/beach_clip.mp4";
    f << sized("105", "105_cover.jpg", two) << sized("104", "104_cover.jpg", two);
    return f;
}

QStringList demoAboutUs()
{
    // About-us folders are "-1_<id>" and the names carry the entry id, so "1_cover.jpg" belongs to
    // entry 1 in "-1_1".
    return sized("-1_1", "1_cover.jpg", two) + sized("-1_1", "1_story1.jpg", three) + sized("-1_1", "1_story2.png", three)
           + sized("-1_2", "2_team.jpg", two);
}

QStringList demoNewProducts()
{
    return sized("-2_11", "11_cover.jpg", two) + sized("-2_11", "11_p1.jpg", three) + sized("-2_11", "11_p2.jpg", three)
           + sized("-2_12", "12_cover.png", two);
}

QStringList demoPriceList()
{
    return sized("-3_101", "101_cover.jpg", two) + sized("-3_101", "101_d1.jpg", three) + sized("-3_101", "101_d2.png", three)
           + sized("-3_102", "102_cover.png", two) + sized("-3_201", "201_cover.jpg", two) + sized("-3_201", "201_d1.jpg", three);
}

QStringList demoFilms()
{
    // Each film keeps sized covers and one unprefixed video in its "-4_<id>" folder; film 22 has a
    // cover and no video.
    return sized("-4_11", "11_cover.jpg", two) + QStringList{"-4_11/11_wedding.mp4"} + sized("-4_12", "12_cover.png", two)
           + QStringList{"-4_12/clips_abc.mov"} + sized("-4_21", "21_cover.jpg", two) + QStringList{"-4_21/a.mov"}
           + sized("-4_22", "22_cover.jpg", two);
}

// Folders to which classify gives no kind; every test expects their files to stay, so they are
// part of the demo shop.
const QStringList kFixedFolders = {"-6_1/index.mp4", "-7_1/logo_wedding.png", "-7_1/logo_portrait.jpg"};

// Orphans of each kind: a removed entry's folder and a stale file in a current entry's folder.
const QStringList kOrphanHome = {"-5_1/home_old.jpg"};
const QStringList kOrphanWorks = {"999/1000_999_cover.jpg", "999/100_999_d1.jpg", "108/1000_108_old.jpg"};
const QStringList kOrphanAboutUs = {"-1_3/1000_3_cover.jpg", "-1_1/100_1_old.jpg"};
const QStringList kOrphanNewProducts = {"-2_13/1000_13_cover.jpg"};
const QStringList kOrphanPriceList = {"-3_999/1000_999_cover.jpg", "-3_101/2250_101_gone.jpg"};
const QStringList kOrphanFilms = {"-4_99/1000_99_cover.jpg", "-4_11/11_old.mp4"};

QStringList allOrphans()
{
    return kOrphanHome + kOrphanWorks + kOrphanAboutUs + kOrphanNewProducts + kOrphanPriceList + kOrphanFilms;
}

QStringList demoShop()
{
    // The whole tree a completed sync leaves for the demo catalogue, i.e. what must remain after
    // any clean-up that finds nothing of the demo to delete.
    return demoHomeImages() + demoWorks() + demoAboutUs() + demoNewProducts() + demoPriceList() + demoFilms() + kFixedFolders;
}

QStringList without(QStringList files, const QStringList &removed)
{
    // removeAll drops every copy, so a file listed twice leaves the expected tree entirely.
    for (const QString &file : removed)
        files.removeAll(file);
    return files;
}

// The folders that hold the given files, as "<folder>/".
QStringList foldersOf(const QStringList &files)
{
    QStringList folders;
    for (const QString &file : files) {
        // Files directly in the media root, like "readme.txt", add no folder.
        if (!file.contains('/'))
            continue;
        // Only the first segment is taken, since media files sit one level below the root.
        const QString folder = file.section('/', 0, 0) + '/';
        if (!folders.contains(folder))
            folders << folder;
    }
    return folders;
}

// What a tree listing shows for these files: the files and their folders, sorted.
QStringList treeOf(const QStringList &files, const QStringList &emptyFolders = {})
{
    // emptyFolders names folders expected to stay after all their files are deleted; the contains
    // check keeps a folder already implied by a file from being added again, and removeDuplicates
    // covers files listed twice. The sort matches the order tree() returns.
    QStringList tree = files + foldersOf(files);
    for (const QString &folder : emptyFolders)
        if (!tree.contains(folder + '/'))
            tree << folder + '/';
    tree.sort();
    tree.removeDuplicates();
    return tree;
}

} // namespace

class OrphanPhotoCleanerTest : public StandinFixture
{
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("shop1"));
        shopDir = TestEnv::run(resolveShopDataDirectory());
        root = shopDir + QStringLiteral("/imagedatas");
        // The shop folder outlives a single test, so its media tree is removed here and the test
        // rebuilds it with put().
        QDir(root).removeRecursively();
        // These data files are written by some tests (film ids, works), and a leftover one would
        // change how the next test's folders are judged.
        for (const char *file : {"-4images.dat", "-6images.dat"})
            QFile::remove(shopDir + '/' + file);
        install(DemoCatalogue::demo());
        // Undoes the works page limit that CappedWorksFetchIsIncomplete sets, so every other test
        // fetches all works pages.
        HomeCatalogueRequests::setHomeStartupWorksLimitsForTests(std::nullopt);
    }

    void install(const DemoCatalogue &catalogue)
    {
        catalogue.install(standin);
        catalogue.installCatalogueParts(standin);
        catalogue.installWorks(standin);
    }

    void put(const QStringList &files) const
    {
        for (const QString &file : files) {
            const QString path = root + '/' + file;
            QDir().mkpath(QFileInfo(path).absolutePath());
            // Non-empty content, since only a non-empty file counts as present.
            TestEnv::writeFile(path, "x");
        }
    }

    // Files as "<folder>/<file>" and folders as "<folder>/", sorted; links are listed, not entered.
    QStringList tree() const
    {
        QStringList entries;
        // Hidden and System make dot-files such as ".part" and ".srgb_" temporaries and dangling
        // links show up; without a follow flag the iterator does not descend into linked folders.
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QString relative = QDir(root).relativeFilePath(it.filePath());
            // A link to a folder is listed without a trailing "/", so a kept link reads
            // differently from a real folder in the expected tree.
            entries << (it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? relative + '/' : relative);
        }
        entries.sort();
        return entries;
    }

    void writeData(const QString &name, const Json &value) const
    {
        // Writes the value as JSON text into the shop folder, where the offline run reads its data
        // files.
        TestEnv::writeFile(shopDir + '/' + name, dumpJson(value).toUtf8());
    }

    QList<OrphanPhotoCleaner::Unjudged> clean() const
    {
        // A new cleaner for each run; isRunning is static, so once the run's result is in, no
        // clean-up may still be marked running for the next test.
        OrphanPhotoCleaner cleaner{DioClient()};
        // The kinds the run could not judge; only the offline tests look at them.
        QList<OrphanPhotoCleaner::Unjudged> unjudged = TestEnv::run(cleaner.start());
        EXPECT_FALSE(OrphanPhotoCleaner::isRunning());
        return unjudged;
    }

    QString shopDir;
    QString root;
};

TEST_F(OrphanPhotoCleanerTest, FullOnlineAnswerDeletesEveryOrphanFileAndFolder)
{
    put(demoShop() + allOrphans());
    TestEnv::writeFile(root + "/readme.txt", "a file in the media root is never touched");
    clean();
    // Every orphan file and each folder they alone filled are gone; demo files, fixed folders and
    // the root file stay.
    EXPECT_EQ(tree(), treeOf(demoShop() + QStringList{"readme.txt"}));
    EXPECT_THAT(LogCapture::mirrorLinesWith("orphan_photo_clean_failed"), IsEmpty());
}

TEST_F(OrphanPhotoCleanerTest, FailedCateKeepsTheFourKindsAndEveryFolder)
{
    put(demoShop() + allOrphans());
    // Status 500 on the catalogue-parts request, so about us, new products, price list and films
    // have nothing to be judged against.
    standin.script("index", "cate").status(500);
    clean();
    // Home images and works are cleaned; "999" is emptied but stays, like every folder.
    const QStringList kept = without(demoShop() + allOrphans(), kOrphanHome + kOrphanWorks);
    // "999" is passed as an empty folder because its files are deleted while no folder is removed.
    EXPECT_EQ(tree(), treeOf(kept, {"999"}));
}

TEST_F(OrphanPhotoCleanerTest, UnansweredWorksPageKeepsWorksFilesAndAllFolders)
{
    // Two ways the works page goes unanswered: a reply whose code is "0", and a status 500, chosen
    // by the null Json.
    for (const Json &reply : {Json{{"code", "0"}, {"msg", "busy"}}, Json()}) {
        SCOPED_TRACE(reply.dump());
        // Each round starts again from the full tree, since the previous round deleted files.
        QDir(root).removeRecursively();
        put(demoShop() + allOrphans());
        // Drops the previous round's script so only this round's failure applies.
        standin.clearScripts();
        if (reply.is_null())
            standin.script("index", "allworks").status(500);
        else
            standin.script("index", "allworks").reply(reply);
        clean();
        // Stale files in current entries' folders of the other kinds still go, while every works
        // orphan stays.
        const QStringList cleanedKinds = kOrphanHome + QStringList{"-1_1/100_1_old.jpg", "-3_101/2250_101_gone.jpg", "-4_11/11_old.mp4"};
        // Files of removed entries of the other kinds are deleted too, but their folders stay
        // because no folder is removed in such a run.
        const QStringList emptied = {"-1_3/1000_3_cover.jpg", "-2_13/1000_13_cover.jpg", "-3_999/1000_999_cover.jpg", "-4_99/1000_99_cover.jpg"};
        EXPECT_EQ(tree(), treeOf(without(demoShop() + allOrphans(), cleanedKinds + emptied), {"-1_3", "-2_13", "-3_999", "-4_99"}));
    }
}

TEST_F(OrphanPhotoCleanerTest, FilmIdFolderIsJudgedByFilmKeysUnlessAWorkHasThatId)
{
    // 77 is only a film id: a film folder, whose files no film key names. 108 is a film id and a
    // current work: the work's folder.
    writeData("-4images.dat", Json::array({Json{{"storeid", "1"}, {"mvs", Json::array({Json{{"id", "77"}}, Json{{"id", 108}}})}}}));
    put(demoShop() + QStringList{"77/1000_77_cover.jpg", "77/77_film.mp4"});
    clean();
    // Folder 77 and its files are gone entirely, while 108 keeps every demo work file.
    EXPECT_EQ(tree(), treeOf(demoShop()));
}

TEST_F(OrphanPhotoCleanerTest, FileUnderAnotherEntrysFolderIsDeletedOnline)
{
    // Files whose id prefix belongs to another entry: entry 1's story image under "-1_2", and
    // 104's cover under 105.
    put(demoShop() + QStringList{"-1_2/2250_1_story1.jpg", "105/1000_104_cover.jpg"});
    clean();
    EXPECT_EQ(tree(), treeOf(demoShop()));
}

TEST_F(OrphanPhotoCleanerTest, IndexWithoutHomeImagesRemovesTheirFolder)
{
    DemoCatalogue catalogue = DemoCatalogue::demo();
    catalogue.carousel.clear();
    install(catalogue);
    put(demoShop());
    clean();
    // The "-5_1" folder goes entirely, leaving no empty folder behind.
    EXPECT_EQ(tree(), treeOf(without(demoShop(), demoHomeImages())));
}

TEST_F(OrphanPhotoCleanerTest, RemovedEntriesOfEveryKindLoseTheirFolders)
{
    DemoCatalogue catalogue = DemoCatalogue::demo();
    catalogue.works.erase(catalogue.works.begin()); // 108
    catalogue.filmStores[1].films.removeLast();      // 22
    catalogue.priceStores[0].packages.removeLast();  // 102
    catalogue.carousel.removeFirst();                // banner1
    install(catalogue);
    put(demoShop());
    clean();
    // A removed entry's folder goes whole, while the removed banner leaves "-5_1" with its
    // remaining files.
    QStringList gone = {"-5_1/home_banner1.jpg"};
    for (const QString &file : demoShop())
        if (file.startsWith("108/") || file.startsWith("-4_22/") || file.startsWith("-3_102/"))
            gone << file;
    EXPECT_EQ(tree(), treeOf(without(demoShop(), gone)));
}

// ---- offline ----

class OfflineCleanerTest : public OrphanPhotoCleanerTest
{
protected:
    void SetUp() override
    {
        OrphanPhotoCleanerTest::SetUp();
        // Takes a free local port and closes it again, so every request to it is refused and the
        // run works from the local data files.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        DioClient::setServerUrlForTests(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    }

    // Data files naming one entry of every kind, as the sync writes them.
    void writeAllDataFiles() const
    {
        // Home images are named by their "name" field and kept unprefixed.
        writeData("-5_1images.dat", Json::array({Json{{"name", "home_a.jpg"}, {"url", "home_a.jpg"}}}));
        writeData("-1images.dat", Json::array({Json{{"id", "1"}, {"url1000", "1000_1_c.jpg"}, {"url2250", "2250_1_c.jpg"}}}));
        writeData("-1imagesDetails.dat", Json::array({Json{{"id", "1"}, {"details", Json::array({Json{{"name", "1_d.jpg"}}})}}}));
        writeData("-2images.dat", Json::array({Json{{"id", "11"}, {"url1000", "1000_11_c.jpg"}, {"url2250", "2250_11_c.jpg"}}}));
        writeData("-2imagesDetails.dat", Json::array());
        writeData("-3images.dat", Json::array({Json{{"storeid", "1"},
                                                    {"taocans", Json::array({Json{{"id", "101"},
                                                                                  {"url1000", "1000_101_c.jpg"},
                                                                                  {"url2250", "2250_101_c.jpg"},
                                                                                  {"details", Json::array({Json{{"url100", "100_101_d.jpg"},
                                                                                                                {"url1000", "1000_101_d.jpg"},
                                                                                                                {"url2250", "2250_101_d.jpg"}}})}}})}}}));
        // Film 11 appears in two stores; the "recommend" store's video "rec.mp4" is among the
        // orphan files, so only the store "1" entry keeps files in "-4_11".
        writeData("-4images.dat", Json::array({Json{{"storeid", "recommend"}, {"mvs", Json::array({Json{{"id", "11"}, {"boVideo", "rec.mp4"}}})}},
                                               Json{{"storeid", "1"},
                                                    {"mvs", Json::array({Json{{"id", "11"}, {"url1000", "1000_11_c.jpg"}, {"url2250", "2250_11_c.jpg"}, {"boVideo", "11_w.mp4"}}})}}}));
        // Empty nameF and nameS give no file; name and nameH each give a 1000_ and a 2250_ copy.
        writeData("-6images.dat", Json::array({Json{{"id", "107"}, {"name", "107_c.jpg"}, {"nameF", ""}, {"nameH", "107_h.jpg"}, {"nameS", ""}}}));
        // A details name gives 100_, 1000_ and 2250_ copies, the video's image gives 100_ and
        // 1000_, and the video name is kept unprefixed; the bare "107_p.jpg" is therefore an
        // orphan.
        writeData("-6imagesDetails.dat",
                  Json::array({Json{{"id", "107"},
                                    {"details", Json::array({Json{{"name", "107_d.jpg"}}})},
                                    {"video", Json{{"imagename", "107_p.jpg"}, {"imageurl", "u"}, {"videoname", "107_film.mp4"}, {"videourl", "u"}}}}}));
    }

    const QStringList keptFiles = {"-5_1/home_a.jpg", "-1_1/1000_1_c.jpg", "-1_1/2250_1_c.jpg", "-1_1/100_1_d.jpg", "-1_1/1000_1_d.jpg",
                                   "-1_1/2250_1_d.jpg", "-2_11/1000_11_c.jpg", "-2_11/2250_11_c.jpg", "-3_101/1000_101_c.jpg",
                                   "-3_101/2250_101_c.jpg", "-3_101/100_101_d.jpg", "-3_101/1000_101_d.jpg", "-3_101/2250_101_d.jpg",
                                   "-4_11/1000_11_c.jpg", "-4_11/2250_11_c.jpg", "-4_11/11_w.mp4", "107/1000_107_c.jpg",
                                   "107/2250_107_c.jpg", "107/1000_107_h.jpg", "107/2250_107_h.jpg", "107/100_107_d.jpg",
                                   "107/1000_107_d.jpg", "107/2250_107_d.jpg", "107/100_107_p.jpg", "107/1000_107_p.jpg",
                                   "107/107_film.mp4",
                                   // spared offline: another entry of the kind names it
                                   "-1_2/1000_1_c.jpg"};
    // "108/1000_108_c.jpg" names a work that no works data file lists, and "-2_12", "-4_12" are
    // entries absent from their kinds' data files.
    const QStringList orphanFiles = {"-5_1/home_b.jpg", "-1_1/1000_1_old.jpg", "-2_12/1000_12_c.jpg", "-3_101/2250_101_old.jpg",
                                     "-4_11/rec.mp4", "-4_12/12_v.mp4", "107/1000_107_old.jpg", "108/1000_108_c.jpg",
                                     "107/107_p.jpg"};
};

TEST_F(OfflineCleanerTest, LocalDataFilesDecideAndOnlyFilesAreDeleted)
{
    writeAllDataFiles();
    put(keptFiles + orphanFiles + kFixedFolders);
    clean();
    // Offline, only files are deleted: "-2_12", "-4_12" and "108" lose their files but stay as
    // folders.
    EXPECT_EQ(tree(), treeOf(keptFiles + kFixedFolders, {"-2_12", "-4_12", "108"}));
}

TEST_F(OfflineCleanerTest, DetailsListIsTakenFromItsBackupOrTheKindIsLeftWhole)
{
    const QStringList worksOrphans = {"107/1000_107_old.jpg", "108/1000_108_c.jpg", "107/107_p.jpg"};
    const QString detailsFile = shopDir + "/-6imagesDetails.dat";
    struct Case
    {
        const char *name;
        std::optional<QByteArray> primary, backup;
        // Whether the works kind could be judged, which decides both the tree and the unjudged
        // list.
        bool worksJudged;
    };
    // A details file cut off mid-string, which no JSON reader accepts.
    const QByteArray truncated = R"([{"id":"107","details":[{"name":"107_)";
    for (const Case &c : std::initializer_list<Case>{{"truncated, good backup", truncated, QByteArray(), true},
                                                     {"missing, good backup", std::nullopt, QByteArray(), true},
                                                     {"truncated, no backup", truncated, std::nullopt, false},
                                                     {"missing, no backup", std::nullopt, std::nullopt, false},
                                                     {"empty, broken backup", QByteArray(""), QByteArray("[{"), false},
                                                     {"an object, no backup", QByteArray("{}"), std::nullopt, false}}) {
        SCOPED_TRACE(c.name);
        QDir(root).removeRecursively();
        writeAllDataFiles();
        const QByteArray good = TestEnv::readFile(detailsFile);
        QFile::remove(detailsFile);
        if (c.primary)
            TestEnv::writeFile(detailsFile, *c.primary);
        if (c.backup)
            TestEnv::writeFile(detailsFile + ".bak", c.backup->isEmpty() ? good : *c.backup);
        put(keptFiles + orphanFiles);
        LogCapture::clearMirror();
        const QList<OrphanPhotoCleaner::Unjudged> unjudged = clean();
        // The backup is removed before the next case so it cannot serve a case meant to have none.
        QFile::remove(detailsFile + ".bak");

        // When works cannot be judged its three orphans stay; the other kinds are judged as in the
        // full offline test.
        const QStringList left = c.worksJudged ? keptFiles : keptFiles + worksOrphans;
        EXPECT_EQ(tree(), treeOf(left, {"-2_12", "-4_12", "108"}));
        EXPECT_EQ(unjudged, c.worksJudged ? QList<OrphanPhotoCleaner::Unjudged>()
                                          : QList<OrphanPhotoCleaner::Unjudged>{OrphanPhotoCleaner::Unjudged::works});
        // Exactly one warning naming the details file when works is left whole, none when the
        // backup served.
        EXPECT_EQ(LogCapture::mirrorLinesWith("kind=works reason=no_readable_data_file files=-6imagesDetails.dat").size(),
                  c.worksJudged ? 0 : 1);
    }
}

TEST_F(OfflineCleanerTest, KindWithoutAnyReadableDataFileIsSkippedWithAWarning)
{
    writeAllDataFiles();
    QFile::remove(shopDir + "/-6images.dat");
    TestEnv::writeFile(shopDir + "/-6imagesDetails.dat", "{broken");
    QFile::remove(shopDir + "/-3images.dat");
    TestEnv::writeFile(shopDir + "/-3images.dat", "");
    LogCapture::clearMirror();
    put(keptFiles + orphanFiles);
    clean();
    const QStringList worksAndPrices = {"107/1000_107_old.jpg", "108/1000_108_c.jpg", "107/107_p.jpg", "-3_101/2250_101_old.jpg"};
    // Works and price-list orphans stay, "108" with them since its file stays; "-2_12" and "-4_12"
    // are still emptied.
    EXPECT_EQ(tree(), treeOf(keptFiles + worksAndPrices, {"-2_12", "-4_12"}));
    // One skip warning for each of the two kinds that had no readable data file.
    EXPECT_EQ(LogCapture::mirrorLinesWith("orphan_photo_offline_kind_skipped").size(), 2);
    EXPECT_EQ(LogCapture::mirrorLinesWith("kind=works reason=no_readable_data_file").size(), 1);
}

// ---- files being written ----

TEST_F(OrphanPhotoCleanerTest, FilesBeingWrittenStayAndStaleOnesGo)
{
    // A download into an orphan folder that is held mid-body, and a conversion that is held.
    const QByteArray big(4 * 1024 * 1024, 'j');
    standin.serveFile("/slow/big.jpg", big, "image/jpeg");
    standin.scriptPath("/slow/").slowBody(200, 1024);
    // A stale ".part" and a stale ".srgb_" temporary that nothing is writing any more.
    put(demoShop() + QStringList{"-5_1/home_banner1.jpg.part", "108/.srgb_11111111-2222-3333-4444-555555555555_108_cover.jpg"});
    const QString target = root + "/999/1000_999_new.jpg";
    auto download = MediaDownloadService::instance().downloadImageWithProgress(baseUrl() + "slow/big.jpg", target);
    // Waits until the download has created its ".part" file, so the clean-up meets a download
    // under way.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return QFile::exists(target + ".part"); }, 30000));

    auto held = std::make_unique<HeldSrgbConversions>();
    auto converting = ImageSrgbNormalizer::normalizeFile(root + "/108/1000_108_cover.jpg");
    // Waits until the conversion is held, so its temporary file exists when the clean-up runs.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return held->held() == 1; }));

    clean();
    // The held conversion's temporary, relative to the media root, must survive along with the
    // running download's ".part".
    const QString temporary = QDir(root).relativeFilePath(held->temporaries().first());
    // The running download's folder stays for a later run; the stale ".part" and ".srgb_" go.
    EXPECT_EQ(tree(), treeOf(demoShop() + QStringList{"999/1000_999_new.jpg.part", temporary}));

    // The hold is released before the conversion is awaited, and the slow script is cleared so
    // later tests get normal replies.
    held.reset();
    TestEnv::run(std::move(converting));
    standin.clearScripts();
}

// ---- caps, overlapping runs, bad input ----

TEST_F(OrphanPhotoCleanerTest, CappedWorksFetchIsIncomplete)
{
    DemoCatalogue catalogue = DemoCatalogue::demo();
    catalogue.generateWorks(60, 1); // two pages of works
    install(catalogue);
    // Allows a single works page, so the second page is never fetched.
    HomeCatalogueRequests::setHomeStartupWorksLimitsForTests(HomeCatalogueRequests::WorksLimits{1, 45000});
    put(demoShop() + kOrphanWorks);
    clean();
    // The demo works are no longer listed, yet without the second page nothing of works goes.
    EXPECT_EQ(tree(), treeOf(demoShop() + kOrphanWorks));
    // Exactly one works request: the cap stopped the fetch after the first page.
    EXPECT_EQ(standin.requestsFor("index", "allworks").size(), 1);
}

TEST_F(OrphanPhotoCleanerTest, SecondStartWaitsForTheRunningOneAndDeletesNothingItself)
{
    put(demoShop() + allOrphans());
    // Holds the first index reply for 1.5 seconds, once, so the second start comes while the first
    // run is still waiting.
    standin.script("index", "index").delay(1500).once();
    OrphanPhotoCleaner first{DioClient()};
    OrphanPhotoCleaner second{DioClient()};
    bool firstDone = false;
    bool secondDone = false;
    auto runFirst = [&]() -> QCoro::Task<> {
        auto run = first.start();
        co_await run;
        firstDone = true;
    };
    auto runSecond = [&]() -> QCoro::Task<> {
        auto run = second.start();
        co_await run;
        secondDone = true;
        EXPECT_TRUE(firstDone) << "the second start ended before the running clean-up";
    };
    QCoro::Task<> a = runFirst();
    // The first start is marked running at once, before its delayed reply arrives.
    ASSERT_TRUE(OrphanPhotoCleaner::isRunning());
    QCoro::Task<> b = runSecond();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return firstDone && secondDone; }, 30000));
    // One index request in all, so the second start made no request of its own.
    EXPECT_EQ(standin.requestsFor("index", "index").size(), 1);
    // The first run alone deleted every orphan.
    EXPECT_EQ(tree(), treeOf(demoShop()));
}

struct BadReplyCase
{
    const char *name;
    const char *action;
    Json reply;
    // What the run deleted before it met the bad reply.
    bool homeImagesCleaned;
};

class BadReply : public OrphanPhotoCleanerTest, public ::testing::WithParamInterface<BadReplyCase>
{
};

TEST_P(BadReply, EndsTheRunLoggedKeepingWhatWasDeleted)
{
    const BadReplyCase &c = GetParam();
    put(demoShop() + allOrphans());
    standin.script("index", c.action).reply(c.reply).once();
    LogCapture::clearMirror();
    clean();
    // A run that fails at the index reply has deleted nothing; one that fails at a later reply has
    // already removed the home orphans.
    const QStringList deleted = c.homeImagesCleaned ? kOrphanHome : QStringList();
    EXPECT_EQ(tree(), treeOf(without(demoShop() + allOrphans(), deleted)));
    // Exactly one failure line for the run.
    EXPECT_EQ(LogCapture::mirrorLinesWith("orphan_photo_clean_failed err=").size(), 1);
}

// Each case breaks one reply once; index failures come before home images are cleaned,
// catalogue-parts and works failures after.
INSTANTIATE_TEST_SUITE_P(
    OrphanPhotoCleaner, BadReply,
    ::testing::Values(BadReplyCase{"IndexWithoutBasic", "index", Json{{"code", "1"}}, false},
                      BadReplyCase{"CoversNotAList", "index", Json{{"code", "1"}, {"basic", Json{{"index_covers_weps", "x"}}}}, false},
                      BadReplyCase{"AboutUsNotAList", "cate", Json{{"code", "1"}, {"aboutme", Json{{"id", "1"}}}}, true},
                      BadReplyCase{"ImagesNotJson", "cate",
                                   Json{{"code", "1"}, {"xinpin", Json::array({Json{{"id", "11"}, {"cover_webp", "a/b.jpg"}, {"images_webps", "[{"}}})}}, true},
                      BadReplyCase{"AddressNotText", "allworks",
                                   Json{{"code", "1"}, {"works", Json::array({Json{{"id", "108"}, {"cover_webp", 5}}})}}, true},
                      BadReplyCase{"WorksNotAList", "allworks", Json{{"code", "1"}, {"works", "x"}}, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(OrphanPhotoCleanerTest, LinksAreNeverFollowed)
{
    const QString outside = TestEnv::makeDir("outside-media");
    TestEnv::writeFile(outside + "/1000_x.jpg", "kept");
    put(demoShop());
    // A link in the media root is no folder; a link inside a works folder is removed, not its target.
    ASSERT_TRUE(QFile::link(outside, root + "/555"));
    ASSERT_TRUE(QFile::link(outside + "/1000_x.jpg", root + "/108/1000_link.jpg"));
    clean();
    // "555" stays as a link, listed without "/", the link in "108" is gone, and the outside file
    // survives.
    EXPECT_EQ(tree(), treeOf(demoShop() + QStringList{"555"}));
    EXPECT_TRUE(QFile::exists(outside + "/1000_x.jpg"));
}

TEST(OrphanPhotoCleanerClassify, JudgesFoldersByNameAlone)
{
    // 108 is in both sets and comes out as works, so works membership decides over the film ids.
    const QSet<QString> films = {"77", "108"};
    const QSet<QString> works = {"108"};
    struct Case
    {
        const char *name;
        std::optional<OrphanKind> kind;
    };
    // Names with a "-1_" to "-4_" prefix map to their kinds and a film-only id is a film folder;
    // "-5_1", "-6_1", "-7_1" and ".-5" get no kind, while "-7_2", "12.-5x" and "abc" fall to
    // works.
    for (const Case &c : std::initializer_list<Case>{
             {"-1_5", OrphanKind::aboutUs}, {"-2_5", OrphanKind::xinpin}, {"-3_5", OrphanKind::taocan},
             {"-4_5", OrphanKind::film},    {"77", OrphanKind::film},     {"108", OrphanKind::works},
             {"-5_1", std::nullopt},        {"-6_1", std::nullopt},       {"-7_1", std::nullopt},
             {"-7_2", OrphanKind::works},   {"12.-5x", OrphanKind::works}, {".-5", std::nullopt},
             {"abc", OrphanKind::works}}) {
        EXPECT_EQ(OrphanPhotoCleaner::classify(c.name, films, works), c.kind) << c.name;
    }
}
