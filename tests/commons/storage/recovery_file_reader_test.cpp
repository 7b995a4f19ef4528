/*
 * Checks the reads of a data file that has `.tmp` and `.bak` siblings. These cover text reads,
 * JSON list reads that fall back to the backup, and typed JSON reads with a shape check and an
 * optional size limit. Each test works in its own folder named after the test, and `layOut` writes
 * or removes the three siblings before each read. Log checks go through the mirror text collected
 * by `LogCapture`. The cases are a write cut off between its steps, broken or hostile content, and
 * fuzzed mutations. Each case checks both the returned value and the files left on disk
 * afterwards.
 */
#include "commons/storage/atomic_file_writer.h"
#include "commons/storage/recovery_file_reader.h"
#include "support/damaged_data_file.h"
#include "support/json_fuzz.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// The fixture gives each test its own folder and the path of one data file family: the file itself
// plus its `.tmp` and `.bak` siblings.
class RecoveryFileReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder takes the running test's name, so tests never see each other's files.
        dir = TestEnv::makeDir(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        file = dir + "/-collect.dat";
    }
    // Lays out one file family; an absent part is removed.
    void layOut(std::optional<QByteArray> current, std::optional<QByteArray> tmp, std::optional<QByteArray> bak)
    {
        const std::vector<std::pair<QString, std::optional<QByteArray>>> parts = {
            {file, current}, {file + ".tmp", tmp}, {file + ".bak", bak}};
        // Each part is removed first, so a part the case leaves absent (`nullopt`) cannot survive
        // from the previous case.
        for (const auto &[path, content] : parts) {
            QFile::remove(path);
            if (content)
                TestEnv::writeFile(path, *content);
        }
    }
    // Reads the file as text, falling back to `.bak`.
    TextResult readText() { return TestEnv::run(RecoveryFileReader::readTextWithBackup(file)); }
    // Reads the file as a JSON list; the tests show it returns an empty array rather than failing
    // when nothing usable is found.
    Json readList() { return TestEnv::run(RecoveryFileReader::readJsonListWithBackupFallback(file)); }

    QString dir;
    QString file;
};

// With the file and `.tmp` missing, the backup's text is returned and the file is written again
// from it. The backup stays as it was, and one warning and one info line are logged.
TEST_F(RecoveryFileReaderTest, MissingFileIsRestoredFromItsBackup)
{
    layOut(std::nullopt, std::nullopt, QByteArray(R"(["清单"])"));
    const TextResult read = readText();
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    EXPECT_EQ(read.text, R"(["清单"])");
    EXPECT_EQ(TestEnv::readFile(file), QByteArray(R"(["清单"])"));
    EXPECT_EQ(TestEnv::readFile(file + ".bak"), QByteArray(R"(["清单"])"));

    const QString log = LogCapture::mirrorText();
    EXPECT_TRUE(log.contains("[WARN][recovery] read recovered from backup path=" + file + " backup=" + file + ".bak\n"));
    EXPECT_TRUE(log.contains("[INFO][recovery] restored file from backup path=" + file + "\n"));
}

TEST_F(RecoveryFileReaderTest, UnreadableFileAndBackupFail)
{
    // With no file at all, the read fails with a non-empty error and one warning line.
    layOut(std::nullopt, std::nullopt, std::nullopt);
    TextResult read = readText();
    EXPECT_FALSE(read.ok);
    EXPECT_FALSE(read.error.isEmpty());
    EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][recovery] read failed and backup missing path=" + file + " error=").size(), 1);

    // Text that is not UTF-8 counts as unreadable; a backup that is a folder cannot be read.
    layOut(QByteArray("\xff\xfe broken"), std::nullopt, std::nullopt);
    // A folder at the `.bak` path makes the backup read fail too, which is logged as an error.
    QDir().mkpath(file + ".bak");
    read = readText();
    EXPECT_FALSE(read.ok);
    const QStringList failed = LogCapture::mirrorLinesWith("[ERROR][recovery] backup read failed path=" + file + ".bak for=" + file + " | error=");
    EXPECT_EQ(failed.size(), 1);
}

