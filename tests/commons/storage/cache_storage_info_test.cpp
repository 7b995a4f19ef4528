// The storage figures of the cache page: byte texts, the used share, the df output, the walk over
// a real shop folder with links, and a df that fails or hangs.
#include "commons/storage/cache_storage_info.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QFile>
#include <gtest/gtest.h>

// Reaches the walk and the volume query on their own, without the rest of a load.
class CacheStorageInfoTestPeer
{
public:
    static QCoro::Task<qint64> directorySize(QString folder) { return CacheStorageInfo::_directorySize(std::move(folder)); }
    static QCoro::Task<QPair<qint64, qint64>> diskSpaceNear(QString path) { return CacheStorageInfo::_diskSpaceNear(std::move(path)); }
};

TEST(CacheStorageInfoFormat, BytesInPowersOf1024)
{
    // 2^40 bytes.
    const qint64 tera = qint64(1) << 40;
    // Below 1024, plain bytes; from there, units of 1024 with two decimals below 100 and none from
    // 100 on, e.g. 102376 / 1024 = 99.977 gives "99.98K" and 102400 gives "100K". T is the largest
    // unit, so 2048 * 2^40 stays "2048T", and -1 gives "--".
    const std::pair<qint64, const char *> cases[] = {
        {-1, "--"},         {0, "0B"},          {1023, "1023B"},         {1024, "1.00K"},       {1536, "1.50K"},
        {102400, "100K"},   {1048576, "1.00M"}, {1073741824, "1.00G"},   {5 * tera, "5.00T"},   {2048 * tera, "2048T"},
        {1024 * 1023, "1023K"}, {1024 * 99 + 1000, "99.98K"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(CacheStorageInfo::formatBytes(bytes), QString::fromLatin1(text)) << bytes;
}

TEST(CacheStorageInfoFormat, UsedRatio)
{
    const struct
    {
        qint64 free, total;
        double ratio;
    } cases[] = {{0, 0, 0}, {10, 0, 0}, {200, 100, 0}, {100, 100, 0}, {25, 100, 0.75}, {0, 100, 1.0}};
    for (const auto &c : cases) {
        CacheStorageInfo info;
        info.freeBytes = c.free;
        info.totalBytes = c.total;
        EXPECT_DOUBLE_EQ(info.usedRatio(), c.ratio) << c.free << "/" << c.total;
    }
}

TEST(CacheStorageInfoFormat, DfOutput)
{
    const struct
    {
        const char *output;
        qint64 free, total;
    } cases[] = {
        {"Filesystem 1K-blocks Used Available Use% Mounted on\n/dev/sda1 1000 400 600 40% /\n", 600 * 1024, 1000 * 1024},
        {"Filesystem 1K-blocks Used Available\n\n  /dev/mapper/vg-root   2000   500   1500  25% /mnt  \n\n", 1500 * 1024, 2000 * 1024},
        // A name df wraps onto its own line leaves the figures one field to the left.
        {"Filesystem 1K-blocks Used Available\nserver:/export/a-long-name\n 2000 500 1500 25% /mnt\n", 0, 500 * 1024},
        {"Filesystem 1K-blocks Used Available\n/dev/x abc 1 xyz\n", 0, 0},
        {"Filesystem 1K-blocks Used Available\n/dev/x 10 1\n", 0, 0},
        {"/dev/x 10 1 5\n", 0, 0},
        {"", 0, 0},
    };
    for (const auto &c : cases) {
        const auto [free, total] = CacheStorageInfo::parseDfOutput(QString::fromLatin1(c.output));
        EXPECT_EQ(free, c.free) << c.output;
        EXPECT_EQ(total, c.total) << c.output;
    }
}

TEST(CacheStorageInfoMeasure, CountsRegularFilesOnlyNeverThroughLinks)
{
    const QString shop = TestEnv::makeDir("measured-shop");
    QDir().mkpath(shop + "/imagedatas/108/deeper");
    TestEnv::writeFile(shop + "/shopInfo.dat", QByteArray(100, 'a'));
    TestEnv::writeFile(shop + "/imagedatas/108/1000_a.jpg", QByteArray(2000, 'b'));
    TestEnv::writeFile(shop + "/imagedatas/108/deeper/x", QByteArray(30, 'c'));
    const QString outside = TestEnv::makeDir("large-outside");
    TestEnv::writeFile(outside + "/big.bin", QByteArray(5 * 1024 * 1024, 'd'));
    ASSERT_TRUE(QFile::link(outside + "/big.bin", shop + "/imagedatas/108/link.bin"));
    ASSERT_TRUE(QFile::link(outside, shop + "/imagedatas/linked-folder"));
    ASSERT_TRUE(QFile::link(shop + "/gone", shop + "/dangling"));
    // Only the three regular files count: 100 + 2000 + 30 = 2130; the link to the 5 MiB file, the
    // linked folder and the dangling link add nothing.
    EXPECT_EQ(TestEnv::run(CacheStorageInfoTestPeer::directorySize(shop)), 2130);
    // A folder that does not exist measures 0.
    EXPECT_EQ(TestEnv::run(CacheStorageInfoTestPeer::directorySize(shop + "/missing")), 0);
}

TEST(CacheStorageInfoMeasure, LoadMeasuresTheShopFolderAndItsVolume)
{
    // The keynumber setting selects which shop folder load measures.
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("shop-load"));
    const QString shop = TestEnv::run(resolveShopDataDirectory());
    TestEnv::writeFile(shop + "/-6images.dat", QByteArray(4096, 'x'));
    const CacheStorageInfo info = TestEnv::run(CacheStorageInfo::load());
    // At least 4096, since the folder may already hold other files.
    EXPECT_GE(info.cacheBytes, 4096);
    EXPECT_GT(info.totalBytes, 0);
    EXPECT_GT(info.freeBytes, 0);
    EXPECT_LE(info.freeBytes, info.totalBytes);
}

TEST(CacheStorageInfoMeasure, DfThatHangsOrCannotStartGivesZeros)
{
    const QString dir = TestEnv::makeDir("fake-df");
    const QString hanging = dir + "/df";
    // A fake df that sleeps for 60 s.
    TestEnv::writeFile(hanging, "#!/bin/sh\nexec sleep 60\n");
    QFile::setPermissions(hanging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    LogCapture::clearMirror();
    // A timeout of 300 ms makes the hanging df fail quickly.
    CacheStorageInfo::setDfForTests(hanging, 300);
    const auto hung = TestEnv::run(CacheStorageInfoTestPeer::diskSpaceNear(dir));
    EXPECT_EQ(hung, (QPair<qint64, qint64>(0, 0)));
    EXPECT_EQ(LogCapture::mirrorLinesWith(QStringLiteral("disk_space_failed path=%1 err=timeout").arg(dir)).size(), 1);

    // A program that cannot start fails without waiting for a timeout.
    CacheStorageInfo::setDfForTests(dir + "/no-such-program", std::nullopt);
    const auto missing = TestEnv::run(CacheStorageInfoTestPeer::diskSpaceNear(dir));
    EXPECT_EQ(missing, (QPair<qint64, qint64>(0, 0)));
    // Two lines, because this prefix also matches the earlier timeout line.
    EXPECT_EQ(LogCapture::mirrorLinesWith(QStringLiteral("disk_space_failed path=%1 err=").arg(dir)).size(), 2);
    // Both test overrides are cleared so later tests use the real df.
    CacheStorageInfo::setDfForTests(std::nullopt, std::nullopt);
}
