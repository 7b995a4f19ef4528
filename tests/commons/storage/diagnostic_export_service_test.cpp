// The diagnostics export on real files: what lands in the folder, what the summary says, and
// what it refuses to follow.
#include "commons/storage/diagnostic_export_service.h"

#include "commons/json_util.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Turns a JSON array of strings into a `QStringList`, keeping its order, so the summary's lists
// can be compared with `EXPECT_EQ` against literal lists.
QStringList textList(const Json &list)
{
    QStringList names;
    for (const Json &name : list)
        names << fromStd(name.get<std::string>());
    return names;
}

// Every test starts from an empty shop data folder, fixed preference values and no boot log, so
// the summary fields and the export path can be predicted.
class DiagnosticExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("shop-7"));
        SharedHelper::setString(QStringLiteral("isLogin"), QStringLiteral("yes"));
        SharedHelper::setString(QStringLiteral("pathDir"), QStringLiteral("/some/where"));
        SharedHelper::setString(QStringLiteral("index_video_url"), QStringLiteral("/v/index.mp4"));
        // The preferences are stored before the folder is resolved; the last test shows the folder
        // follows the shop id and falls back to `nohave` when none is set.
        shop = TestEnv::run(resolveShopDataDirectory());
        // Clearing and then recreating the folder leaves only the files each test writes itself.
        QDir(shop).removeRecursively();
        QDir().mkpath(shop);
        // The boot log sits in the shared temporary folder, not the shop folder, so it is removed
        // here and in `TearDown` to keep one test's log or planted link out of the next.
        QFile::remove(recBoot());
        // Writes a known line through the logger so the copied mirror log can be checked for it.
        AppLogger::info(QStringLiteral("diag"), QStringLiteral("a line for the mirror log"));
    }
    void TearDown() override { QFile::remove(recBoot()); }

    static QString recBoot() { return QDir::tempPath() + QStringLiteral("/kestrova_rec_boot.log"); }

    // Five archived logs, the newest last; their times are set so that only the order counts.
    void writeArchivedLogs()
    {
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        // File 1 gets base+600 s and every other file gets base+10·i s (20, 30, 40, 50), so newest
        // first the order is 1, 5, 4, 3, 2. With three kept, files 1, 5 and 4 are copied and 2 and
        // 3 are left out.
        for (int i = 1; i <= 5; ++i) {
            const QString path = shop + QStringLiteral("/diagnostics-2026-01-0%1T10-00-00-000.log").arg(i);
            TestEnv::writeFile(path, "old " + QByteArray::number(i));
            QFile file(path);
            // `setFileTime` acts on an open file, so the file is opened for writing first.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // Order by time, not by name: the first named is the newest.
            ASSERT_TRUE(file.setFileTime(base.addSecs(i == 1 ? 600 : i * 10), QFileDevice::FileModificationTime));
        }
    }

    // Reads `summary.json` from an export folder and falls back to a default `Json` when the file
    // is missing or does not parse, so the callers' checks fail instead of reading an empty
    // optional.
    Json readSummary(const QString &folder) const
    {
        const std::optional<Json> summary = parseJson(TestEnv::readFile(folder + QStringLiteral("/summary.json")));
        return summary.value_or(Json());
    }

    // Absolute path of the shop data folder, resolved in `SetUp`.
    QString shop;
};

TEST_F(DiagnosticExportTest, CopiesTheLogsAndDataFilesAndWritesTheSummaryInOrder)
{
    TestEnv::writeFile(shop + QStringLiteral("/diagnostics.log"), "current log\n");
    writeArchivedLogs();
    // Writes every data file but two, each holding its own name so each copy can be matched to its
    // source; the two left out must show up under `missingFiles`.
    for (const QString &name : DiagnosticExportService::dataFileNames()) {
        if (name != QLatin1String("shopInfo.dat") && name != QLatin1String("-collect.dat"))
            TestEnv::writeFile(shop + u'/' + name, name.toUtf8());
    }
    TestEnv::writeFile(recBoot(), "boot\n");

    // `TestEnv::run` drives the export task to completion and returns its result.
    const auto result = TestEnv::run(DiagnosticExportService::exportBundle());
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.path.startsWith(shop + QStringLiteral("/diagnostics/export_"))) << result.path.toStdString();
    // The folder name must contain neither `:` nor `.`.
    EXPECT_FALSE(QFileInfo(result.path).fileName().contains(u':'));
    EXPECT_FALSE(QFileInfo(result.path).fileName().contains(u'.'));

    const Json summary = readSummary(result.path);
    ASSERT_TRUE(summary.is_object());
    // The keys are collected in the order the summary holds them. The expected list is not
    // alphabetical, so it matches only if the summary keeps the order the fields were written in.
    QStringList keys;
    for (auto it = summary.begin(); it != summary.end(); ++it)
        keys << fromStd(it.key());
    EXPECT_EQ(keys, (QStringList{"generatedAt", "os", "osVersion", "host", "cpuCount", "shopid", "isLogin", "pathDir",
                                 "indexVideoUrl", "recentArchivedLogCount", "copiedLogFiles", "copiedFiles",
                                 "missingFiles"}));
    EXPECT_EQ(summary["os"], "linux");
    EXPECT_TRUE(summary["cpuCount"].is_number_integer());
    EXPECT_EQ(summary["shopid"], "shop-7");
    EXPECT_EQ(summary["isLogin"], "yes");
    EXPECT_EQ(summary["pathDir"], "/some/where");
    EXPECT_EQ(summary["indexVideoUrl"], "/v/index.mp4");
    // Five archived logs exist but only the three newest are counted and copied.
    EXPECT_EQ(summary["recentArchivedLogCount"], 3);
    // The current log, the mirror log and the boot log come first, then the archived logs newest
    // first: 01, 05, 04.
    EXPECT_EQ(textList(summary["copiedLogFiles"]),
              (QStringList{"diagnostics.log", "kestrova_diagnostics_temp.log", "kestrova_rec_boot.log",
                           "diagnostics-2026-01-01T10-00-00-000.log", "diagnostics-2026-01-05T10-00-00-000.log",
                           "diagnostics-2026-01-04T10-00-00-000.log"}));
    EXPECT_EQ(textList(summary["copiedFiles"]), (QStringList{"errorimgs.txt", "-5_1images.dat", "-5images.dat",
                                                             "-6images.dat", "-6imagesDetails.dat", "-4images.dat",
                                                             "-3images.dat"}));
    EXPECT_EQ(textList(summary["missingFiles"]), (QStringList{"shopInfo.dat", "-collect.dat"}));
    // Two spaces of indentation.
    EXPECT_TRUE(TestEnv::readFile(result.path + QStringLiteral("/summary.json")).contains("\n  \"os\": \"linux\""));

    // Each copied data file still holds its own name, as written above.
    EXPECT_EQ(TestEnv::readFile(result.path + QStringLiteral("/-3images.dat")), "-3images.dat");
    EXPECT_EQ(TestEnv::readFile(result.path + QStringLiteral("/kestrova_rec_boot.log")), "boot\n");
    EXPECT_TRUE(TestEnv::readFile(result.path + QStringLiteral("/kestrova_diagnostics_temp.log"))
                    .contains("a line for the mirror log"));
    // Archive 02 is the oldest of the five, and `shopInfo.dat` was never written, so neither is in
    // the folder.
    EXPECT_FALSE(QFileInfo::exists(result.path + QStringLiteral("/diagnostics-2026-01-02T10-00-00-000.log")));
    EXPECT_FALSE(QFileInfo::exists(result.path + QStringLiteral("/shopInfo.dat")));
}

