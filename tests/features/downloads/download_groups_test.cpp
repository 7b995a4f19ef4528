/*
 * Checks two helpers used by the download screens: DownloadSubCategory and DownloadFolderGroup.
 * DownloadSubCategory turns a shop type's children in the category tree into sub-categories with
 * parsed work id lists. DownloadFolderGroup folds download entries into one group per folder, with
 * done and total counts, sizes read from disk, titles and status text. It also reorders groups so
 * the given work ids come first. The helpers build entries and files of exact sizes for these
 * checks.
 */
#include "features/downloads/download_folder_group.h"
#include "features/downloads/download_sub_category.h"
#include "support/test_env.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QStringList keysOf(const QList<DownloadFolderGroup> &groups)
{
    QStringList keys;
    for (const DownloadFolderGroup &group : groups)
        keys.append(group.key());
    return keys;
}

// The key is "dir|name" as the entries builder makes it; source and url are filler, and only path,
// done and workTitle matter to grouping.
DownloadEntry entry(const QString &dir, const QString &name, const QString &workTitle, bool done, const QString &path = {})
{
    return DownloadEntry{dir + '|' + name, dir, name, "s", "", path, done, workTitle, {}, false};
}

// resize sets the exact byte count that the size text is computed from.
QString sizedFile(const QString &name, qint64 bytes)
{
    const QString path = TestEnv::makeDir("groups") + '/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(file.resize(bytes));
    return path;
}

} // namespace