TEST_F(RecoveryFileReaderTest, WriteKilledBetweenItsStepsLeavesAReadableVersion)
{
    const QByteArray oldContent = R"([{"id":1}])";
    const QByteArray newContent = R"([{"id":1},{"id":2}])";
    struct Case
    {
        const char *state;
        std::optional<QByteArray> current, tmp, bak;
        QByteArray expected;
    };
    // In each case the `.tmp` content is ignored. The result is the current file when it exists,
    // else the `.bak`, and for every cut-off step that is the old or a complete new version.
    const std::vector<Case> cases = {
        {"new content partly in .tmp", oldContent, QByteArray(R"([{"id":1},{"i)"), std::nullopt, oldContent},
        {"new content complete in .tmp", oldContent, newContent, std::nullopt, oldContent},
        {"backup copied, not yet renamed", oldContent, newContent, oldContent, oldContent},
        {"renamed over the old file", newContent, std::nullopt, oldContent, newContent},
        {"old file gone, new one still in .tmp", std::nullopt, newContent, oldContent, oldContent},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        // Each case lays out the files a write would leave if stopped at that step.
        layOut(c.current, c.tmp, c.bak);
        const TextResult read = readText();
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        EXPECT_EQ(read.text.toUtf8(), c.expected);
        // The read also leaves the chosen version in the file itself, as the last case shows where
        // the file was missing.
        EXPECT_EQ(TestEnv::readFile(file), c.expected);

        // The next write starts cleanly from whatever was left.
        ASSERT_TRUE(TestEnv::run(AtomicFileWriter::writeString(file, "[9]")).ok);
        EXPECT_EQ(TestEnv::readFile(file), "[9]");
        // The next atomic write moves what it found into `.bak` and leaves no `.tmp`. So `.bak`
        // now holds the version the read returned.
        EXPECT_EQ(TestEnv::readFile(file + ".bak"), c.expected);
        EXPECT_FALSE(QFileInfo::exists(file + ".tmp"));
    }
}

TEST_F(RecoveryFileReaderTest, JsonListFallsBackToTheBackup)
{
    struct Case
    {
        const char *name;
        std::optional<QByteArray> primary, backup;
        QString expected;
        // The `%1` in this text is replaced by the file path before it is searched for in the
        // mirror.
        QString logLine; // a fragment the mirror must show, or empty
    };
    // The first case expects the backup's text back exactly, "b" before "a" and 3.0 included, so
    // the dump keeps key order and number form. A primary that is empty, unparsable or absent
    // gives way to a usable backup. Failing that, the result is an empty list, never a failure.
    const std::vector<Case> cases = {
        {"empty list with a two-entry backup", QByteArray("[]"), QByteArray(R"([{"b":2,"a":1},{"c":3.0}])"),
         R"([{"b":2,"a":1},{"c":3.0}])", "[WARN][recovery] json list empty on primary, using backup path=%1\n"},
        {"object and no backup", QByteArray(R"({"a":1})"), std::nullopt, "[]", ""},
        {"non-empty list wins", QByteArray("[1,2]"), QByteArray("[3]"), "[1,2]", ""},
        {"empty text", QByteArray(""), QByteArray("[5]"), "[5]", "json list empty on primary, using backup path=%1\n"},
        {"syntax error", QByteArray("[1,"), QByteArray("[3]"), "[3]", "[WARN][recovery] json list read failed path=%1 error="},
        {"nothing at all", std::nullopt, std::nullopt, "[]", "[WARN][recovery] json list read failed path=%1 error="},
        {"broken backup", QByteArray("[]"), QByteArray("{broken"), "[]",
         "[WARN][recovery] backup json list read failed path=%1.bak error="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The mirror is cleared for every case so a log line can only come from this case's read.
        LogCapture::clearMirror();
        layOut(c.primary, std::nullopt, c.backup);
        EXPECT_EQ(dumpJson(readList()), c.expected);
        if (!c.logLine.isEmpty())
            EXPECT_TRUE(LogCapture::mirrorText().contains(c.logLine.arg(file)));
        // Only non-empty primaries are checked: a backup used in their place does not overwrite
        // them.
        if (c.primary && !c.primary->isEmpty())
            EXPECT_EQ(TestEnv::readFile(file), *c.primary) << "the primary file is not rewritten";
    }
}

} // namespace

namespace {

// Object reads with the `isObject` check and a size limit of 1024·1024 = 1,048,576 bytes.
class JsonObjectWithBackupTest : public RecoveryFileReaderTest
{
protected:
    JsonFileResult readObject()
    {
        return TestEnv::run(RecoveryFileReader::readJsonWithBackup(file, &RecoveryFileReader::isObject, 1024 * 1024));
    }
};

// Good object used as the backup; the dump of a read must reproduce it byte for byte.
const QByteArray kGoodObject = R"({"name1":"作品","bannertype":"0"})";

} // namespace

// Whatever is wrong with the file, a good backup stands in for it and the file is rewritten
// from it; a file that is fine is read as it is, its backup untouched.
TEST_F(JsonObjectWithBackupTest, BrokenFileIsRestoredFromItsBackup)
{
    struct Case
    {
        const char *what;
        std::optional<QByteArray> content;
    };
    // Each case breaks the file a different way while the backup stays good. The size case pads
    // the value with 1,048,577 `x`s, past the 1,048,576-byte limit.
    const Case cases[] = {
        {"missing", std::nullopt},
        {"empty", QByteArray()},
        {"truncated", kGoodObject.left(12)},
        {"a list", R"([{"name1":"作品"}])"},
        {"a string", R"("作品")"},
        {"not UTF-8", "{\"name1\":\"\xff\xfe\"}"},
        {"nested 100,000 levels", "{\"name1\":" + JsonFuzz::nested(100000) + "}"},
        {"beyond the size limit", "{\"name1\":\"" + QByteArray(1024 * 1024 + 1, 'x') + "\"}"},
    };
    // Every case must give the backup's object, a non-empty error, the file written again from the
    // backup, an unchanged backup and exactly one recovery warning.
    for (const Case &c : cases) {
        layOut(c.content, std::nullopt, kGoodObject);
        LogCapture::clearMirror();
        const JsonFileResult read = readObject();
        ASSERT_TRUE(read.value.has_value()) << c.what;
        EXPECT_EQ(dumpJson(*read.value), QString::fromUtf8(kGoodObject)) << c.what;
        EXPECT_FALSE(read.error.isEmpty()) << c.what;
        EXPECT_EQ(TestEnv::readFile(file), kGoodObject) << c.what;
        EXPECT_EQ(TestEnv::readFile(file + ".bak"), kGoodObject) << c.what;
        EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][recovery] read recovered from backup path=" + file).size(), 1) << c.what;
    }

    // A good file wins over its backup and leaves the backup unchanged.
    layOut(QByteArray(R"({"name1":"新"})"), std::nullopt, kGoodObject);
    const JsonFileResult read = readObject();
    ASSERT_TRUE(read.value.has_value());
    EXPECT_EQ(jsonString(*read.value, "name1"), "新");
    EXPECT_EQ(TestEnv::readFile(file + ".bak"), kGoodObject);
}

