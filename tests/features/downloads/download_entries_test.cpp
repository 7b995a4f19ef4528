/*
 * Exercises DownloadEntries against real files in a freshly emptied shop data directory. The
 * fixture plays the entries' owner: it hands out rows, a load token and a mounted flag, counts
 * each publish of replaced rows, and supplies the clock through nowMicros. Tests write the JSON
 * data files and media files, then run the coroutines to completion with TestEnv::run. From that
 * they check the built entry lists, the nums and totals written back into rows, the queue cache's
 * timing and the warning lines captured by LogCapture. Between passes over changed files a test
 * calls _invalidateAllQueueCache so the next build reads the disk again.
 */
#include "commons/storage/data_files.h"
#include "features/downloads/download_entries.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "sync/media_naming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

// Builds one category's entries on their own.
class DownloadEntriesTestPeer
{
public:
    // Reaches the private single-category builder so a test can see one category's list without
    // counting or publishing any rows.
    static QCoro::Task<DownloadEntriesResult> buildCategoryDownloadEntries(DownloadEntries &entries, QString categoryId)
    {
        return entries._buildCategoryDownloadEntries(std::move(categoryId));
    }
};

namespace {

// The download center's side of the entries object: rows, load token and whether it is shown.
class DownloadEntriesFixture : public ::testing::Test
{
protected:
    // The shop directory is removed and recreated so each test starts with no data or media files
    // left by another.
    void SetUp() override
    {
        shopDir = TestEnv::run(resolveShopDataDirectory());
        QDir(shopDir).removeRecursively();
        QDir().mkpath(shopDir);
        // The owner callbacks read the fixture's fields when called, so a test can change rows,
        // loadToken or mounted after construction and the entries object sees the new values.
        entries = std::make_unique<DownloadEntries>(
            DownloadEntries::Owner{[this] { return rows; },
                                   [this](Json replaced) {
                                       // A publish replaces the whole rows array; rebuilds counts
                                       // publishes so tests can tell when a pass wrote nothing.
                                       rows = std::move(replaced);
                                       ++rebuilds;
                                   },
                                   [this] { return loadToken; }, [this] { return mounted; }},
            nullptr, [this] { return nowMicros; });
    }

    // Data files sit at the top of the shop directory, named as the entries object reads them.
    void writeData(const char *file, const QByteArray &json) { TestEnv::writeFile(shopDir + '/' + file, json); }
    // The default single byte makes the file non-empty; the tests treat only non-empty files as
    // done.
    void writeMedia(const QString &dir, const QString &name, const QByteArray &bytes = "x")
    {
        TestEnv::writeFile(shopDir + "/imagedatas/" + dir + '/' + name, bytes);
    }
    // Same layout as the path every built entry is expected to carry: imagedatas, then the entry's
    // folder, then its name.
    QString mediaPath(const QString &dir, const QString &name) const { return shopDir + "/imagedatas/" + dir + '/' + name; }

