// What the sync has just written, the screens' readers keep whole: a reply whose records carry the
// fields a data file's readers refuse (names that are no file names, alone or behind their size
// prefix, texts that are objects, …), beside good records, leaves the good ones in the files and
// the others out, so no reader passes over a record of a fresh file or gives way to its backup.
#include "commons/event_bus.h"
#include "commons/storage/recovery_file_reader.h"
#include "data/catalogue_record_check.h"
#include "provider/common_datas.h"
#include "sync/entry_section_sync.h"
#include "sync/film_sync.h"
#include "sync/home_catalogue_requests.h"
#include "sync/home_index_menu_sync.h"
#include "sync/price_list_sync.h"
#include "sync/shop_info_file.h"
#include "sync/sync_test_fixture.h"
#include "sync/works_sync.h"
#include "support/test_env.h"

#include <QFileInfo>
#include <functional>

namespace {

using Check = CatalogueRecordCheck;

// A record without "id" adds the text of a null Json, so it still takes a place in the list.
QStringList idsOf(const Json &records)
{
    QStringList ids;
    for (const Json &record : records)
        ids << jsonText(record.value("id", Json()));
    return ids;
}

// One data file, the reader its screens read it with, and the ids of the records it must hold.
struct ReadBack
{
    const char *file;
    // The filter the screens read this file with; RecoveryFileReader applies it below.
    JsonRecordFilter reader;
    // Pulls from the written file the ids to compare against expected.
    std::function<QStringList(const Json &)> ids;
    QStringList expected;
};

QStringList topIds(const Json &file) { return idsOf(file); }

// The ids of the records in each store's list, store by store.
std::function<QStringList(const Json &)> storeItemIds(const char *key)
{
    // key points to a string literal from the case table, so capturing the pointer stays valid.
    return [key](const Json &file) {
        QStringList ids;
        // Ids from every store are concatenated in store order, so an id listed under two stores
        // appears twice.
        for (const Json &store : file)
            ids << idsOf(store.value(key, Json::array()));
        return ids;
    };
}

QStringList storeIds(const Json &file)
{
    QStringList ids;
    for (const Json &store : file)
        ids << jsonText(store.value("storeid", Json()));
    return ids;
}

QStringList shopTypeIds(const Json &file) { return idsOf(file.value("shop_type", Json::array())); }

// Declared ahead because WrittenCase's sync callback takes a WrittenFiles&.
class WrittenFiles;

struct WrittenCase
{
    const char *name;
    std::function<void(WrittenFiles &)> sync; // the kind's real sync of a reply of good and refused records
    std::vector<ReadBack> files;
};

// GoogleTest prints the case by its name instead of dumping the struct's bytes.
void PrintTo(const WrittenCase &c, std::ostream *os) { *os << c.name; }

class WrittenFiles : public SyncFixture, public ::testing::WithParamInterface<WrittenCase>
{
public:
    void syncWorks()
    {
        // Each sync helper emits its kind's event and waits until that kind's stage reports it is
        // no longer busy.
        runEvent("uploadWorks", Json{{"works", works()}, {"fetchComplete", true}}, [&] { return engine->works().busy(); });
    }
    void syncAboutUs() { runEvent("uploadAboutMe", entries("title"), [&] { return engine->aboutUs().busy(); }); }
    void syncXinpin() { runEvent("uploadXinpin", entries("name"), [&] { return engine->xinpin().busy(); }); }
    void syncPriceList() { runEvent("uploadTaocan", priceList(), [&] { return engine->priceList().busy(); }); }
    void syncFilms() { runEvent("uploadFilm", films(), [&] { return engine->films().busy(); }); }
    void syncCategoryTree()
    {
        // The category tree is written by a direct call rather than through the bus, and the test
        // asserts that it reported the tree as written.
        const auto outcome = TestEnv::run(HomeCatalogueRequests::writeCategoryTree(categoryTree()));
        ASSERT_TRUE(outcome.treeWritten);
    }
    void syncHomeMenu()
    {
        Json reply = catalogue.homeReply(baseUrl());
        // Two refused entries are appended to the reply: an id that is a path and a name that is
        // an object.
        reply["shop_type"].push_back(Json{{"id", "../x"}, {"name", "x"}});
        reply["shop_type"].push_back(Json{{"id", "9"}, {"name", Json{{"x", 1}}}});
        const auto failed =
            TestEnv::run(applyHomeIndexMenuFromApiData(commonDatas::instance(), reply, QStringLiteral("home"), shopInfoFile()));
        // std::nullopt means nothing failed.
        ASSERT_EQ(failed, std::nullopt);
    }