// A list of records damaged in any way, a link in its place included, is read from its backup
// with one warning; with the backup damaged the same way there is no value and nothing is written.
TEST_F(RecoveryFileReaderTest, AListOfRecordsGivesWayToItsBackupWhateverTheDamage)
{
    const QByteArray good = R"([{"id":"1","title":"品牌"},{"id":"2","title":"新品"}])";
    // No size limit is passed here, so the reader's default applies.
    const auto read = [&] {
        return TestEnv::run(RecoveryFileReader::readJsonWithBackup(file, &RecoveryFileReader::isListOfObjects));
    };
    for (const DamagedDataFile::Case &c : DamagedDataFile::cases()) {
        SCOPED_TRACE(c.what);
        layOut(good, std::nullopt, good);
        // Only the file itself is damaged here; its backup stays good.
        DamagedDataFile::apply(c, file, good);
        LogCapture::clearMirror();
        const JsonFileResult fromBackup = read();
        ASSERT_TRUE(fromBackup.value.has_value());
        EXPECT_EQ(dumpJson(*fromBackup.value).toUtf8(), good);
        EXPECT_TRUE(fromBackup.fromBackup);
        EXPECT_FALSE(fromBackup.error.isEmpty());
        EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][recovery] read recovered from backup path=" + file).size(), 1);
        // Whatever the damage left at the path, a link included, after the read it is a plain file
        // again.
        EXPECT_TRUE(RecoveryFileReader::isPlainFile(file)) << "the file is made again from its backup";
        EXPECT_EQ(TestEnv::readFile(file), good);

        // Now both the file and its backup are damaged the same way, so no value can be read.
        DamagedDataFile::apply(c, file, good);
        DamagedDataFile::apply(c, file + ".bak", good);
        EXPECT_FALSE(read().value.has_value());
    }
    // The last damage applied is left on disk, so both paths are removed explicitly.
    QFile::remove(file);
    QFile::remove(file + ".bak");
}

