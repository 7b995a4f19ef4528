#include "commons/storage/app_logger.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QString kTimePattern = QStringLiteral(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(\d{3})?)");

QString readText(const QString &path) { return QString::fromUtf8(TestEnv::readFile(path)); }

QStringList linesOf(const QString &path)
{
    QStringList lines = readText(path).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Each test starts with no sink, no open mirror and a fresh rotation counter.
class AppLoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppLogger::resetForTests();
        QFile::remove(AppLogger::mirrorLogPath());
        dir = TestEnv::makeDir(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    void TearDown() override { AppLogger::resetForTests(); }

    QString sinkFile() const { return dir + "/diagnostics.log"; }
    void attachSink() { TestEnv::run(AppLogger::initFileSink(dir, "linux 6.1 cpu=8 host=box", "1700000000000-42")); }

    QString dir;
};

TEST_F(AppLoggerTest, LinesBeforeTheSinkGoToTheMirrorInTheLineFormat)
{
    EXPECT_FALSE(AppLogger::logFilePath().has_value());
    struct Case
    {
        std::function<void()> log;
        QString expectedTail;
    };
    const std::vector<Case> cases = {
        {[] { AppLogger::info("home", "home_start stage=1"); }, "[INFO][home] home_start stage=1"},
        {[] { AppLogger::warn("network", "request_slow ms=900"); }, "[WARN][network] request_slow ms=900"},
        {[] { AppLogger::error("io", "read_failed path=/x"); }, "[ERROR][io] read_failed path=/x"},
        {[] { AppLogger::error("io", "write_failed path=/y", "disk full"); }, "[ERROR][io] write_failed path=/y | error=disk full"},
        {[] { AppLogger::info("talk", "talk_started id=7"); }, "[INFO][talk] talk_started id=7"},
    };
    for (const Case &c : cases)
        c.log();

    const QStringList lines = linesOf(AppLogger::mirrorLogPath());
    TestEnv::run(AppLogger::flush());
    const QStringList flushed = linesOf(AppLogger::mirrorLogPath());
    ASSERT_EQ(flushed.size(), int(cases.size())) << readText(AppLogger::mirrorLogPath()).toStdString();
    for (const Case &c : cases) {
        const QRegularExpression line("^" + kTimePattern + " " + QRegularExpression::escape(c.expectedTail) + "$");
        EXPECT_EQ(flushed.filter(line).size(), 1) << c.expectedTail.toStdString();
    }
    // The talk line was on disk before flush(); the one without an error value has no suffix.
    EXPECT_EQ(lines.filter("talk_started id=7").size(), 1);
    EXPECT_EQ(flushed.filter("read_failed path=/x").first().contains("| error="), false);
    EXPECT_FALSE(QFileInfo::exists(sinkFile()));
}

TEST_F(AppLoggerTest, WritesBothFilesAndSynchronousTagsBeforeReturning)
{
    attachSink();
    ASSERT_EQ(AppLogger::logFilePath().value_or(""), sinkFile());

    for (const QString tag : {"talk", "win_video", "mic", "diag"}) {
        AppLogger::info(tag, "sync_line tag=" + tag);
        EXPECT_TRUE(readText(AppLogger::mirrorLogPath()).contains("[INFO][" + tag + "] sync_line tag=" + tag))
            << tag.toStdString();
    }
    AppLogger::info("home", "home_line n=1");
    AppLogger::warn("network", "net_line n=2");
    TestEnv::run(AppLogger::flush());

    const QStringList sink = linesOf(sinkFile());
    QStringList messages;
    for (const QString &line : sink)
        messages << line.section("] ", 1);
    const QStringList expected = {"session_start id=1700000000000-42 machine=linux 6.1 cpu=8 host=box",
                                  "log_file path=" + sinkFile(),
                                  "mirror_log path=" + AppLogger::mirrorLogPath(),
                                  "sync_line tag=talk",
                                  "sync_line tag=win_video",
                                  "sync_line tag=mic",
                                  "sync_line tag=diag",
                                  "home_line n=1",
                                  "net_line n=2"};
    EXPECT_EQ(messages, expected);
    const QString mirror = readText(AppLogger::mirrorLogPath());
    EXPECT_TRUE(mirror.contains("[INFO][home] home_line n=1\n"));
    EXPECT_TRUE(mirror.contains("[WARN][network] net_line n=2\n"));
    // A synchronous line reaches the mirror once, not again from the queued write.
    EXPECT_EQ(mirror.count("sync_line tag=talk"), 1);

    TestEnv::run(AppLogger::checkpoint("talk_checkpoint step=recorder_started"));
    EXPECT_TRUE(readText(sinkFile()).contains("[INFO][talk] talk_checkpoint step=recorder_started\n"));
    EXPECT_TRUE(readText(AppLogger::mirrorLogPath()).contains("[INFO][talk] talk_checkpoint step=recorder_started\n"));
}

// initFileSink queues 3 lines, so 196 more bring the counter to 199 and the next line is the 200th.
TEST_F(AppLoggerTest, RotatesOnThe200thQueuedWriteAtFiveMebibytes)
{
    struct Case
    {
        qint64 size;
        bool rotates;
    };
    for (const Case c : {Case{5242880, true}, Case{5242879, false}}) {
        SCOPED_TRACE(c.size);
        AppLogger::resetForTests();
        QDir(dir).removeRecursively();
        attachSink();
        for (int i = 0; i < 196; ++i)
            AppLogger::info("home", QString("filler n=%1").arg(i));
        TestEnv::run(AppLogger::flush());
        ASSERT_TRUE(QFile::resize(sinkFile(), c.size));

        AppLogger::info("home", "line_200");
        TestEnv::run(AppLogger::flush());

        const QStringList rotated = QDir(dir).entryList({"diagnostics-*.log"}, QDir::Files);
        if (c.rotates) {
            ASSERT_EQ(rotated.size(), 1);
            EXPECT_TRUE(QRegularExpression("^diagnostics-\\d{4}-\\d{2}-\\d{2}T\\d{2}-\\d{2}-\\d{2}-\\d{3}(\\d{3})?\\.log$")
                            .match(rotated.first())
                            .hasMatch())
                << rotated.first().toStdString();
            EXPECT_EQ(QFileInfo(dir + "/" + rotated.first()).size(), c.size);
            const QStringList fresh = linesOf(sinkFile());
            ASSERT_EQ(fresh.size(), 1);
            EXPECT_TRUE(fresh.first().endsWith("[INFO][home] line_200"));
        } else {
            EXPECT_TRUE(rotated.isEmpty());
            EXPECT_TRUE(readText(sinkFile()).endsWith("[INFO][home] line_200\n"));
            EXPECT_GT(QFileInfo(sinkFile()).size(), c.size);
        }
    }
}

TEST_F(AppLoggerTest, ReattachMovesTheSinkAndLogsBothPaths)
{
    attachSink();
    TestEnv::run(AppLogger::reattachFileSink(dir));
    AppLogger::info("home", "after_same");
    TestEnv::run(AppLogger::flush());
    EXPECT_TRUE(readText(sinkFile()).contains("[INFO][diag] log_reattach prev=" + sinkFile() + " next=" + sinkFile() + "\n"));
    EXPECT_TRUE(readText(sinkFile()).contains("after_same"));

    const QString other = dir + "/shop2";
    TestEnv::run(AppLogger::reattachFileSink(other));
    AppLogger::info("home", "after_move");
    TestEnv::run(AppLogger::flush());
    EXPECT_EQ(AppLogger::logFilePath().value_or(""), other + "/diagnostics.log");
    EXPECT_TRUE(readText(other + "/diagnostics.log").contains("log_reattach prev=" + sinkFile() + " next=" + other + "/diagnostics.log"));
    EXPECT_TRUE(readText(other + "/diagnostics.log").contains("after_move"));
    EXPECT_FALSE(readText(sinkFile()).contains("after_move"));

    // A folder that cannot be created keeps the previous sink.
    TestEnv::writeFile(dir + "/plainfile", "x");
    TestEnv::run(AppLogger::reattachFileSink(dir + "/plainfile/sub"));
    EXPECT_EQ(AppLogger::logFilePath().value_or(""), other + "/diagnostics.log");
    EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][diag] log_reattach_failed err=").size(), 1);
}

