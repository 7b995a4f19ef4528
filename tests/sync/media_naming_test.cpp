#include "commons/storage/shared_helper.h"
#include "sync/media_naming.h"
#include "sync/sync_engine.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <optional>

namespace {

const auto rowName = [](const auto &info) { return "row" + std::to_string(info.index); };

struct NameCase
{
    const char *url;
    const char *mediaName;
    const char *type;
    const char *videoName;
};

class MediaNamingTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(MediaNamingTable, NamesFollowTheLastTwoSegments)
{
    const NameCase c = GetParam();
    EXPECT_EQ(MediaNaming::mediaName(c.url), c.mediaName);
    EXPECT_EQ(MediaNaming::mediaType(c.url), c.type);
    EXPECT_EQ(MediaNaming::indexVideoName(c.url), c.videoName);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, MediaNamingTable,
    ::testing::Values(NameCase{"http://h/banner/2024/a.png", "2024_a.png", "png", "a.png"},
                      NameCase{"http://h/video/abc.mp4", "video_abc.mp4", "mp4", "abc.mp4"},
                      NameCase{"http://h/x/a.b.c.jpg", "x_a.b.c.jpg", "jpg", "a.b.c.jpg"},
                      // No "/" at all: no catalogue name; the index video falls back to "url".
                      NameCase{"abc.jpg", "", "jpg", "url"},
                      // A last segment without "." keeps the whole segment, on every run the same.
                      NameCase{"http://h/x/abc", "x_abc", "", "abc"},
                      // An address ending in "/" yields an empty base, which the path check refuses later.
                      NameCase{"http://h/x/", "x_", "", ""}),
    rowName);

struct WidthCase
{
    const char *stored; // nullptr: preference missing
    const char *deskUrl;
    const char *coverWidth;
};

class PreferenceWidths : public ::testing::TestWithParam<WidthCase> {};

TEST_P(PreferenceWidths, ResizeQueriesFollowTheStoredWidths)
{
    const WidthCase c = GetParam();
    for (const char *key : {"imagesize_desk", "imagesize_fm_desk"}) {
        if (c.stored)
            SharedHelper::setString(key, c.stored);
        else
            SharedHelper::removeValue(key);
    }
    EXPECT_EQ(MediaNaming::deskImageUrl("http://h/a/b.jpg"), c.deskUrl);
    EXPECT_EQ(SyncEngine::deskCoverResizeWidth(), c.coverWidth);
}

INSTANTIATE_TEST_SUITE_P(
    Stored, PreferenceWidths,
    ::testing::Values(WidthCase{"0", "http://h/a/b.jpg", "1000"},
                      WidthCase{"2250", "http://h/a/b.jpg?x-oss-process=image/resize,m_lfit,limit_1,w_2250", "2250"},
                      WidthCase{" 1600 ", "http://h/a/b.jpg?x-oss-process=image/resize,m_lfit,limit_1,w_ 1600 ", "1600"},
                      WidthCase{"abc", "http://h/a/b.jpg?x-oss-process=image/resize,m_lfit,limit_1,w_abc", "1000"},
                      WidthCase{nullptr, "http://h/a/b.jpg?x-oss-process=image/resize,m_lfit,limit_1,w_nohave", "1000"}),
    rowName);

// Every stored media file is found by this rule, by the sync and the download center alike:
// names from outside never leave their folder, and only a non-empty file counts as there.
TEST(MediaNamingPaths, NamesStayInTheirFolderAndOnlyNonEmptyFilesCount)
{
    const QString shop = TestEnv::makeDir("naming-shop");
    const QString root = MediaNaming::mediaRoot(shop);
    TestEnv::writeFile(root + "/501/1000_a.jpg", "a");
    TestEnv::writeFile(root + "/501/empty.jpg", "");
    QDir().mkpath(root + "/501/sub");

    const std::pair<QString, QString> refused[] = {
        {"501", ".."}, {"501", "."}, {"501", ""},   {"501", "a/b"}, {"501", "a\\b"},
        {"..", "x"},   {".", "x"},   {"", "x"},     {"a/b", "x"},   {"501", QString("n") + QChar(0) + "ul"},
    };
    for (const auto &[folder, name] : refused) {
        SCOPED_TRACE((folder + " / " + name).toStdString());
        EXPECT_FALSE(MediaNaming::mediaPath(shop, folder, name));
        EXPECT_FALSE(MediaNaming::mediaExists(shop, folder, name));
    }

    EXPECT_EQ(MediaNaming::mediaPath(shop, "501", "1000_a.jpg"), root + "/501/1000_a.jpg");
    EXPECT_TRUE(MediaNaming::mediaExists(shop, "501", "1000_a.jpg"));
    EXPECT_EQ(MediaNaming::mediaPath(shop, "nofolder", "x.jpg"), root + "/nofolder/x.jpg");
    EXPECT_FALSE(MediaNaming::mediaExists(shop, "501", "missing.jpg"));
    EXPECT_FALSE(MediaNaming::mediaExists(shop, "501", "empty.jpg")) << "what a crash leaves is fetched again";
    EXPECT_FALSE(MediaNaming::mediaExists(shop, "501", "sub"));

    // A media folder that leads out of the shop folder gives no path at all.
    const QString escaping = TestEnv::makeDir("naming-escaping-shop");
    const QString outside = TestEnv::makeDir("naming-outside");
    TestEnv::writeFile(outside + "/501/secret.jpg", "s");
    ASSERT_TRUE(QFile::link(outside, MediaNaming::mediaRoot(escaping)));
    EXPECT_FALSE(MediaNaming::mediaPath(escaping, "501", "secret.jpg"));
    EXPECT_FALSE(MediaNaming::mediaExists(escaping, "501", "secret.jpg"));
}

// A film's cover and video are looked for in its own folder first, then in the folder of the bare
// id; the film page and the film player both follow this one rule.
TEST(MediaNamingPaths, FilmFilesComeFromTheFilmFolderThenTheBareIdFolder)
{
    const struct
    {
        const char *name;
        QStringList folders;
        std::optional<QString> found;
    } rows[] = {
        {"film folder", {"-4_7"}, "-4_7"},
        {"bare id folder", {"7"}, "7"},
        {"both: the film folder wins", {"7", "-4_7"}, "-4_7"},
        {"neither", {}, std::nullopt},
        {"another film's folder", {"-4_8"}, std::nullopt},
    };
    int shops = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString shop = TestEnv::makeDir(QStringLiteral("film-shop-%1").arg(++shops));
        const QString root = MediaNaming::mediaRoot(shop);
        for (const QString &folder : row.folders)
            TestEnv::writeFile(root + '/' + folder + "/a.mp4", "v");
        const std::optional<QString> expected = row.found ? std::optional<QString>(root + '/' + *row.found + "/a.mp4") : std::nullopt;
        EXPECT_EQ(MediaNaming::filmFile(shop, "7", "a.mp4"), expected);
    }
    const QString shop = TestEnv::makeDir("film-shop-refused");
    TestEnv::writeFile(MediaNaming::mediaRoot(shop) + "/7/a.mp4", "v");
    EXPECT_FALSE(MediaNaming::filmFile(shop, "7", "../7/a.mp4"));
    EXPECT_FALSE(MediaNaming::filmFile(shop, "..", "a.mp4"));
}

} // namespace