    // Brand introduction, price list, films, home images and two shop types that share a work.
    void writeCatalogue()
    {
        // Of these home records only the first two names appear in the expected list: the repeated
        // name keeps its first url, while the name "failed" and the path with ".." are left out.
        writeData("-5_1images.dat", R"([{"name":"-5_1_a.jpg","url":"-5_1_a.jpg"},{"name":"-5_1_b.jpg","url":"failed"},
            {"name":"failed","url":"failed"},{"name":"../x.jpg","url":""},{"name":"-5_1_a.jpg","url":"again"}])");
        // The cover's url2250 is "failed", so only the 1000-wide cover of record 7 is listed; the
        // title becomes the work title.
        writeData("-1images.dat", R"([{"id":7,"title":"品牌","url1000":"1000_p.jpg","url2250":"failed","extra":[1]}])");
        // Each detail name yields 100_, 1000_ and 2250_ files in that order; record 9 has no index
        // entry, so its work title is empty, and record 10's details are not a list and yield
        // nothing.
        writeData("-1imagesDetails.dat", R"([{"id":7,"details":[{"name":"d.jpg"}]},{"id":9,"details":[{"name":"e.jpg"}]},
            {"id":10,"details":"not a list"}])");
        // Price detail url2250 is "failed" and is dropped, so package 31 lists two cover files and
        // two detail files.
        writeData("-3images.dat", R"([{"storeid":1,"taocans":[{"id":"31","title":"套餐","url1000":"1000_t.jpg",
            "url2250":"2250_t.jpg","details":[{"url100":"100_x.jpg","url1000":"1000_x.jpg","url2250":"failed"}]}]}])");
        // The "recommend" store is not listed; film 41 has a null title, so videotitle is used,
        // and its empty url2250 is skipped.
        writeData("-4images.dat", R"([{"storeid":"recommend","mvs":[{"id":"99","title":"推荐","url1000":"1000_r.jpg"}]},
            {"storeid":2,"mvs":[{"id":41,"title":null,"videotitle":"视频","url1000":"1000_f.jpg","url2250":"","boVideo":"f.mp4"}]}])");
        // Type 11's own workids "777" are never used; child "b" has blank ids, so its descendants'
        // 503, 502 and 504 are used. Work 504 has no records, and types 13 and 14 have no usable
        // children.
        writeData("-5images.dat", R"([{"id":11,"workids":"777","child":[{"id":"a","workids":"501, 502,501"},
            {"id":"b","workids":" , ","child":[{"workids":"503"},{"workids":"502,504","child":"none"}]}]},
            {"id":"12","child":[{"workids":"501"},{"workids":"505"}]},{"id":"13","child":[]},{"id":"14","child":{"a":1}}])");
        // Two records for 501: the later one wins, its empty nameF is skipped and nameH adds the
        // wh covers after the w covers.
        writeData("-6images.dat", R"([{"id":501,"title":"旧","name":"old.jpg"},{"id":501,"title":"作品一","name":"w.jpg","nameF":"",
            "nameH":"wh.jpg"},{"id":"502","title":"作品二","nameH":"h.jpg"},{"id":"505","title":"作品五","name":"w5.jpg"}])");
        // The repeated p1.jpg is listed once; 503's video is not an object and is ignored; the
        // work id "a/b" is refused when the file is read.
        writeData("-6imagesDetails.dat", R"([{"id":"501","details":[{"name":"p1.jpg"},{"name":"p1.jpg"}],"video":{"videoname":"v.mp4"}},
            {"id":"503","details":[{"name":"q.jpg"}],"video":"not a map"},{"id":"a/b","details":[{"name":"z.jpg"}]}])");
    }

    // One expected entry; the fields mirror the keys of DownloadEntry::toJson.
    struct Expected
    {
        const char *dir;
        const char *name;
        const char *source;
        const char *url;
        const char *workTitle;
        bool done;
    };
    // Builds the JSON a list of entries should equal. The key is "dir|name" and the path comes
    // from mediaPath. A category is added only when one is given, because lists from the
    // all-entries build carry the row's name while single-category lists carry none.
    Json expectedEntries(std::initializer_list<Expected> rows, const QString &category = {}) const
    {
        Json list = Json::array();
        for (const Expected &e : rows) {
            Json entry = Json::object();
            entry["key"] = std::string(e.dir) + '|' + e.name;
            entry["dir"] = e.dir;
            entry["name"] = e.name;
            entry["source"] = e.source;
            entry["url"] = e.url;
            entry["path"] = toStd(mediaPath(e.dir, e.name));
            entry["done"] = e.done;
            entry["workTitle"] = e.workTitle;
            if (!category.isNull())
                entry["category"] = toStd(category);
            list.push_back(entry);
        }
        return list;
    }
    static Json toJson(const DownloadEntryList &entries)
    {
        Json list = Json::array();
        for (const DownloadEntry &entry : entries)
            list.push_back(entry.toJson());
        return list;
    }
    // Fails the test, showing the error text, if the build reports failure, but still returns
    // whatever entries it produced.
    Json built(const QString &categoryId)
    {
        const DownloadEntriesResult result = TestEnv::run(DownloadEntriesTestPeer::buildCategoryDownloadEntries(*entries, categoryId));
        EXPECT_TRUE(result.ok()) << result.error.toStdString();
        return toJson(result.entries);
    }
    // nums and totals start at -1; a row that no pass touched keeps them, which the tests use to
    // detect a skipped publish.
    static Json row(const Json &id, const char *name) { return Json{{"id", id}, {"name", name}, {"nums", -1}, {"totals", -1}}; }
    // Matches ids by JSON equality, so the string "11" and the number 11 are different rows;
    // returns null when no row has the id.
    Json countsOf(const Json &id) const
    {
        for (const Json &r : rows) {
            if (r.is_object() && r["id"] == id)
                return Json::array({r["nums"], r["totals"]});
        }
        return nullptr;
    }

    QString shopDir;
    Json rows = Json::array();
    // Tests pass this token to the counting pass; a pass started with another token must publish
    // nothing.
    int loadToken = 1;
    bool mounted = true;
    int rebuilds = 0;
    // Starts one second in so tests can step the clock forward past the queue cache window.
    qint64 nowMicros = 1'000'000;
    std::unique_ptr<DownloadEntries> entries;
};

} // namespace

