#include "sync/media_index.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Folders are read side by side; each answer must still land under its own folder.
TEST(MediaIndex, ScanKeepsEachFoldersUsableFilesUnderThatFolder)
{
    const QString shop = TestEnv::makeDir("media-index-shop");
    const QString root = shop + "/imagedatas";
    constexpr int kFolders = 300;
    for (int n = 0; n < kFolders; ++n)
        TestEnv::writeFile(QStringLiteral("%1/%2/2250_%2.jpg").arg(root).arg(n), "jpeg");
    TestEnv::writeFile(root + "/7/1000_empty.jpg", "");           // a download cut short
    QDir(root).mkpath("7/folder.jpg");                              // not a file
    QFile::link(root + "/7/2250_7.jpg", root + "/8/1000_link.jpg"); // followed, as a single check does
    QFile::link(root + "/7/missing.jpg", root + "/8/1000_dangling.jpg");
    TestEnv::writeFile(root + "/stray.jpg", "jpeg"); // a file beside the folders is no folder

    const std::shared_ptr<MediaIndex> index = TestEnv::run(MediaIndex::scan(shop));

    ASSERT_TRUE(index);
    for (int n = 0; n < kFolders; ++n) {
        const QString folder = QString::number(n);
        ASSERT_TRUE(index->has(folder, QStringLiteral("2250_%1.jpg").arg(n))) << n;
        ASSERT_FALSE(index->has(folder, QStringLiteral("2250_%1.jpg").arg((n + 1) % kFolders))) << n;
    }
    EXPECT_FALSE(index->has("7", "1000_empty.jpg"));
    EXPECT_FALSE(index->has("7", "folder.jpg"));
    EXPECT_TRUE(index->has("8", "1000_link.jpg"));
    EXPECT_FALSE(index->has("8", "1000_dangling.jpg"));
    EXPECT_FALSE(index->has("stray.jpg", "stray.jpg"));
}

TEST(MediaIndex, AShopWithoutMediaFolderScansEmpty)
{
    const std::shared_ptr<MediaIndex> index = TestEnv::run(MediaIndex::scan(TestEnv::makeDir("media-index-none")));
    ASSERT_TRUE(index);
    EXPECT_FALSE(index->has("1", "2250_1.jpg"));
}

} // namespace