TEST(DownloadSubCategory, ParsesWorkIdLists)
{
    struct Case
    {
        Json value;
        QStringList ids;
    } cases[] = {
        {" 4 , 2,,4 ,, 6 ", {"4", "2", "6"}},
        {nullptr, {}},
        {" , ,", {}},
        {17, {"17"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(DownloadSubCategory::parseWorkIds(c.value), c.ids);
    }
}

TEST(DownloadSubCategory, ChildrenOfTheShopTypeWithIdsFromDescendantsWhenTheirOwnAreBlank)
{
    // Only the first record with id 7 is used, and the number 7 matches the string "7", so the
    // later record's "later" child is ignored.
    const Json tree = Json::parse(R"([
        "not a record",
        {"id": 7, "child": [
            {"id": " s1 ", "name": " 婚纱 ", "workids": "1,2"},
            {"id": "s2", "name": "", "workids": " , ,", "child": [
                {"workids": "4,2", "child": [{"workids": "9"}]}, {"workids": "2,6"}, "x"]},
            {"id": "", "name": "只有名字"},
            {"id": "", "name": "  "},
            "not a child"]},
        {"id": "7", "child": [{"id": "later", "workids": "1"}]},
        {"id": "8", "child": {"id": "x"}}
    ])");
    const QList<DownloadSubCategory> subs = DownloadSubCategory::fromShopType("7", tree);
    ASSERT_EQ(subs.size(), 3);
    EXPECT_EQ(subs[0].id(), "s1");
    EXPECT_EQ(subs[0].name(), "婚纱");
    EXPECT_EQ(subs[0].workIds(), QStringList({"1", "2"}));
    EXPECT_EQ(subs[1].id(), "s2");
    EXPECT_EQ(subs[1].name(), "s2");
    // s2's own ids are blank, so its descendants' ids are gathered depth-first, 4, 2, 9 and then
    // 6, with the repeated 2 dropped.
    EXPECT_EQ(subs[1].workIds(), QStringList({"4", "2", "9", "6"}));
    // A child with a blank id but a name uses the name as its id; one with both blank is dropped.
    EXPECT_EQ(subs[2].id(), "只有名字");
    EXPECT_EQ(subs[2].name(), "只有名字");
    EXPECT_TRUE(subs[2].workIds().isEmpty());
    // Joining the sub-categories again drops ids already seen, so 2 appears once.
    EXPECT_EQ(DownloadSubCategory::concatWorkIds(subs), QStringList({"1", "2", "4", "9", "6"}));

    // A shop type whose child is an object rather than a list gives no sub-categories.
    EXPECT_TRUE(DownloadSubCategory::fromShopType("8", tree).isEmpty());
    EXPECT_TRUE(DownloadSubCategory::fromShopType("99", tree).isEmpty());
    EXPECT_TRUE(DownloadSubCategory::fromShopType("7", Json::object()).isEmpty());
}

TEST(DownloadFolderGroup, GroupsByTheItemIdOfTheFolderWithRealSizes)
{
    // 12,950,000 bytes / 1,048,576 ≈ 12.35, hence "12.35M"; 1000 bytes shows as "0.00M".
    const QString big = sizedFile("big.jpg", 12'950'000);
    const QString small = sizedFile("small.jpg", 1000);
    const QString empty = sizedFile("empty.jpg", 0);
    const DownloadEntryList entries = {
        entry("-5_1", " -5_1_a.jpg ", "", true, small),
        entry("-5_1", "-5_1_b.jpg", "", false),
        entry("501", "1000_w.jpg", "", true, big),
        entry("501", "2250_w.jpg", " 作品一 ", true, small + ".missing"),
        entry("-3_", "1000_t.jpg", "套餐", false),
        entry("-3_8", "1000_u.jpg", "", true, empty),
        entry("", "", "", true),
        entry("", "", "无目录", true, big),
        entry("-1_12", "1000_p.jpg", "品牌", true),
    };
    const QList<DownloadFolderGroup> groups = DownloadFolderGroup::fromEntries(entries);

    struct Expected
    {
        const char *key;
        const char *displayTitle;
        int done;
        int total;
        const char *size;
        const char *status;
    } expected[] = {
        {"1", "1 - -5_1_a.jpg", 1, 2, "0.00M", "未下载"},
        {"501", "501 - 1000_w.jpg", 2, 2, "12.35M", "已下载"},
        {"-3_", "-3_ - 套餐", 0, 1, "--", "未下载"},
        {"8", "8 - 1000_u.jpg", 1, 1, "--", "已下载"},
        {"", "无目录", 1, 1, "12.35M", "已下载"},
        {"12", "12 - 品牌", 1, 1, "--", "已下载"},
    };
    ASSERT_EQ(groups.size(), std::size(expected));
    for (qsizetype i = 0; i < groups.size(); ++i) {
        SCOPED_TRACE(expected[i].displayTitle);
        EXPECT_EQ(groups[i].key(), expected[i].key);
        EXPECT_EQ(groups[i].displayTitle(), expected[i].displayTitle);
        EXPECT_EQ(groups[i].doneCount(), expected[i].done);
        EXPECT_EQ(groups[i].totalCount(), expected[i].total);
        EXPECT_EQ(groups[i].sizeText(), expected[i].size);
        EXPECT_EQ(groups[i].statusText(), expected[i].status);
    }
    // A group with zero files is not complete.
    EXPECT_FALSE(DownloadFolderGroup("k", "", 0, 0, 0).complete());
    EXPECT_EQ(DownloadFolderGroup("", "", 0, 0, 0).displayTitle(), "");
}

TEST(DownloadFolderGroup, SortsTheGivenWorksFirst)
{
    const QList<DownloadFolderGroup> groups = {
        {"3", "c", 0, 0, 1}, {"8", "h", 0, 0, 1}, {"", "x", 0, 0, 1}, {"5", "e", 0, 0, 1}, {"3", "again", 0, 0, 1}, {"", "y", 0, 0, 1}};
    // Given ids come first in their given order, with repeats and unknown ids ignored; the later
    // group with key "3" is dropped, and the rest keep their order.
    EXPECT_EQ(keysOf(DownloadFolderGroup::sortedByWorkIds(groups, {"5", "3", "5", "404"})), QStringList({"5", "3", "8", "", "", }));
    // With no ids the groups come back unchanged, including the repeated key.
    EXPECT_EQ(keysOf(DownloadFolderGroup::sortedByWorkIds(groups, {})), keysOf(groups));
    EXPECT_EQ(DownloadFolderGroup::sortedByWorkIds(groups, {"3"})[0].title(), "c");
}