TEST_F(DownloadEntriesFixture, EachCategoryListsItsFilesInOrderWithAllKeys)
{
    // Only these four files exist, so exactly one entry in each of home, aboutUs, work 501 and the
    // film is done.
    writeCatalogue();
    writeMedia("-5_1", "-5_1_a.jpg");
    writeMedia("-1_7", "1000_d.jpg");
    writeMedia("501", "2250_wh.jpg");
    writeMedia("-4_41", "f.mp4");

    struct Case
    {
        const char *id;
        Json expected;
    } cases[] = {
        {"home", expectedEntries({{"-5_1", "-5_1_a.jpg", "首页图", "-5_1_a.jpg", "", true},
                                  {"-5_1", "-5_1_b.jpg", "首页图", "failed", "", false}})},
        {"aboutUs", expectedEntries({{"-1_7", "1000_p.jpg", "关于我们", "", "品牌", false},
                                     {"-1_7", "100_d.jpg", "关于我们-详情", "", "品牌", false},
                                     {"-1_7", "1000_d.jpg", "关于我们-详情", "", "品牌", true},
                                     {"-1_7", "2250_d.jpg", "关于我们-详情", "", "品牌", false},
                                     {"-1_9", "100_e.jpg", "关于我们-详情", "", "", false},
                                     {"-1_9", "1000_e.jpg", "关于我们-详情", "", "", false},
                                     {"-1_9", "2250_e.jpg", "关于我们-详情", "", "", false}})},
        {"newProduct", Json::array()},
        {"price", expectedEntries({{"-3_31", "1000_t.jpg", "价目表封面", "", "套餐", false},
                                   {"-3_31", "2250_t.jpg", "价目表封面", "", "套餐", false},
                                   {"-3_31", "100_x.jpg", "价目表详情", "", "套餐", false},
                                   {"-3_31", "1000_x.jpg", "价目表详情", "", "套餐", false}})},
        {"filmVideo", expectedEntries({{"-4_41", "1000_f.jpg", "微电影封面", "", "视频", false},
                                       {"-4_41", "f.mp4", "微电影视频", "", "视频", true}})},
        // Children's ids in order, a blank child takes its grandchildren's; the later record of a
        // work wins; the top-level record's own ids are not read.
        {"11", expectedEntries({{"501", "1000_w.jpg", "作品封面", "", "作品一", false},
                                {"501", "2250_w.jpg", "作品封面", "", "作品一", false},
                                {"501", "1000_wh.jpg", "作品封面", "", "作品一", false},
                                {"501", "2250_wh.jpg", "作品封面", "", "作品一", true},
                                {"501", "100_p1.jpg", "作品详情", "", "作品一", false},
                                {"501", "1000_p1.jpg", "作品详情", "", "作品一", false},
                                {"501", "2250_p1.jpg", "作品详情", "", "作品一", false},
                                {"501", "v.mp4", "作品视频", "", "作品一", false},
                                {"502", "1000_h.jpg", "作品封面", "", "作品二", false},
                                {"502", "2250_h.jpg", "作品封面", "", "作品二", false},
                                {"503", "100_q.jpg", "作品详情", "", "", false},
                                {"503", "1000_q.jpg", "作品详情", "", "", false},
                                {"503", "2250_q.jpg", "作品详情", "", "", false}})},
        {"13", Json::array()},
        {"14", Json::array()},
    };
    // SCOPED_TRACE names the failing category when a comparison fails.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(built(c.id), c.expected);
    }
}

// A work's title longer than a row can show goes with its entries cut as every shown text is.
TEST_F(DownloadEntriesFixture, ALongTitleGoesWithItsEntriesCut)
{
    // 701 characters: one wide character plus 700 ASCII ones. The expected title keeps the first
    // 500 and appends an ellipsis.
    const std::string longTitle = "题" + std::string(700, 't');
    const QString cut = QString::fromStdString(longTitle).left(500) + QStringLiteral("…");
    // Wraps the long title under the given key into one JSON object and appends the remaining raw
    // members.
    const auto withTitle = [&](const char *key, const char *rest) {
        return QByteArray("{\"") + key + "\":\"" + QByteArray::fromStdString(longTitle) + "\"," + rest + "}";
    };
    writeData("-1images.dat", "[" + withTitle("title", R"("id":7,"url1000":"1000_p.jpg")") + "]");
    writeData("-3images.dat", R"([{"storeid":1,"taocans":[)" + withTitle("title", R"("id":"31","url1000":"1000_t.jpg")") + "]}]");
    writeData("-4images.dat", R"([{"storeid":2,"mvs":[)" + withTitle("videotitle", R"("id":41,"url1000":"1000_f.jpg")") + "]}]");
    writeData("-5images.dat", R"([{"id":11,"child":[{"id":"a","workids":"501"}]}])");
    writeData("-6images.dat", "[" + withTitle("title", R"("id":501,"name":"w.jpg")") + "]");
    // Each category reads its title from a different field, so each gets its own check that every
    // entry's work title is the cut one.
    for (const char *category : {"aboutUs", "price", "filmVideo", "11"}) {
        SCOPED_TRACE(category);
        const Json list = built(QString::fromLatin1(category));
        ASSERT_FALSE(list.empty());
        for (const Json &entry : list)
            EXPECT_EQ(QString::fromStdString(entry["workTitle"].get<std::string>()), cut);
    }
}