    QString address(const QString &path) const { return baseUrl() + QStringLiteral("media/") + path; }
    // A last segment that makes a media name of 252 bytes: a file name alone, too long behind
    // "2250_".
    QString longName(const QString &dir) const { return address(dir + '/' + QString(246, u'n') + ".jpg"); }

    // Passing an object as width makes each image carry a field that the readers refuse.
    QString imagesText(const QStringList &urls, const Json &width = "10") const
    {
        Json images = Json::array();
        for (const QString &url : urls)
            images.push_back(Json{{"url", toStd(url)}, {"width", width}, {"height", "20"}});
        return dumpJson(images);
    }

    void runEvent(const QString &event, const Json &payload, const std::function<bool()> &busy)
    {
        bus().emit(event, payload);
        // Sixty seconds per kind; the event name is printed if the wait runs out.
        ASSERT_TRUE(TestEnv::waitUntil([&] { return !busy(); }, 60000)) << event.toStdString();
    }

    Json works() const
    {
        // images_webps is stored as a JSON text, as the server sends it.
        const auto work = [&](const char *id, const QString &cover, const QStringList &images) {
            return Json{{"id", id}, {"name", "作品"}, {"cover_webp", toStd(cover)}, {"images_webps", toStd(imagesText(images))}};
        };
        Json video = work("43", address("w/c43.jpg"), {address("w/d43.jpg")});
        video["videourl"] = toStd(address("w/v43.mp4"));
        video["videoimgsrc"] = toStd(longName("w"));
        Json videoName = work("42", address("w/c42.jpg"), {address("w/d42.jpg")});
        videoName["videourl"] = toStd(address("w/v\\x.mp4"));
        // Only 30 and 20 are expected to remain. 41 has a backslash in its cover, 42 in its video
        // URL, 43 has an over-long video image, 44's only image is over-long, and 45's cover name
        // is 264 bytes on its own.
        return Json::array({work("30", address("w/c30.jpg"), {address("w/d30.jpg"), longName("w")}),
                            work("41", address("w/a\\b.jpg"), {address("w/d41.jpg")}), videoName, video,
                            work("44", address("w/c44.jpg"), {longName("w")}),
                            work("45", address("w/" + QString(260, u'c') + ".jpg"), {}),
                            work("20", address("w/c20.jpg"), {})});
    }

    Json entries(const char *titleKey) const
    {
        const auto entry = [&](const char *id, const QString &cover, const QString &images) {
            return Json{{"id", id}, {titleKey, "条目"}, {"cover_webp", toStd(cover)}, {"images_webps", toStd(images)}};
        };
        // Expected to keep 1 and 2. 3 has a backslash cover, 4's only image is over-long, 5's
        // width is an object, and 2 has an empty images text.
        return Json::array({entry("1", address("e/c1.jpg"), imagesText({address("e/d1.jpg"), longName("e")})),
                            entry("3", address("e/a\\b.jpg"), imagesText({address("e/d3.jpg")})),
                            entry("4", address("e/c4.jpg"), imagesText({longName("e")})),
                            entry("5", address("e/c5.jpg"), imagesText({address("e/d5.jpg")}, Json{{"x", 1}})),
                            entry("2", address("e/c2.jpg"), "")});
    }

