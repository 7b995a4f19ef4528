// The home menu data store on real files in a temporary shop folder.
#include "commons/storage/data_files.h"
#include "provider/app_global.h"
#include "support/json_fuzz.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "sync/data_storage.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// The fixture points path at shopInfo.dat below HOME and seeds AppGlobal with one shop type named
// 旧, so a test can tell whether a read replaced the shop types.
class DataStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = TestEnv::makeDir(QStringLiteral("menu-shop")) + QStringLiteral("/shopInfo.dat");
        AppGlobal::instance().setShopTypes(QList<ShopTypeEntry>{ShopTypeEntry{QStringLiteral("0"), QStringLiteral("旧"), QStringLiteral("9"), {}}});
    }
    // Runs the coroutine read to completion; nullopt means no menu came out of it.
    std::optional<HomeMenuResult> read() { return TestEnv::run(DataStorage::readFile(path)); }
    // Flattens each entry to "name/key", for example "品牌/aboutUs", so order and keys are checked
    // in one comparison.
    static QStringList names(const HomeMenuResult &r)
    {
        QStringList list;
        for (const MenuEntry &e : r.entries)
            list << e.name + u'/' + e.key;
        return list;
    }
    // The name of the first shop type, or empty when there is none or its name is unset.
    QString oldShopTypes() const { return AppGlobal::instance().shopTypes().value(0).name.value_or(QString()); }

    QString path;
};

TEST_F(DataStorageTest, MissingEmptyAndBrokenFilesGiveNoResultAndKeepTheShopTypes)
{
    // This is a backup with no main file: the read is expected to fail rather than recreate the
    // file from the backup.
    TestEnv::writeFile(path + QStringLiteral(".bak"), QByteArray(R"({"name1":"品牌"})"));
    EXPECT_EQ(read(), std::nullopt);
    EXPECT_EQ(LogCapture::mirrorLinesWith("[INFO][menu] shopInfo.dat missing yet path=" + path
                                          + " (normal during startup before Home writes file)").size(), 1);
    EXPECT_FALSE(QFile::exists(path)) << "a lone backup is not used";

    // An empty main file with no backup gives a warning rather than an error.
    TestEnv::writeFile(path, QByteArray());
    QFile::remove(path + QStringLiteral(".bak"));
    EXPECT_EQ(read(), std::nullopt);
    EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][menu] shopInfo.dat empty path=" + path).size(), 1);

    // The bad cases are text that is not JSON, an array, a show flag written as text, and
    // shop_type given as an object. Each is expected to log one ERROR line, four in all.
    for (const char *bad : {"not json", "[1,2]", R"({"name_show1":"1"})", R"({"shop_type":{"id":"1"}})"}) {
        TestEnv::writeFile(path, QByteArray(bad));
        EXPECT_EQ(read(), std::nullopt) << bad;
    }
    EXPECT_EQ(LogCapture::mirrorLinesWith("[ERROR][menu] read shopInfo.dat failed").size(), 4);
    // None of the failed reads may touch the shop types seeded in SetUp.
    EXPECT_EQ(oldShopTypes(), "旧");
}

// However the file was broken (cut short, emptied, overwritten with the wrong kind of value,
// grown beyond reason or nested 100,000 levels deep), a good backup gives the menu and the file
// is mended from it.
TEST_F(DataStorageTest, BrokenFileGivesWayToItsBackup)
{
    const QByteArray good = R"({"name1":"品牌","name_e1":"ABOUT","name_show1":1})";
    // The main file is cut short, emptied, an array, a bare string, a 5 MiB value, or nested
    // 100,000 levels deep.
    const QByteArray cases[] = {
        good.left(10),
        QByteArray(),
        "[1,2]",
        "\"品牌\"",
        "{\"name1\":\"" + QByteArray(5 * 1024 * 1024, 'x') + "\"}",
        "{\"name1\":" + JsonFuzz::nested(100000, true) + "}",
    };
    for (const QByteArray &broken : cases) {
        TestEnv::writeFile(path, broken);
        // Both files are written anew each round, so the mending from one case cannot carry into
        // the next.
        TestEnv::writeFile(path + QStringLiteral(".bak"), good);
        const std::optional<HomeMenuResult> result = read();
        ASSERT_TRUE(result.has_value()) << broken.left(40).toStdString();
        EXPECT_TRUE(names(*result).contains("品牌/aboutUs")) << broken.left(40).toStdString();
        // The main file is expected to be replaced by the backup's exact bytes.
        EXPECT_EQ(TestEnv::readFile(path), good);
    }
}

TEST_F(DataStorageTest, EntriesInMenuOrderWithoutHiddenOnes)
{
    // 新品 is hidden by its zero flag and 微电影 has no show flag, so neither is expected to appear.
    // The two shop types carry sort values 21 and 22.
    TestEnv::writeFile(path, QByteArray(R"({"name1":"品牌","name_e1":"ABOUT","name_show1":1,)"
                                        R"("name2":"新品","name_show2":0,)"
                                        R"("name3":"作品","name_e3":"WORKS","name_show3":1,)"
                                        R"("name_y":"A","name_y_show":"1","name_k":"B","name_k_show":"0","name_b21":"C","name_b_show21":"1",)"
                                        R"("name4":"价目","name_show4":1,"name5":"微电影",)"
                                        R"("shop_type":[{"id":"7","name":"推荐","sort":"21","englishname":"REC"},{"id":"8","sort":"22"}]})"));
    const std::optional<HomeMenuResult> result = read();
    ASSERT_TRUE(result);
    // The shop types are expected between the first entry and the works, and the one with no name
    // still appears with an empty name. The fixed list entry comes last.
    EXPECT_EQ(names(*result), (QStringList{"品牌/aboutUs", "推荐/recommend", "/recommend", "作品/artWork", "价目/price",
                                           "查看清单/qingDan"}));
    const MenuEntry &works = result->entries[3];
    ASSERT_TRUE(works.children);
    QStringList children;
    for (const MenuEntry &c : *works.children)
        children << c.name + u'/' + c.key + u'/' + QString::number(c.show);
    // The children take their keys from the field names: name_y gives 1, name_k gives 2 and
    // name_b21 gives 21. The show flag is passed through unchanged.
    EXPECT_EQ(children, (QStringList{"A/1/1", "B/2/0", "C/21/1"})) << "hidden children are kept";
    EXPECT_EQ(result->entries[1].sort, "21");
    EXPECT_EQ(result->entries[1].shopTypeId, "7");
    EXPECT_EQ(result->entries[1].englishName, "REC");
    EXPECT_EQ(result->entries.last().englishName, "WORKS LIST");
    // A successful read replaces the seeded shop types with the file's two.
    ASSERT_EQ(AppGlobal::instance().shopTypes().size(), 2);
    EXPECT_EQ(AppGlobal::instance().shopTypes()[0].name, "推荐");
}

TEST_F(DataStorageTest, AnEmptyObjectLeavesOnlyTheLists)
{
    TestEnv::writeFile(path, QByteArray("{}"));
    const std::optional<HomeMenuResult> result = read();
    ASSERT_TRUE(result);
    // With no fields at all, only the fixed list entry remains.
    EXPECT_EQ(names(*result), QStringList{"查看清单/qingDan"});
    EXPECT_TRUE(AppGlobal::instance().shopTypes().isEmpty()) << "an absent list empties the shop types";
}

} // namespace