// Rows mix string and numeric ids, a non-object row and a row with an empty id; none of these may
// stop the pass from counting the others.
TEST_F(DownloadEntriesFixture, CountingPutsEachFileInTheFirstRowOnceAndPublishesCounts)
{
    writeCatalogue();
    writeMedia("-5_1", "-5_1_a.jpg");
    writeMedia("501", "2250_wh.jpg");
    writeMedia("505", "1000_w5.jpg");
    writeMedia("-3_31", "1000_t.jpg");
    // Work 501 belongs to both type 12 and type 11; since "12" is listed first, all eight of 501's
    // files count there and not under 11.
    rows = Json::array({row("12", "类型十二"), row("aboutUs", "关于我们"), row("home", "首页"), row(11, "类型十一"),
                        row("13", "空"), row("price", "价目表"), row("filmVideo", "微电影"), "not a row", row("", "无 id")});
    LogCapture::clearMirror();

    // A null result is what every successful pass in these tests returns.
    EXPECT_TRUE(TestEnv::run(entries->_syncDownloadCountsFromEntries(loadToken)).isNull());

    EXPECT_EQ(rebuilds, 1);
    // Rows keep their order; "12" comes before "11" in display order, so it keeps work 501.
    EXPECT_EQ(rows[0]["id"], "12");
    // Ten files from works 501 (eight) and 505 (two covers); the done ones are 2250_wh.jpg and
    // 1000_w5.jpg.
    EXPECT_EQ(countsOf("12"), Json::array({2, 10}));
    // Work 502's two covers plus 503's three detail sizes give five; none of them is on disk.
    EXPECT_EQ(countsOf(11), Json::array({0, 5}));
    EXPECT_EQ(countsOf("home"), Json::array({1, 2}));
    EXPECT_EQ(countsOf("aboutUs"), Json::array({0, 7}));
    EXPECT_EQ(countsOf("13"), Json::array({0, 0}));
    EXPECT_EQ(countsOf("price"), Json::array({1, 4}));
    EXPECT_EQ(countsOf("filmVideo"), Json::array({0, 2}));
    // A row with an empty id is left at -1, and the non-object row is kept as it was.
    EXPECT_EQ(countsOf(""), Json::array({-1, -1}));
    EXPECT_EQ(rows[7], "not a row");

    // The all-entries list follows the published counts: home first, then rows in order, with 13
    // adding nothing.
    const auto all = TestEnv::run(entries->_buildAllDownloadEntries());
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2 + 10 + 7 + 5 + 4 + 2);
    EXPECT_EQ(all->front().toJson(), expectedEntries({{"-5_1", "-5_1_a.jpg", "首页图", "-5_1_a.jpg", "", true}}, "首页")[0]);
    // Index 2 is the first entry after home's two, so it belongs to "12", tagged with that row's
    // name.
    EXPECT_EQ(all->at(2).category, "类型十二");
    EXPECT_EQ(all->at(2).dir, "501");

    // "../x.jpg" and the work folder "a/b" are never looked at; one line tells how many there were.
    const QStringList refused = LogCapture::mirrorLinesWith("download_entries_refused_names");
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].contains("[WARN][download]")) << refused[0].toStdString();
    EXPECT_TRUE(refused[0].endsWith("count=1")) << refused[0].toStdString();
}