// A symlink is planted at the boot log's path, pointing at a file outside every shop folder. The
// export still succeeds but neither copies the link nor lists it.
TEST_F(DiagnosticExportTest, ALinkPlantedInTheTemporaryFolderIsNotFollowed)
{
    const QString secret = TestEnv::makeDir(QStringLiteral("private")) + QStringLiteral("/secret.txt");
    TestEnv::writeFile(secret, "not for the export");
    ASSERT_TRUE(QFile::link(secret, recBoot()));

    const auto result = TestEnv::run(DiagnosticExportService::exportBundle());
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(result.path + QStringLiteral("/kestrova_rec_boot.log")));
    EXPECT_FALSE(textList(readSummary(result.path)["copiedLogFiles"]).contains(QStringLiteral("kestrova_rec_boot.log")));
    // No data file is written in this test, so every name in `dataFileNames()` is reported
    // missing, in that same order.
    EXPECT_EQ(textList(readSummary(result.path)["missingFiles"]), DiagnosticExportService::dataFileNames());
}

TEST_F(DiagnosticExportTest, ExportsStartedTogetherNeverShareAFolder)
{
    // All four export tasks are created before the first is awaited, so they run side by side. The
    // set of result paths must hold four distinct folders.
    std::vector<QCoro::Task<DiagnosticExportService::Result>> running;
    for (int i = 0; i < 4; ++i)
        running.push_back(DiagnosticExportService::exportBundle());
    QSet<QString> folders;
    for (auto &task : running) {
        const auto result = TestEnv::run(std::move(task));
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        folders.insert(result.path);
        EXPECT_TRUE(QFileInfo::exists(result.path + QStringLiteral("/summary.json")));
    }
    EXPECT_EQ(folders.size(), 4);
}

TEST_F(DiagnosticExportTest, AFailedCopyReportsItsErrorAndKeepsWhatWasCopied)
{
    // `errorimgs.txt` is the first data file copied in the first test's order, so it is copied
    // before the folder named `-6images.dat` makes the copy fail.
    TestEnv::writeFile(shop + QStringLiteral("/errorimgs.txt"), "x");
    QDir().mkpath(shop + QStringLiteral("/-6images.dat")); // exists, but cannot be copied as a file

    const auto result = TestEnv::run(DiagnosticExportService::exportBundle());
    // The failure is reported with an error naming the file, yet the path to the partial folder is
    // still returned. The summary is not written, but files copied before the failure stay.
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QStringLiteral("-6images.dat"))) << result.error.toStdString();
    ASSERT_FALSE(result.path.isEmpty());
    EXPECT_EQ(TestEnv::readFile(result.path + QStringLiteral("/errorimgs.txt")), "x");
    EXPECT_FALSE(QFileInfo::exists(result.path + QStringLiteral("/summary.json")));
}

TEST_F(DiagnosticExportTest, BeforeAnySignInTheExportLiesUnderNohave)
{
    // With no shop id stored, both the export folder and the summary fall back to `nohave`.
    SharedHelper::removeValue(QStringLiteral("keynumber"));
    const auto result = TestEnv::run(DiagnosticExportService::exportBundle());
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.path.contains(QStringLiteral("/velmora/nohave/diagnostics/export_")));
    EXPECT_EQ(readSummary(result.path)["shopid"], "nohave");
}

} // namespace
