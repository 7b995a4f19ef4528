/*
 * Tests AtomicFileWriter::writeString on a file inside a shop subfolder of the test's folder. New
 * content goes to a .tmp file next to the target and is renamed onto it; when keepBackup is set,
 * previous non-empty content is moved to .bak. Most tests await one write through the fixture's
 * write helper, while the concurrency test starts twelve writes without awaiting them and waits
 * until all have finished. The failure tests check the returned FileResult and the retry warnings
 * in the mirror log.
 */
#include "commons/storage/atomic_file_writer.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>

namespace {

QByteArray utf8(const QString &text) { return text.toUtf8(); }

class AtomicFileWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = TestEnv::makeDir(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // The file sits in a shop subfolder so a test can put something else at the folder's name.
        file = dir + "/shop/-1images.dat";
    }
    // keepBackup defaults to true, as in writeString calls that do not pass it.
    FileResult write(const QString &text, bool keepBackup = true)
    {
        return TestEnv::run(AtomicFileWriter::writeString(file, text, keepBackup));
    }

    QString dir;
    QString file;
};

TEST_F(AtomicFileWriterTest, KeepsThePreviousVersionAsBackup)
{
    ASSERT_TRUE(write(R"([{"name":"作品一"}])").ok);
    EXPECT_EQ(TestEnv::readFile(file), utf8(R"([{"name":"作品一"}])"));
    EXPECT_FALSE(QFileInfo::exists(file + ".bak")) << "a first write has no previous version";

    ASSERT_TRUE(write("[2]").ok);
    EXPECT_EQ(TestEnv::readFile(file), "[2]");
    EXPECT_EQ(TestEnv::readFile(file + ".bak"), utf8(R"([{"name":"作品一"}])"));

    // With keepBackup false, the .bak from the second write is left as it was.
    ASSERT_TRUE(write("[3]", false).ok);
    EXPECT_EQ(TestEnv::readFile(file), "[3]");
    EXPECT_EQ(TestEnv::readFile(file + ".bak"), utf8(R"([{"name":"作品一"}])")) << "no backup asked for";
    EXPECT_FALSE(QFileInfo::exists(file + ".tmp"));
}

// The shop folder's placeholder is an empty file until the first sync: writing over it must not
// leave an empty backup, nor replace a backup that has content by an empty one.
TEST_F(AtomicFileWriterTest, EmptyFileIsNotKeptAsBackup)
{
    // An empty file stands for the placeholder.
    TestEnv::writeFile(file, QByteArray());
    ASSERT_TRUE(write("[1]").ok);
    EXPECT_FALSE(QFileInfo::exists(file + ".bak"));

    TestEnv::writeFile(file, QByteArray());
    // An earlier backup with content must outlive a write over an empty file.
    TestEnv::writeFile(file + ".bak", "[0]");
    ASSERT_TRUE(write("[2]").ok);
    EXPECT_EQ(TestEnv::readFile(file), "[2]");
    EXPECT_EQ(TestEnv::readFile(file + ".bak"), "[0]");
}

TEST_F(AtomicFileWriterTest, LeftoverTempFileOfAKilledWriteIsReplaced)
{
    TestEnv::writeFile(file, "[1]");
    // A half-written .tmp from an earlier run is overwritten, not appended to or refused.
    TestEnv::writeFile(file + ".tmp", "[half");
    ASSERT_TRUE(write("[2]").ok);
    EXPECT_EQ(TestEnv::readFile(file), "[2]");
    EXPECT_EQ(TestEnv::readFile(file + ".bak"), "[1]");
    EXPECT_FALSE(QFileInfo::exists(file + ".tmp"));
}

// Records ok and the index in the order the writes complete; 200000 spaces of padding make each
// write large.
QCoro::Task<> writeAndRecord(QString file, int index, std::vector<int> *finished, std::vector<bool> *ok)
{
    const FileResult result = co_await AtomicFileWriter::writeString(file, QString("[%1]").arg(index) + QString(200000, u' '));
    ok->push_back(result.ok);
    finished->push_back(index);
}

TEST_F(AtomicFileWriterTest, ConcurrentWritesOfOnePathCompleteInCallOrder)
{
    constexpr int kWrites = 12;
    std::vector<int> finished;
    std::vector<bool> ok;
    std::vector<QCoro::Task<>> running;
    // All writes are started one after another without awaiting any of them.
    for (int i = 0; i < kWrites; ++i)
        running.push_back(writeAndRecord(file, i, &finished, &ok));
    // Waits up to 30000 ms for all twelve to finish.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return finished.size() == kWrites; }, 30000));

    std::vector<int> inOrder(kWrites);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    EXPECT_EQ(finished, inOrder);
    EXPECT_EQ(ok, std::vector<bool>(kWrites, true));
    // The last write's content is the file and the one before it is the backup.
    EXPECT_TRUE(TestEnv::readFile(file).startsWith(QByteArray::number(kWrites - 1).prepend('[')));
    EXPECT_TRUE(TestEnv::readFile(file + ".bak").startsWith(QByteArray::number(kWrites - 2).prepend('[')));
    EXPECT_FALSE(QFileInfo::exists(file + ".tmp"));
}

TEST_F(AtomicFileWriterTest, FailedRenameIsRetriedLoggedAndReported)
{
    // A non-empty folder under the file's name cannot be replaced by a file.
    QDir().mkpath(file + "/occupied");
    const FileResult result = write("[1]", false);
    EXPECT_FALSE(result.ok);
    // The system errno from the rename is reported.
    EXPECT_EQ(result.errorCode, EISDIR);
    EXPECT_FALSE(result.error.isEmpty());

    const QStringList lines = LogCapture::mirrorLinesWith("[WARN][storage] stage=tmp_rename_to_target rename_failed");
    // The rename is tried four times, and each attempt is logged.
    ASSERT_EQ(lines.size(), 4);
    for (int attempt = 1; attempt <= 4; ++attempt) {
        // Each line carries the attempt number out of 4, both paths, the errno, file_in_use=false
        // and the same error text that is returned.
        EXPECT_TRUE(lines[attempt - 1].endsWith(QString("rename_failed attempt=%1/4 src=%2.tmp dst=%2 error_code=%3 "
                                                        "file_in_use=false error=%4")
                                                    .arg(attempt)
                                                    .arg(file)
                                                    .arg(EISDIR)
                                                    .arg(result.error)))
            << lines[attempt - 1].toStdString();
    }
    // The new content stays in the temporary file; the folder is untouched.
    EXPECT_EQ(TestEnv::readFile(file + ".tmp"), "[1]");
    EXPECT_TRUE(QFileInfo(file + "/occupied").isDir());
}

TEST_F(AtomicFileWriterTest, ParentThatIsAFileFailsWithTheSystemError)
{
    // A plain file where the shop folder should be, so the folder cannot be made.
    TestEnv::writeFile(dir + "/shop", "not a folder");
    const FileResult result = write("[1]");
    EXPECT_FALSE(result.ok);
    // Only a positive errno is required, not a particular one.
    EXPECT_GT(result.errorCode, 0);
    // The blocking file is left unchanged.
    EXPECT_EQ(TestEnv::readFile(dir + "/shop"), "not a folder");
}

} // namespace