// Hundreds of files are looked up on several threads: every entry's state must still be its own
// file's, each file counted once in the first row, and a second pass must count the same.
TEST_F(DownloadEntriesFixture, LargeCatalogueCountsEveryFileOnceWithItsOwnState)
{
    // 120 works with ids 2000 to 2119: the first 80 go to type "1"; type "2" lists 2040 onward, so
    // 2040 to 2079 are in both.
    Json index = Json::array();
    Json details = Json::array();
    QStringList firstIds;
    QStringList secondIds;
    for (int w = 0; w < 120; ++w) {
        const QString id = QString::number(2000 + w);
        (w < 80 ? firstIds : secondIds).append(id);
        if (w >= 40 && w < 80)
            secondIds.append(id);
        index.push_back(Json{{"id", toStd(id)}, {"title", "作品"}, {"name", "c.jpg"}});
        // Each work has six files: two cover sizes from "c.jpg", three detail sizes from "p.jpg"
        // and the video; "../x.jpg" is dropped when the details are read.
        details.push_back(Json{{"id", toStd(id)}, {"details", Json::array({Json{{"name", "p.jpg"}}, Json{{"name", "../x.jpg"}}})},
                               {"video", Json{{"videoname", "v.mp4"}}}});
        int file = 0;
        for (const char *name : {"1000_c.jpg", "2250_c.jpg", "100_p.jpg", "1000_p.jpg", "2250_p.jpg", "v.mp4"}) {
            // Roughly every third file exists, staggered by work; for example, work 0 gets
            // 1000_c.jpg and 1000_p.jpg (file indexes 0 and 3).
            if ((w + file++) % 3 == 0)
                writeMedia(id, name);
        }
    }
    // Overwrites or adds 2001's 2250_p.jpg as a zero-byte file, which must read as not done.
    writeMedia("2001", "2250_p.jpg", QByteArray()); // empty: not done
    writeData("-5images.dat", dumpJson(Json::array({Json{{"id", "1"}, {"child", Json::array({Json{{"workids", toStd(firstIds.join(','))}}})}},
                                                    Json{{"id", "2"}, {"child", Json::array({Json{{"workids", toStd(secondIds.join(','))}}})}}}))
                                  .toUtf8());
    writeData("-6images.dat", dumpJson(index).toUtf8());
    writeData("-6imagesDetails.dat", dumpJson(details).toUtf8());
    rows = Json::array({row("1", "一"), row("2", "二")});

    // Two passes check that a second lookup, after the cache is dropped, gives the same states and
    // counts.
    for (int pass = 0; pass < 2; ++pass) {
        LogCapture::clearMirror();
        EXPECT_TRUE(TestEnv::run(entries->_syncDownloadCountsFromEntries(loadToken)).isNull());
        const auto all = TestEnv::run(entries->_buildAllDownloadEntries());
        ASSERT_TRUE(all);
        ASSERT_EQ(all->size(), 120 * 6);
        QSet<QString> keys;
        int done[2] = {0, 0};
        for (qsizetype i = 0; i < all->size(); ++i) {
            const DownloadEntry &entry = all->at(i);
            EXPECT_FALSE(keys.contains(entry.key)) << entry.key.toStdString();
            keys.insert(entry.key);
            EXPECT_EQ(entry.path, mediaPath(entry.dir, entry.name));
            // Checks each entry against its own file's size on disk, so a state written to the
            // wrong entry by the threaded lookup shows up here.
            EXPECT_EQ(entry.done, QFileInfo(entry.path).size() > 0) << entry.path.toStdString();
            // Works 2040..2079 sit in both rows and count in the first.
            EXPECT_EQ(entry.category, i < 80 * 6 ? "一" : "二") << i;
            done[i < 80 * 6 ? 0 : 1] += entry.done ? 1 : 0;
        }
        EXPECT_EQ(countsOf("1"), Json::array({done[0], 80 * 6}));
        EXPECT_EQ(countsOf("2"), Json::array({done[1], 40 * 6}));
        // The photo named "../x.jpg" was taken out of each work's details when the file was read:
        // the pass never meets it.
        EXPECT_TRUE(LogCapture::mirrorLinesWith("download_entries_refused_names").isEmpty());
        // Without this the second pass's build could return the cached list instead of reading the
        // disk again.
        entries->_invalidateAllQueueCache();
    }
}

// The files of a pass are made in blocks handed to helper threads while the walk goes on: lists
// that end just before, on and just after a block's edge, and lists too short for any helper,
// must each keep every file once, in order, with its own state.
TEST_F(DownloadEntriesFixture, EveryListLengthKeepsEachFileOnceInOrderWithItsState)
{
    rows = Json::array({row("home", "首页")});
    // 128 and 256 mark the block edges the lengths are chosen around; 0 and 1 cover the lists too
    // short for any helper thread.
    for (const int files : {0, 1, 127, 128, 129, 255, 256, 257, 1000}) {
        SCOPED_TRACE(files);
        // Each length starts with no media, so files left from the previous length cannot count as
        // present.
        QDir(shopDir + "/imagedatas").removeRecursively();
        Json list = Json::array();
        int present = 0;
        for (int i = 0; i < files; ++i) {
            const QString name = QStringLiteral("f%1.jpg").arg(i);
            list.push_back(Json{{"name", toStd(name)}});
            // For example, 127 names give 43 present files (0, 3, …, 126).
            if (i % 3 == 0) {
                writeMedia("-5_1", name);
                ++present;
            }
        }
        // A name given twice stays one file.
        if (files > 0)
            list.push_back(Json{{"name", "f0.jpg"}});
        // The list ends with a duplicate name, so it holds files + 1 names and the totals must
        // still equal files.
        writeData("-5_1images.dat", dumpJson(list).toUtf8());
        // The data file changed, so the cached list from the last length must be dropped.
        entries->_invalidateAllQueueCache();

        EXPECT_TRUE(TestEnv::run(entries->_syncDownloadCountsFromEntries(loadToken)).isNull());
        EXPECT_EQ(countsOf("home"), Json::array({present, files}));
        const auto all = TestEnv::run(entries->_buildAllDownloadEntries());
        ASSERT_TRUE(all);
        ASSERT_EQ(all->size(), files);
        for (int i = 0; i < files; ++i) {
            const DownloadEntry &entry = all->at(i);
            ASSERT_EQ(entry.name, QStringLiteral("f%1.jpg").arg(i));
            EXPECT_EQ(entry.key, "-5_1|" + entry.name);
            EXPECT_EQ(entry.path, mediaPath("-5_1", entry.name));
            EXPECT_EQ(entry.done, i % 3 == 0) << i;
        }
    }
}