    Json priceList() const
    {
        const auto package = [&](const char *id, const QString &cover, const QString &details) {
            return Json{{"id", id}, {"name", "套系"}, {"cover_webp", toStd(cover)}, {"images3_webps", toStd(details)}};
        };
        // Expected to keep packages 101 and 104 and store 1 alone. Store 2's only package has an
        // over-long detail image, and the store is left out with it.
        return Json::array(
            {Json{{"storeid", "1"},
                  {"storename", "旗舰店"},
                  {"taocans", Json::array({package("101", address("p/c101.jpg"), imagesText({address("p/d101.jpg")})),
                                           package("102", address("p/a\\b.jpg"), imagesText({address("p/d102.jpg")})),
                                           package("103", address("p/c103.jpg"),
                                                   dumpJson(Json::array({Json{{"url", toStd(address("p/a\\b.jpg"))}},
                                                                         Json{{"url", toStd(address("p/g103.jpg"))},
                                                                              {"width", Json{{"x", 1}}}}}))),
                                           package("104", address("p/c104.jpg"),
                                                   dumpJson(Json::array({Json{{"url", toStd(address("p/d104.jpg"))}, {"width", "1"}},
                                                                         Json{{"url", toStd(address("p/e\\f.jpg"))}},
                                                                         Json{{"url", toStd(address("p/g104.jpg"))},
                                                                              {"width", Json{{"x", 1}}}}})))})}},
             Json{{"storeid", "2"},
                  {"storename", "城东店"},
                  {"taocans", Json::array({package("201", address("p/c201.jpg"), imagesText({longName("p")}))})}}});
    }

    Json films() const
    {
        const auto film = [&](const char *id, const QString &cover, const char *recommend) {
            return Json{{"id", id}, {"name", "微电影"}, {"cover_webp", toStd(cover)}, {"isrecommend", recommend},
                        {"videourl", toStd(address("f/v\\" + QString::fromLatin1(id) + ".mp4"))}};
        };
        // All four films are expected in the written file, and 11 and 12 appear in two store lists
        // there.
        return Json::array({Json{{"storeid", "1"},
                                 {"storename", "旗舰店"},
                                 {"mvs", Json::array({film("11", address("f/c11.jpg"), "1"), film("12", address("f/a\\b.jpg"), "1"),
                                                      film("13", longName("f"), "0"), film("14", address("f/c14.jpg"), "0")})}}});
    }

    static Json categoryTree()
    {
        // Expected to keep top entries 1 and 4, children 11 and 12, and grandchild 111. A path id,
        // an array englishname, a bare string, a non-list child, an object name and a backslash
        // logo name are each refused.
        return Json::array({Json{{"id", 1},
                                 {"name", "婚纱"},
                                 {"child", Json::array({Json{{"id", "11"},
                                                             {"name", "外景"},
                                                             {"child", Json::array({Json{{"id", "111"}, {"name", "海边"}, {"shop_logoname", "l.png"}, {"workids", "30, 20"}},
                                                                                    Json{{"id", "112"}, {"name", Json{{"x", 1}}}},
                                                                                    Json{{"id", "113"}, {"shop_logoname", "a\\b.png"}}})}},
                                                        Json{{"id", "12"}, {"name", "内景"}, {"workids", "30,../x"}},
                                                        Json{{"id", "13"}, {"child", "not a list"}}})}},
                            Json{{"id", "../2"}, {"name", "x"}}, Json{{"id", "3"}, {"englishname", Json::array({"x"})}},
                            "not a record", Json{{"id", "4"}, {"name", "儿童"}, {"child", Json::array()}}});
    }