TEST_F(JsonObjectWithBackupTest, BrokenFileAndBackupGiveNoObject)
{
    // The file is a list, not an object, and the backup is nested 100,000 levels deep. No object
    // comes out, the file keeps its `[]`, and the backup failure is logged once as an error.
    layOut(QByteArray("[]"), std::nullopt, JsonFuzz::nested(100000, true));
    const JsonFileResult read = readObject();
    EXPECT_FALSE(read.value.has_value());
    EXPECT_EQ(TestEnv::readFile(file), "[]");
    EXPECT_EQ(LogCapture::mirrorLinesWith("[ERROR][recovery] backup read failed path=" + file + ".bak for=" + file).size(), 1);

    // A truncated object with no backup at all also gives no value.
    layOut(QByteArray("{"), std::nullopt, std::nullopt);
    EXPECT_FALSE(readObject().value.has_value());
}

// Data files as a damaged disk or another program may leave them: the readers never crash, a
// file that is broken in any way gives way to its good backup, and a list read never fails.
TEST_F(JsonObjectWithBackupTest, MutatedDataFilesFallBackToTheirBackup)
{
    const QList<QByteArray> seeds = {
        kGoodObject,
        R"({"name1":"作品","name_e1":"WORKS","name_show1":1,"shop_type":[{"id":3,"name":"婚纱"}],"vr":{"url":"x"}})",
    };
    const QByteArray goodList = R"([{"id":1,"name":"作品"}])";
    // Each of 600 mutations of the seeds is read twice. As an object file with a good object
    // backup it must always yield an object, and as a list file with a good list backup it must
    // always yield an array.
    for (const QByteArray &content : JsonFuzz::mutations(seeds, 600)) {
        layOut(content, std::nullopt, kGoodObject);
        const JsonFileResult read = readObject();
        ASSERT_TRUE(read.value.has_value()) << content.left(200).toStdString();
        EXPECT_TRUE(read.value->is_object());

        layOut(content, std::nullopt, goodList);
        const Json list = readList();
        EXPECT_TRUE(list.is_array());
    }
}

TEST_F(RecoveryFileReaderTest, DeepListFileGivesTheBackupList)
{
    LogCapture::clearMirror();
    // A list nested 100,000 levels deep is refused by the JSON layer as too deep. That refusal is
    // logged once, then the list read falls back to the two-entry backup.
    layOut("[" + JsonFuzz::nested(100000) + "]", std::nullopt, QByteArray(R"([{"id":1},{"id":2}])"));
    EXPECT_EQ(readList().size(), 2u);
    EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][io] json_too_deep").size(), 1);
    EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][recovery] json list read failed path=" + file).size(), 1);
}