// Presence is asked below the media folder opened once; it must answer as the sync's own rule
// does for links, folders, empty files and names beyond ASCII, and with no media folder at all.
TEST_F(DownloadEntriesFixture, PresenceAnswersAsTheSyncsRule)
{
    struct Case
    {
        const char *name;
        bool done;
    };
    // Plain non-empty files and links to them count; empty files, folders, links to folders,
    // dangling links and absent names do not.
    const Case cases[] = {{"plain.jpg", true},     {"empty.jpg", false},    {"folder.jpg", false},
                          {"link.jpg", true},      {"dangling.jpg", false}, {"图片 一.jpg", true},
                          {"link-folder.jpg", false}, {"missing.jpg", false}};
    rows = Json::array({row("home", "首页")});
    Json list = Json::array();
    for (const Case &c : cases)
        list.push_back(Json{{"name", c.name}});
    writeData("-5_1images.dat", dumpJson(list).toUtf8());

    // No media folder yet: nothing is there.
    EXPECT_TRUE(TestEnv::run(entries->_syncDownloadCountsFromEntries(loadToken)).isNull());
    // With no imagedatas folder at all, every name reads as absent, yet all eight are still
    // totalled.
    EXPECT_EQ(countsOf("home"), Json::array({0, 8}));

    writeMedia("-5_1", "plain.jpg");
    writeMedia("-5_1", "empty.jpg", QByteArray());
    writeMedia("-5_1", QStringLiteral("图片 一.jpg"));
    ASSERT_TRUE(QDir().mkpath(mediaPath("-5_1", "folder.jpg")));
    ASSERT_TRUE(QFile::link(mediaPath("-5_1", "plain.jpg"), mediaPath("-5_1", "link.jpg")));
    // The target gone.jpg is never created, so this link dangles.
    ASSERT_TRUE(QFile::link(mediaPath("-5_1", "gone.jpg"), mediaPath("-5_1", "dangling.jpg")));
    ASSERT_TRUE(QFile::link(mediaPath("-5_1", "folder.jpg"), mediaPath("-5_1", "link-folder.jpg")));
    entries->_invalidateAllQueueCache();
    EXPECT_TRUE(TestEnv::run(entries->_syncDownloadCountsFromEntries(loadToken)).isNull());
    EXPECT_EQ(countsOf("home"), Json::array({3, 8}));
    const auto all = TestEnv::run(entries->_buildAllDownloadEntries());
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), std::size(cases));
    for (qsizetype i = 0; i < all->size(); ++i) {
        const DownloadEntry &entry = all->at(i);
        EXPECT_EQ(entry.name, QString::fromUtf8(cases[i].name));
        EXPECT_EQ(entry.done, cases[i].done) << cases[i].name;
        // Each entry's state must agree with MediaNaming::isUsableFile on the same path.
        EXPECT_EQ(entry.done, MediaNaming::isUsableFile(entry.path)) << cases[i].name;
    }
}