    QString shopInfoFile() const
    {
        const QString path = shopDir() + "/shopInfo.dat";
        // Creates an empty shopInfo.dat if there is none, so the menu sync has a file to write
        // into.
        if (!QFileInfo::exists(path))
            TestEnv::writeFile(path, QByteArray());
        return path;
    }
};

TEST_P(WrittenFiles, HoldEveryGoodRecordAndReadBackWhole)
{
    const WrittenCase &c = GetParam();
    // Runs the kind's real sync on its mixed reply before any file is read.
    c.sync(*this);
    for (const ReadBack &file : c.files) {
        const QString path = shopDir() + '/' + file.file;
        ASSERT_TRUE(QFileInfo::exists(path)) << file.file;
        const Json written = readJsonFile(path);
        // The written file must hold exactly the expected ids, in order.
        EXPECT_EQ(file.ids(written), file.expected) << file.file;

        // Read back the way the screens read it. It must come from the fresh file, not the backup,
        // and equal what was written, so the reader dropped no record.
        const JsonFileResult read = TestEnv::run(RecoveryFileReader::readJsonWithBackup(path, file.reader));
        ASSERT_TRUE(read.value) << file.file << ": " << read.error.toStdString();
        EXPECT_FALSE(read.fromBackup) << file.file;
        EXPECT_EQ(*read.value, written) << file.file << ": the reader left something out";
    }
}

// A file may appear twice in one case, checked through two id extractors; the category tree is
// also checked with the list filter on its nested children. Test names come from each case's name.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WrittenFiles,
    ::testing::Values(
        WrittenCase{"Works",
                    [](WrittenFiles &t) { t.syncWorks(); },
                    {{"-6images.dat", &Check::fileFilter<Check::Kind::worksListFile>, topIds, {"30", "20"}},
                     {"-6imagesDetails.dat", &Check::fileFilter<Check::Kind::worksDetailsFile>, topIds, {"30", "20"}}}},
        WrittenCase{"BrandIntroduction",
                    [](WrittenFiles &t) { t.syncAboutUs(); },
                    {{"-1images.dat", &Check::fileFilter<Check::Kind::entryListFile>, topIds, {"1", "2"}},
                     {"-1imagesDetails.dat", &Check::fileFilter<Check::Kind::entryDetailsFile>, topIds, {"1", "2"}}}},
        WrittenCase{"NewProducts",
                    [](WrittenFiles &t) { t.syncXinpin(); },
                    {{"-2images.dat", &Check::fileFilter<Check::Kind::entryListFile>, topIds, {"1", "2"}},
                     {"-2imagesDetails.dat", &Check::fileFilter<Check::Kind::entryDetailsFile>, topIds, {"1", "2"}}}},
        WrittenCase{"PriceList",
                    [](WrittenFiles &t) { t.syncPriceList(); },
                    {{"-3images.dat", &Check::fileFilter<Check::Kind::priceFile>, storeItemIds("taocans"), {"101", "104"}},
                     {"-3images.dat", &Check::fileFilter<Check::Kind::priceFile>, storeIds, {"1"}}}},
        WrittenCase{"Films",
                    [](WrittenFiles &t) { t.syncFilms(); },
                    {{"-4images.dat", &Check::fileFilter<Check::Kind::filmFile>, storeItemIds("mvs"), {"11", "12", "11", "12", "13", "14"}}}},
        WrittenCase{"CategoryTree",
                    [](WrittenFiles &t) { t.syncCategoryTree(); },
                    {{"-5images.dat", &Check::fileFilter<Check::Kind::shopTypeTree>, topIds, {"1", "4"}},
                     {"-5images.dat", &Check::listFilter<Check::Kind::shopTypeTree>,
                      [](const Json &tree) { return idsOf(tree[0]["child"]) + idsOf(tree[0]["child"][0]["child"]); },
                      {"11", "12", "111"}}}},
        WrittenCase{"HomeMenu",
                    [](WrittenFiles &t) { t.syncHomeMenu(); },
                    {{"shopInfo.dat", &ShopInfoFile::isMenuMap, shopTypeIds, {"7", "8"}}}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
