/*
 * Tests the data-file helpers. resolveShopDataDirectory builds the shop folder from the keynumber
 * setting stored through SharedHelper, and resolveImageStorageParentDirectory only computes that
 * folder's parent. The JSON helpers decode text or a data file with its backup, moving the decode
 * to a worker thread for large input. lastJsonDecodeThread reports the thread of the last decode,
 * which the tests compare with the application's main thread.
 */
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

namespace {

TEST(DataFiles, ShopFolderIsNamedAfterTheTrimmedEnterpriseId)
{
    const QString parent = TestEnv::homePath() + "/Documents/velmora";
    struct Case
    {
        std::optional<QString> keynumber;
        QString folder;
    };
    // The ID is trimmed; a missing or blank ID, or one that is not a single folder name, gives the
    // "nohave" folder.
    const std::vector<Case> cases = {
        {QString(" 123 "), "123"},
        {std::nullopt, "nohave"},
        {QString("nohave"), "nohave"},
        {QString("   "), "nohave"},
        {QString("A-88"), "A-88"},
        // An ID that is not a single folder name never leads out of the parent.
        {QString(".."), "nohave"},
        {QString(" ../../etc "), "nohave"},
        {QString("a/b"), "nohave"},
        {QString("a\\b"), "nohave"},
    };
    for (const Case &c : cases) {
        if (c.keynumber)
            SharedHelper::setString("keynumber", *c.keynumber);
        else
            SharedHelper::removeValue("keynumber");
        const QString dir = TestEnv::run(resolveShopDataDirectory());
        EXPECT_EQ(dir, parent + "/" + c.folder);
        // The folder is created as well as named.
        EXPECT_TRUE(QFileInfo(dir).isDir()) << dir.toStdString();
    }
}

TEST(DataFiles, ARefusedEnterpriseIdIsLoggedOncePerValue)
{
    // The process remembers what it has reported: each run of this test refuses values of its own.
    static int run = 0;
    const QString tag = QString::number(++run);
    for (const char *id : {"../x", "../x", "a/b", "../x", "a/b", "ok-1", "a/b"}) {
        const QString value = QString::fromLatin1(id);
        // ok-1 is accepted, so it needs no tag; each refused value gets this run's number.
        SharedHelper::setString("keynumber", value == QLatin1String("ok-1") ? value : value + tag);
        TestEnv::run(resolveShopDataDirectory());
    }
    // The seven settings hold only two distinct refused values, so there are two lines in all.
    EXPECT_EQ(LogCapture::mirrorLinesWith("shop_dir_id_refused").size(), 2);
    EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][storage] shop_dir_id_refused keynumber=../x" + tag).size(), 1);
    EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][storage] shop_dir_id_refused keynumber=a/b" + tag).size(), 1);
}

TEST(DataFiles, StorageParentIsNotCreated)
{
    const QString parent = TestEnv::homePath() + "/Documents/velmora";
    QDir(parent).removeRecursively();
    // Only the path is returned; the folder is not created.
    EXPECT_EQ(TestEnv::run(resolveImageStorageParentDirectory()), parent);
    EXPECT_FALSE(QFileInfo::exists(parent));
}

TEST(DataFiles, LargeJsonIsDecodedOnAWorkerThread)
{
    // A JSON string literal of the given total length in UTF-16 code units.
    const auto jsonOfLength = [](qsizetype units) { return "\"" + QString(units - 2, u'字') + "\""; };
    struct Case
    {
        qsizetype units;
        bool onWorker;
    };
    // 65535 units are decoded on the calling thread and 65536 on a worker, so the threshold is
    // 65536 UTF-16 units.
    for (const Case c : {Case{65535, false}, Case{65536, true}}) {
        const QString text = jsonOfLength(c.units);
        ASSERT_EQ(text.size(), c.units);
        const std::optional<Json> value = TestEnv::run(decodeJsonOffMainThreadIfLarge(text));
        ASSERT_TRUE(value && value->is_string()) << c.units;
        // The decoded string is two units shorter because the quotes are gone.
        EXPECT_EQ(QString::fromStdString(value->get<std::string>()).size(), c.units - 2);
        EXPECT_EQ(lastJsonDecodeThread() != QCoreApplication::instance()->thread(), c.onWorker) << c.units;
    }
    // Syntax errors give no value on either path.
    EXPECT_FALSE(TestEnv::run(decodeJsonOffMainThreadIfLarge("[1,")).has_value());
    // Over 70000 units, so the worker path is taken, and it too gives no value on a syntax error.
    EXPECT_FALSE(TestEnv::run(decodeJsonOffMainThreadIfLarge("[" + QString(70000, u' ') + "1,")).has_value());
    // Key order and number kinds survive.
    const std::optional<Json> ordered = TestEnv::run(decodeJsonOffMainThreadIfLarge(R"({"z":1,"a":13.0})"));
    ASSERT_TRUE(ordered.has_value());
    // Dumping gives back the same text, so key order is kept and 13.0 stays a floating-point
    // number.
    EXPECT_EQ(dumpJson(*ordered), R"({"z":1,"a":13.0})");
}

TEST(DataFiles, ADataFileIsReadAndDecodedWithItsBackupAndTheSameThreshold)
{
    const QString dir = TestEnv::makeDir("read-json-file");
    // About 70000 units, above the worker threshold.
    const QString large = "[\"" + QString(70000, u'字') + "\"]";
    const struct
    {
        const char *name;
        std::optional<QByteArray> primary, backup;
        std::optional<QString> value; // the first element, nullopt for no value
        bool onWorker;
    } cases[] = {
        {"large", large.toUtf8(), std::nullopt, QString(70000, u'字'), true},
        {"small", R"(["a"])", std::nullopt, "a", false},
        {"from the backup", std::nullopt, large.toUtf8(), QString(70000, u'字'), true},
        {"broken UTF-8 with a backup", QByteArray("[\"\xff\"]"), R"(["b"])", "b", false},
        {"missing", std::nullopt, std::nullopt, std::nullopt, false},
        {"empty", QByteArray(), R"(["c"])", std::nullopt, false},
        {"not JSON", "[1,", std::nullopt, std::nullopt, false},
        {"large, not JSON", ("[" + QString(70000, u' ') + "1,").toUtf8(), std::nullopt, std::nullopt, false},
    };
    for (const auto &c : cases) {
        const QString file = dir + "/" + c.name + ".dat";
        // Only the files a case lists are written, so "missing" has neither.
        if (c.primary)
            TestEnv::writeFile(file, *c.primary);
        if (c.backup)
            TestEnv::writeFile(file + ".bak", *c.backup);
        const std::optional<Json> value = TestEnv::run(readJsonFileOffMainThreadIfLarge(file));
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.name;
        // Cases without a value skip the thread check.
        if (!c.value)
            continue;
        ASSERT_TRUE(value->is_array() && value->size() == 1 && (*value)[0].is_string()) << c.name;
        EXPECT_EQ(QString::fromStdString((*value)[0].get<std::string>()), *c.value) << c.name;
        // The thread is chosen by the same size threshold as for text.
        EXPECT_EQ(lastJsonDecodeThread() != QCoreApplication::instance()->thread(), c.onWorker) << c.name;
    }
    // A file recovered from its backup is written back.
    QFile restored(dir + "/from the backup.dat");
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_EQ(restored.readAll(), large.toUtf8());
}

} // namespace