// "." + "a|b.mp4" and ".|a" + "b.mp4" share the key ".|a|b.mp4": the first row's work is no work
// (its id "." is refused when the files are read), so the second row's, a safe folder and name,
// is still looked at and counted.
TEST_F(DownloadEntriesFixture, OneKeySpelledTwoWaysAcrossRowsKeepsTheSafeFile)
{
    // The work ids "." and ".|a" share the same key prefix; the first is refused when the files
    // are read.
    writeData("-5images.dat", R"([{"id":"1","child":[{"workids":"."}]},{"id":"2","child":[{"workids":".|a"}]}])");
    writeData("-6imagesDetails.dat", R"([{"id":".","video":{"videoname":"a|b.mp4"}},{"id":".|a","video":{"videoname":"b.mp4"}}])");
    writeMedia(".|a", "b.mp4");
    rows = Json::array({row("1", "一"), row("2", "二")});
    LogCapture::clearMirror();
    EXPECT_TRUE(TestEnv::run(entries->_syncDownloadCountsFromEntries(loadToken)).isNull());
    // Row "1"'s only work was refused, so it totals nothing, while row "2" still counts the
    // existing file.
    EXPECT_EQ(countsOf("1"), Json::array({0, 0}));
    EXPECT_EQ(countsOf("2"), Json::array({1, 1}));
    const auto all = TestEnv::run(entries->_buildAllDownloadEntries());
    ASSERT_TRUE(all);
    EXPECT_EQ(toJson(*all), expectedEntries({{".|a", "b.mp4", "作品视频", "", "", true}}, QStringLiteral("二")));
}

TEST_F(DownloadEntriesFixture, BadDataFilesCountFromTheirBackupOrAsEmpty)
{
    // Only home and aboutUs are rows, so broken files of other categories change no counts here.
    rows = Json::array({row("home", "首页"), row("aboutUs", "关于我们")});
    writeData("-5_1images.dat", R"([{"name":"a.jpg"}])");
    // A top-level object instead of a list yields no aboutUs entries, as does the blank details
    // file.
    writeData("-1images.dat", R"({"id":1})"); // not a list
    writeData("-1imagesDetails.dat", "  ");
    // Called with no token argument; every publish in this test still goes through.
    ASSERT_TRUE(TestEnv::run(entries->_syncDownloadCountsFromEntries()).isNull());
    EXPECT_EQ(countsOf("home"), Json::array({0, 1}));
    EXPECT_EQ(countsOf("aboutUs"), Json::array({0, 0}));

    // A file that is no JSON and has no backup counts as empty; the pass still publishes.
    writeMedia("-5_1", "a.jpg");
    // The broken shop works file affects no listed row, but the pass must still publish, hence the
    // second rebuild.
    writeData("-6images.dat", "[{broken");
    EXPECT_TRUE(TestEnv::run(entries->_syncDownloadCountsFromEntries()).isNull());
    EXPECT_EQ(rebuilds, 2);
    EXPECT_EQ(countsOf("home"), Json::array({1, 1}));

    // A broken file with a good backup counts from the backup.
    writeData("-5_1images.dat.bak", R"([{"name":"a.jpg"},{"name":"b.jpg"}])");
    writeData("-5_1images.dat", R"([{"name":"a.jpg"},{"na)");
    EXPECT_TRUE(TestEnv::run(entries->_syncDownloadCountsFromEntries()).isNull());
    // The two names come from the backup; a.jpg exists, so one of the two is done.
    EXPECT_EQ(countsOf("home"), Json::array({1, 2}));
}

TEST_F(DownloadEntriesFixture, StaleLoadTokenOrGoneOwnerChangesNothing)
{
    writeData("-5_1images.dat", R"([{"name":"a.jpg"}])");
    rows = Json::array({row("home", "首页")});
    // The owner's token has moved on to 2, so a pass started with 1 is stale.
    loadToken = 2;
    EXPECT_TRUE(TestEnv::run(entries->_syncDownloadCountsFromEntries(1)).isNull());
    EXPECT_EQ(rebuilds, 0);
    EXPECT_EQ(countsOf("home"), Json::array({-1, -1}));
    // A stale pass also fills no all-entries cache.
    EXPECT_FALSE(entries->hasAllEntriesCache());

    // An unmounted owner makes even a current-token pass publish nothing.
    mounted = false;
    EXPECT_TRUE(TestEnv::run(entries->_syncDownloadCountsFromEntries(2)).isNull());
    EXPECT_EQ(rebuilds, 0);

    mounted = true;
    EXPECT_TRUE(TestEnv::run(entries->_syncDownloadCountsFromEntries(2)).isNull());
    EXPECT_EQ(countsOf("home"), Json::array({0, 1}));
    EXPECT_TRUE(entries->hasAllEntriesCache());
}