TEST_F(AppLoggerTest, FailedInitLeavesOnlyTheMirror)
{
    TestEnv::writeFile(dir + "/plainfile", "x");
    TestEnv::run(AppLogger::initFileSink(dir + "/plainfile/sub", "m", "s"));
    EXPECT_FALSE(AppLogger::logFilePath().has_value());
    const QStringList failed = LogCapture::mirrorLinesWith("[ERROR][diag] init_failed err=");
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(QRegularExpression("^" + kTimePattern + " \\[ERROR\\]\\[diag\\] init_failed err=.+$").match(failed.first()).hasMatch());
    AppLogger::info("home", "still_logged");
    EXPECT_EQ(LogCapture::mirrorLinesWith("still_logged").size(), 1);
}

TEST_F(AppLoggerTest, MirrorIsOwnerOnly)
{
    TestEnv::writeFile(AppLogger::mirrorLogPath(), "older line\n");
    QFile::setPermissions(AppLogger::mirrorLogPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    AppLogger::info("talk", "perm_check");
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(AppLogger::mirrorLogPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_EQ(readText(AppLogger::mirrorLogPath()).left(11), "older line\n");
}

TEST_F(AppLoggerTest, PlantedSymlinkAtTheMirrorPathIsNotFollowed)
{
    struct Case
    {
        const char *name;
        bool targetExists;
    };
    for (const Case c : {Case{"existing target", true}, Case{"dangling link", false}}) {
        SCOPED_TRACE(c.name);
        AppLogger::resetForTests();
        QFile::remove(AppLogger::mirrorLogPath());
        const QString target = dir + "/victim.txt";
        QFile::remove(target);
        if (c.targetExists)
            TestEnv::writeFile(target, "keep me");
        ASSERT_TRUE(QFile::link(target, AppLogger::mirrorLogPath()));

        AppLogger::info("talk", "sync_through_link");
        AppLogger::info("home", "queued_through_link");
        attachSink();
        AppLogger::info("home", "sink_still_works");
        TestEnv::run(AppLogger::flush());

        EXPECT_TRUE(QFileInfo(AppLogger::mirrorLogPath()).isSymLink());
        if (c.targetExists)
            EXPECT_EQ(TestEnv::readFile(target), QByteArray("keep me"));
        else
            EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_TRUE(readText(sinkFile()).contains("sink_still_works"));
        QFile::remove(AppLogger::mirrorLogPath());
        QFile::remove(sinkFile());
    }
}

} // namespace