// The cache is read again at exactly kAllEntriesCacheMicros after the stamp and rebuilt one
// microsecond later.
TEST_F(DownloadEntriesFixture, QueueListIsCachedFor45SecondsInclusive)
{
    writeData("-5_1images.dat", R"([{"name":"a.jpg"}])");
    rows = Json::array({row("home", "首页")});
    ASSERT_EQ(TestEnv::run(entries->_buildAllDownloadEntries())->size(), 1);

    writeData("-5_1images.dat", R"([{"name":"a.jpg"},{"name":"b.jpg"}])");
    // The file now has two names, but the cached one-name list is still returned at the window's
    // edge.
    nowMicros += DownloadEntries::kAllEntriesCacheMicros;
    EXPECT_EQ(TestEnv::run(entries->_buildAllDownloadEntries())->size(), 1);
    nowMicros += 1;
    EXPECT_EQ(TestEnv::run(entries->_buildAllDownloadEntries())->size(), 2);

    // The new list is stamped with the time of that call.
    writeData("-5_1images.dat", "[]");
    // The rebuild one step earlier restamped the cache, so a full window later it still answers
    // with two entries despite the empty file.
    nowMicros += DownloadEntries::kAllEntriesCacheMicros;
    EXPECT_EQ(TestEnv::run(entries->_buildAllDownloadEntries())->size(), 2);
    entries->_invalidateAllQueueCache();
    EXPECT_EQ(TestEnv::run(entries->_buildAllDownloadEntries())->size(), 0);
}

TEST_F(DownloadEntriesFixture, DetailsReuseTheCountedListAndOnlyRecheckTheDisk)
{
    writeData("-5_1images.dat", R"([{"name":"a.jpg"},{"name":"b.jpg"}])");
    rows = Json::array({row("home", "首页")});

    // The first detail load has no counted list yet, so it runs a counting pass and publishes
    // once.
    auto first = TestEnv::run(entries->_loadCategoryDetailEntries("home"));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 2);
    EXPECT_FALSE(first->at(0).done);
    EXPECT_EQ(first->at(0).category, "首页");
    EXPECT_EQ(rebuilds, 1);

    // The list is reused, so it stays at two names though the data file now has one; only each
    // file's done state is checked on disk again.
    writeMedia("-5_1", "a.jpg");
    // An empty file does not count as done.
    writeMedia("-5_1", "b.jpg", ""); // what a crash leaves: the sync fetches it again
    writeData("-5_1images.dat", R"([{"name":"a.jpg"}])");
    auto second = TestEnv::run(entries->_loadCategoryDetailEntries("home"));
    ASSERT_TRUE(second);
    ASSERT_EQ(second->size(), 2);
    EXPECT_TRUE(second->at(0).done);
    EXPECT_FALSE(second->at(1).done);
    EXPECT_EQ(rebuilds, 1);

    // An unknown category gives an empty list, not a failure.
    EXPECT_EQ(TestEnv::run(entries->_loadCategoryDetailEntries("unknown"))->size(), 0);

    writeData("-5_1images.dat", "{not json");
    // Dropping the cache makes the next detail load read the broken file again.
    entries->_invalidateAllQueueCache();
    const auto broken = TestEnv::run(entries->_loadCategoryDetailEntries("home"));
    ASSERT_TRUE(broken.has_value()) << "a broken file without a backup counts as empty";
    EXPECT_TRUE(broken->isEmpty());
}

TEST(DownloadEntriesRows, HomeRowGoesFirstAndTheInputStays)
{
    // A home row moves to the front; of two home rows only the later one is kept, and non-object
    // rows stay in place.
    const Json rows = Json::array({Json{{"id", "5"}}, "x", Json{{"id", "home"}, {"n", 1}}, Json{{"id", "home"}, {"n", 2}}});
    const Json ordered = DownloadEntries::_orderedDownloadRows(rows);
    EXPECT_EQ(ordered, Json::array({Json{{"id", "home"}, {"n", 2}}, Json{{"id", "5"}}, "x"}));
    EXPECT_EQ(rows.size(), 4u);
    EXPECT_EQ(DownloadEntries::_orderedDownloadRows(Json::array()), Json::array());
    // A non-array input yields an empty array.
    EXPECT_EQ(DownloadEntries::_orderedDownloadRows(Json{{"id", "home"}}), Json::array());
}

TEST(DownloadEntriesRows, SlowIoWarnsAbove50Ms)
{
    LogCapture::clearMirror();
    QElapsedTimer fresh;
    fresh.start();
    // A timer just started is below the threshold and logs nothing, so exactly one line is
    // expected.
    DownloadEntries::_warnIfSlowSyncIo("download_count_download", fresh);
    QElapsedTimer old;
    old.start();
    // Sleeps in 10 ms steps until strictly more than 50 ms have passed, so the second call must
    // warn.
    while (old.elapsed() <= 50)
        QThread::msleep(10);
    DownloadEntries::_warnIfSlowSyncIo("download_count_totals", old);
    const QStringList lines = LogCapture::mirrorLinesWith("sync_io_slow");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("[WARN][io] sync_io_slow stage=download_count_totals elapsed_ms=")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("threshold_ms=50"));
}
