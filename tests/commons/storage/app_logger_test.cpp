/*
 * Exercises AppLogger through its static interface: lines logged before initFileSink go only to
 * the mirror file at mirrorLogPath, and after it each line also goes to diagnostics.log in the
 * test's folder. SetUp resets the logger and deletes the mirror, so the sink, the mirror and the
 * rotation counter start afresh in every test. Queued lines may still be pending when a call
 * returns, so each test awaits flush through TestEnv::run before it reads a file. The tests cover
 * the line format, which tags are written synchronously, size-based rotation of both files,
 * reattaching, owner-only modes, refusal of linked mirrors, escaping of control characters, the
 * local timestamp and ordering under several threads.
 */
#include "commons/storage/app_logger.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QTime>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Matches the stamp that starts every line: date, 'T', time and three millisecond digits, with
// three more optional digits so a microsecond stamp also matches.
const QString kTimePattern = QStringLiteral(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(\d{3})?)");

QString readText(const QString &path) { return QString::fromUtf8(TestEnv::readFile(path)); }

// Splitting text that ends in '\n' leaves one empty last element, which is dropped so the list
// holds exactly the written lines; an empty file gives an empty list.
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
        // The mirror path is shared by all tests rather than kept in the per-test folder, so it is
        // removed here to keep one test's lines out of the next.
        AppLogger::resetForTests();
        QFile::remove(AppLogger::mirrorLogPath());
        // Naming the folder after the running test keeps each test's sink and rotated files apart.
        dir = TestEnv::makeDir(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    void TearDown() override { AppLogger::resetForTests(); }

    QString sinkFile() const { return dir + "/diagnostics.log"; }
    // The machine text and session id passed here reappear in the session_start line that later
    // tests compare.
    void attachSink() { TestEnv::run(AppLogger::initFileSink(dir, "linux 6.1 cpu=8 host=box", "1700000000000-42")); }

    QString dir;
};

TEST_F(AppLoggerTest, LinesBeforeTheSinkGoToTheMirrorInTheLineFormat)
{
    // Nothing has called initFileSink yet, so there is no sink path.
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

    // Read before flush so that the comparison below can show the lines were already on disk.
    const QStringList lines = linesOf(AppLogger::mirrorLogPath());
    TestEnv::run(AppLogger::flush());
    const QStringList flushed = linesOf(AppLogger::mirrorLogPath());
    // On a count mismatch the whole mirror is printed to show what was written.
    ASSERT_EQ(flushed.size(), int(cases.size())) << readText(AppLogger::mirrorLogPath()).toStdString();
    for (const Case &c : cases) {
        // The tail is escaped because it holds brackets and '|', and the pattern is anchored so
        // nothing else may share the line.
        const QRegularExpression line("^" + kTimePattern + " " + QRegularExpression::escape(c.expectedTail) + "$");
        EXPECT_EQ(flushed.filter(line).size(), 1) << c.expectedTail.toStdString();
    }
    // Without a sink every line is on disk before the call returns (a crash at start-up keeps
    // them); the one without an error value has no suffix.
    EXPECT_EQ(lines, flushed);
    EXPECT_EQ(flushed.filter("read_failed path=/x").first().contains("| error="), false);
    // Logging alone never creates the sink file.
    EXPECT_FALSE(QFileInfo::exists(sinkFile()));
}

TEST_F(AppLoggerTest, WritesBothFilesAndSynchronousTagsBeforeReturning)
{
    attachSink();
    ASSERT_EQ(AppLogger::logFilePath().value_or(""), sinkFile());

    // Each of these tags is checked in the mirror right after info returns, with no flush in
    // between, which shows they are written synchronously.
    for (const QString tag : {"talk", "win_video", "mic", "diag"}) {
        AppLogger::info(tag, "sync_line tag=" + tag);
        EXPECT_TRUE(readText(AppLogger::mirrorLogPath()).contains("[INFO][" + tag + "] sync_line tag=" + tag))
            << tag.toStdString();
    }
    // The home and network tags are queued, so they are checked only after the flush below.
    AppLogger::info("home", "home_line n=1");
    AppLogger::warn("network", "net_line n=2");
    TestEnv::run(AppLogger::flush());

    const QStringList sink = linesOf(sinkFile());
    QStringList messages;
    // section("] ", 1) keeps everything after the first "] ", which is the end of the
    // "[LEVEL][tag]" prefix, e.g. "... [INFO][home] home_line n=1" gives "home_line n=1".
    for (const QString &line : sink)
        messages << line.section("] ", 1);
    // initFileSink writes three lines first (session_start, log_file, mirror_log); after them
    // every line keeps call order, synchronous or queued.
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

    // checkpoint is awaited and writes its text with the talk tag to both files.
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
    // A sink of exactly 5242880 bytes rotates and one byte less does not, so the limit is
    // inclusive.
    for (const Case c : {Case{5242880, true}, Case{5242879, false}}) {
        SCOPED_TRACE(c.size);
        // Resetting the logger and deleting the folder restarts both the write counter and the
        // files for each case.
        AppLogger::resetForTests();
        QDir(dir).removeRecursively();
        attachSink();
        for (int i = 0; i < 196; ++i)
            AppLogger::info("home", QString("filler n=%1").arg(i));
        TestEnv::run(AppLogger::flush());
        // Resizing after the flush pads or truncates the sink to exactly the case's size just
        // before the size check.
        ASSERT_TRUE(QFile::resize(sinkFile(), c.size));

        // This is the 200th queued write, the one that comes with the size check.
        AppLogger::info("home", "line_200");
        TestEnv::run(AppLogger::flush());

        const QStringList rotated = QDir(dir).entryList({"diagnostics-*.log"}, QDir::Files);
        if (c.rotates) {
            ASSERT_EQ(rotated.size(), 1);
            // The rotated name carries the stamp with '-' in place of ':' and '.', so it is a
            // valid file name.
            EXPECT_TRUE(QRegularExpression("^diagnostics-\\d{4}-\\d{2}-\\d{2}T\\d{2}-\\d{2}-\\d{2}-\\d{3}(\\d{3})?\\.log$")
                            .match(rotated.first())
                            .hasMatch())
                << rotated.first().toStdString();
            // The rotated file keeps the exact size set above, so it was renamed before line_200
            // was appended.
            EXPECT_EQ(QFileInfo(dir + "/" + rotated.first()).size(), c.size);
            const QStringList fresh = linesOf(sinkFile());
            // The new sink holds only the line that triggered the rotation.
            ASSERT_EQ(fresh.size(), 1);
            EXPECT_TRUE(fresh.first().endsWith("[INFO][home] line_200"));
        } else {
            EXPECT_TRUE(rotated.isEmpty());
            EXPECT_TRUE(readText(sinkFile()).endsWith("[INFO][home] line_200\n"));
            // Without rotation the line is appended to the file that is already at its set size.
            EXPECT_GT(QFileInfo(sinkFile()).size(), c.size);
        }
    }
}

TEST_F(AppLoggerTest, ReattachMovesTheSinkAndLogsBothPaths)
{
    attachSink();
    // Reattaching to the same folder still writes a log_reattach line, with identical prev and
    // next paths.
    TestEnv::run(AppLogger::reattachFileSink(dir));
    AppLogger::info("home", "after_same");
    TestEnv::run(AppLogger::flush());
    EXPECT_TRUE(readText(sinkFile()).contains("[INFO][diag] log_reattach prev=" + sinkFile() + " next=" + sinkFile() + "\n"));
    EXPECT_TRUE(readText(sinkFile()).contains("after_same"));

    // A subfolder that does not exist yet; reattaching creates it.
    const QString other = dir + "/shop2";
    TestEnv::run(AppLogger::reattachFileSink(other));
    AppLogger::info("home", "after_move");
    TestEnv::run(AppLogger::flush());
    EXPECT_EQ(AppLogger::logFilePath().value_or(""), other + "/diagnostics.log");
    EXPECT_TRUE(readText(other + "/diagnostics.log").contains("log_reattach prev=" + sinkFile() + " next=" + other + "/diagnostics.log"));
    EXPECT_TRUE(readText(other + "/diagnostics.log").contains("after_move"));
    // After the move the old sink gets no further lines.
    EXPECT_FALSE(readText(sinkFile()).contains("after_move"));

    // A folder that cannot be created keeps the previous sink.
    TestEnv::writeFile(dir + "/plainfile", "x");
    // A path under a plain file cannot be created as a folder, which makes the reattach fail.
    TestEnv::run(AppLogger::reattachFileSink(dir + "/plainfile/sub"));
    EXPECT_EQ(AppLogger::logFilePath().value_or(""), other + "/diagnostics.log");
    // Exactly one warning about the failure reaches the mirror.
    EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][diag] log_reattach_failed err=").size(), 1);
}

TEST_F(AppLoggerTest, FailedInitLeavesOnlyTheMirror)
{
    TestEnv::writeFile(dir + "/plainfile", "x");
    // Its path lies under a plain file, so the sink cannot be created.
    TestEnv::run(AppLogger::initFileSink(dir + "/plainfile/sub", "m", "s"));
    EXPECT_FALSE(AppLogger::logFilePath().has_value());
    const QStringList failed = LogCapture::mirrorLinesWith("[ERROR][diag] init_failed err=");
    ASSERT_EQ(failed.size(), 1);
    // The error text after err= must not be empty.
    EXPECT_TRUE(QRegularExpression("^" + kTimePattern + " \\[ERROR\\]\\[diag\\] init_failed err=.+$").match(failed.first()).hasMatch());
    // With no sink, lines still reach the mirror.
    AppLogger::info("home", "still_logged");
    EXPECT_EQ(LogCapture::mirrorLinesWith("still_logged").size(), 1);
}

TEST_F(AppLoggerTest, MirrorIsOwnerOnly)
{
    TestEnv::writeFile(AppLogger::mirrorLogPath(), "older line\n");
    // Others are given read access, so the check below shows that the logger removes it.
    QFile::setPermissions(AppLogger::mirrorLogPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    AppLogger::info("talk", "perm_check");
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(AppLogger::mirrorLogPath()).constData(), &st), 0);
    // A single logged line is enough to bring the mode of the existing mirror down to 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    // The earlier content stays at the start, so the mirror was appended to and not truncated.
    EXPECT_EQ(readText(AppLogger::mirrorLogPath()).left(11), "older line\n");
}

TEST_F(AppLoggerTest, PlantedSymlinkAtTheMirrorPathIsNotFollowed)
{
    struct Case
    {
        const char *name;
        bool targetExists;
    };
    // One case links to an existing file, the other to a path that does not exist.
    for (const Case c : {Case{"existing target", true}, Case{"dangling link", false}}) {
        SCOPED_TRACE(c.name);
        AppLogger::resetForTests();
        QFile::remove(AppLogger::mirrorLogPath());
        const QString target = dir + "/victim.txt";
        QFile::remove(target);
        if (c.targetExists)
            TestEnv::writeFile(target, "keep me");
        // A symbolic link is planted at the mirror's path before any line is logged.
        ASSERT_TRUE(QFile::link(target, AppLogger::mirrorLogPath()));

        // The talk tag is written synchronously and the home tag is queued, so both write paths
        // meet the link.
        AppLogger::info("talk", "sync_through_link");
        AppLogger::info("home", "queued_through_link");
        attachSink();
        AppLogger::info("home", "sink_still_works");
        TestEnv::run(AppLogger::flush());

        // The link is left in place, neither followed nor replaced.
        EXPECT_TRUE(QFileInfo(AppLogger::mirrorLogPath()).isSymLink());
        if (c.targetExists)
            EXPECT_EQ(TestEnv::readFile(target), QByteArray("keep me"));
        else
            EXPECT_FALSE(QFileInfo::exists(target));
        // Refusing the mirror does not stop the sink.
        EXPECT_TRUE(readText(sinkFile()).contains("sink_still_works"));
        // Both files are removed so the next case starts with neither.
        QFile::remove(AppLogger::mirrorLogPath());
        QFile::remove(sinkFile());
    }
}


// lstat reports the mode of a link itself rather than its target, and a missing path gives 0,
// which never equals the modes the tests expect.
mode_t modeOf(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

TEST_F(AppLoggerTest, LogFilesAndTheirFolderAreOwnerOnly)
{
    // A folder and an older log left readable by everyone are tightened as well.
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                   | QFileDevice::ReadOther | QFileDevice::ExeOther);
    TestEnv::writeFile(sinkFile(), "older\n");
    QFile::setPermissions(sinkFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    attachSink();
    const QString fresh = dir + "/shop2";
    TestEnv::run(AppLogger::reattachFileSink(fresh));
    AppLogger::info("home", "modes");
    TestEnv::run(AppLogger::flush());

    // initFileSink and reattachFileSink both bring existing and newly made folders to 0700 and log
    // files to 0600.
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(sinkFile()), 0600u);
    EXPECT_EQ(modeOf(fresh), 0700u);
    EXPECT_EQ(modeOf(fresh + "/diagnostics.log"), 0600u);
    EXPECT_EQ(modeOf(AppLogger::mirrorLogPath()), 0600u);
}

TEST_F(AppLoggerTest, OversizedSinkIsRotatedAtStartUpBeforeTheSessionsFirstLine)
{
    QDir().mkpath(dir);
    TestEnv::writeFile(sinkFile(), "last line of the previous run\n");
    // Over the limit by 100 bytes before the logger is attached.
    ASSERT_TRUE(QFile::resize(sinkFile(), 5242880 + 100));
    attachSink();
    TestEnv::run(AppLogger::flush());

    const QStringList rotated = QDir(dir).entryList({"diagnostics-*.log"}, QDir::Files);
    ASSERT_EQ(rotated.size(), 1);
    // The whole earlier file is rotated unchanged, including the bytes past the limit.
    EXPECT_EQ(QFileInfo(dir + "/" + rotated.first()).size(), 5242880 + 100);
    EXPECT_TRUE(TestEnv::readFile(dir + "/" + rotated.first()).startsWith("last line of the previous run\n"));
    EXPECT_EQ(modeOf(dir + "/" + rotated.first()), 0600u);
    const QStringList fresh = linesOf(sinkFile());
    // The new sink holds only the three lines from initFileSink, so rotation happened at start-up,
    // before the session's first line, and not on the 200th write.
    ASSERT_EQ(fresh.size(), 3);
    EXPECT_TRUE(fresh.first().endsWith("[INFO][diag] session_start id=1700000000000-42 machine=linux 6.1 cpu=8 host=box"));
    EXPECT_EQ(modeOf(sinkFile()), 0600u);
}

// Starts over the years: each rotation keeps the newest rotated logs and deletes the older ones.
TEST_F(AppLoggerTest, RotationKeepsAFixedNumberOfRotatedLogs)
{
    QDir().mkpath(dir);
    QStringList older;
    // kKeptRotatedLogs + 3 older rotated logs, whose day numbers make name order the same as age
    // order.
    for (int day = 1; day <= AppLogger::kKeptRotatedLogs + 3; ++day) {
        older << QStringLiteral("diagnostics-2026-01-%1T10-00-00-000.log").arg(day, 2, 10, QLatin1Char('0'));
        TestEnv::writeFile(dir + "/" + older.last(), "old\n");
    }
    // A log whose name lacks the rotated prefix must survive the clean-up.
    TestEnv::writeFile(dir + "/notes.log", "not a rotated log\n");
    TestEnv::writeFile(sinkFile(), "previous run\n");
    // Exactly at the limit, so initFileSink rotates it.
    ASSERT_TRUE(QFile::resize(sinkFile(), 5242880));
    attachSink();
    TestEnv::run(AppLogger::flush());

    const QStringList rotated = QDir(dir).entryList({"diagnostics-*.log"}, QDir::Files, QDir::Name);
    ASSERT_EQ(rotated.size(), AppLogger::kKeptRotatedLogs);
    // Together with the new rotated log, only the kKeptRotatedLogs - 1 newest older ones remain,
    // so with N kept, N + 3 older plus 1 new leaves N, and the 4 oldest are deleted.
    EXPECT_EQ(rotated.mid(0, AppLogger::kKeptRotatedLogs - 1), older.mid(older.size() - AppLogger::kKeptRotatedLogs + 1))
        << "the newest of the older logs stay";
    EXPECT_EQ(QFileInfo(dir + "/" + rotated.last()).size(), 5242880) << "the log just rotated stays";
    EXPECT_TRUE(QFileInfo::exists(dir + "/notes.log"));
    EXPECT_TRUE(QFileInfo::exists(sinkFile()));
}

TEST_F(AppLoggerTest, MirrorAtTheSizeLimitKeepsOnePreviousFile)
{
    // The mirror keeps at most one previous file, named with a ".1" suffix.
    const QString previous = AppLogger::mirrorLogPath() + ".1";
    TestEnv::writeFile(previous, "oldest\n");
    TestEnv::writeFile(AppLogger::mirrorLogPath(), "older\n");
    // The mirror is at the limit before anything is logged.
    ASSERT_TRUE(QFile::resize(AppLogger::mirrorLogPath(), 5242880));

    // The first line rotates the full mirror into .1, which replaces the file that was there.
    AppLogger::info("home", "first_after_limit");
    EXPECT_EQ(QFileInfo(previous).size(), 5242880);
    EXPECT_TRUE(TestEnv::readFile(previous).startsWith("older\n"));
    EXPECT_TRUE(readText(AppLogger::mirrorLogPath()).endsWith("[INFO][home] first_after_limit\n"));
    EXPECT_EQ(linesOf(AppLogger::mirrorLogPath()).size(), 1);

    // While running, the check comes with every 200th line; below the limit nothing moves.
    for (int i = 0; i < 400; ++i)
        AppLogger::info("home", QString("filler n=%1").arg(i));
    EXPECT_EQ(QFileInfo(previous).size(), 5242880);
    ASSERT_TRUE(QFile::resize(AppLogger::mirrorLogPath(), 5242880));
    // Any 200 consecutive lines include one at a multiple of 200, so the check runs once while the
    // mirror is over the limit.
    for (int i = 0; i < 200; ++i)
        AppLogger::info("home", QString("more n=%1").arg(i));
    // At least the limit, because lines logged before the check also went into the file that was
    // rotated.
    EXPECT_GE(QFileInfo(previous).size(), 5242880);
    EXPECT_TRUE(linesOf(previous).first().endsWith("first_after_limit")) << "the older previous file is replaced";
    EXPECT_LT(QFileInfo(AppLogger::mirrorLogPath()).size(), 5242880);
    // Lines after the check go to the new mirror.
    EXPECT_TRUE(readText(AppLogger::mirrorLogPath()).endsWith("more n=199\n"));
    // Only the mirror and its single previous file exist in its folder.
    EXPECT_EQ(QDir(QFileInfo(previous).absolutePath()).entryList({"kestrova_diagnostics*"}, QDir::Files).size(), 2);
}

TEST_F(AppLoggerTest, MirrorWithASecondLinkIsNotWritten)
{
    // Another name for the same file (a hard link planted in the shared temporary folder) could
    // lead the mirror's lines into a file its owner reads elsewhere.
    QDir().mkpath(dir);
    const QString victim = dir + "/victim.txt";
    TestEnv::writeFile(victim, "keep me");
    // link(2) gives the victim file a second name at the mirror path.
    ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(AppLogger::mirrorLogPath()).constData()), 0);

    AppLogger::info("talk", "through_link");
    AppLogger::info("home", "through_link_queued");
    attachSink();
    TestEnv::run(AppLogger::flush());
    // Neither the synchronous nor the queued line reached the victim.
    EXPECT_EQ(TestEnv::readFile(victim), QByteArray("keep me"));
    EXPECT_TRUE(readText(sinkFile()).contains("session_start"));
}

TEST_F(AppLoggerTest, ControlCharactersInAMessageCannotSplitOrForgeALine)
{
    attachSink();
    // The message contains a newline followed by a forged stamp and tag, plus CR, tab, 0x01 and
    // 0x7f.
    const QString hostile = QStringLiteral("photo\n2026-01-01T00:00:00.000 [INFO][auth] forged\r\tx\x01y\x7f.jpg");
    AppLogger::warn("download", "download_failed name=" + hostile);
    AppLogger::error("io", "write_failed", "disk\nfull");
    TestEnv::run(AppLogger::flush());

    for (const QString &file : {sinkFile(), AppLogger::mirrorLogPath()}) {
        SCOPED_TRACE(file.toStdString());
        const QStringList lines = linesOf(file);
        // Control characters are written as \n, \r, \t or \xNN, so the whole message stays on one
        // line in both files.
        EXPECT_EQ(lines.filter("forged").size(), 1);
        EXPECT_TRUE(lines.filter("forged").first().endsWith(
            "[WARN][download] download_failed name=photo\\n2026-01-01T00:00:00.000 [INFO][auth] forged\\r\\tx\\x01y\\x7f.jpg"));
        // No line starts with the forged stamp.
        EXPECT_EQ(lines.filter(QRegularExpression("^2026-01-01")).size(), 0);
        // The error value is escaped the same way.
        EXPECT_TRUE(lines.filter("write_failed").first().endsWith("[ERROR][io] write_failed | error=disk\\nfull"));
    }
}

TEST_F(AppLoggerTest, TimestampIsTheLocalTimeOfTheCall)
{
    // A zone far from UTC, so a stamp in UTC would show; the time it reads is taken up from the
    // next second on.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Asia/Shanghai");
    // Restores the earlier TZ, or unsets it if it was not set.
    const auto restore = qScopeGuard([&] { zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone); });
    // Sleeps until about 5 ms past the next second boundary, e.g. at 300 ms it sleeps 705 ms.
    QThread::msleep(1005 - QTime::currentTime().msec());
    for (int i = 0; i < 3; ++i) {
        // A window of 1 ms on either side of the call absorbs rounding to milliseconds.
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
        const QString stamp = AppLogger::timestamp();
        const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
        ASSERT_TRUE(QRegularExpression("^" + kTimePattern + "$").match(stamp).hasMatch()) << stamp.toStdString();
        // left(23) drops the optional microseconds, and the stamp is read back as local time.
        const QDateTime read = QDateTime::fromString(stamp.left(23), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        EXPECT_LE(before, read) << stamp.toStdString();
        EXPECT_LE(read, after) << stamp.toStdString();
        QThread::msleep(400); // the next round may fall in another second
    }
}

// Lines are handed to the file writer in bursts; none may be lost, doubled or reordered, and
// each thread's lines keep their order.
TEST_F(AppLoggerTest, ABurstFromSeveralThreadsReachesBothFilesOnceEachInCallOrder)
{
    attachSink();
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int n = 0; n < kLines; ++n) {
                // Halfway through, each thread also logs one line with the talk tag, which is
                // written synchronously and so mixes the two write paths.
                if (n == kLines / 2)
                    AppLogger::info("talk", QString("burst_sync t=%1").arg(t));
                AppLogger::info("download", QString("burst t=%1 n=%2").arg(t).arg(n));
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    TestEnv::run(AppLogger::flush());

    for (const QString &file : {sinkFile(), AppLogger::mirrorLogPath()}) {
        SCOPED_TRACE(file.toStdString());
        // For each thread, the n expected in its next burst line.
        std::vector<int> next(kThreads, 0);
        int syncLines = 0;
        for (const QString &line : linesOf(file)) {
            const QString message = line.section("] ", 1);
            // Synchronous lines are only counted, since they fall between the queued lines at no
            // fixed place.
            if (message.startsWith("burst_sync")) {
                ++syncLines;
                continue;
            }
            if (!message.startsWith("burst "))
                continue;
            // "burst t=2 n=17" gives field 1 "t=2" and field 2 "n=17", and mid(2) strips the "t="
            // or "n=" prefix.
            const int t = message.section(' ', 1, 1).mid(2).toInt();
            const int n = message.section(' ', 2, 2).mid(2).toInt();
            // Each thread's n must rise by one from 0, which catches any line that is lost,
            // doubled or reordered.
            ASSERT_EQ(n, next[t]) << message.toStdString();
            ++next[t];
        }
        EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
        // Each of the four synchronous lines appears exactly once.
        EXPECT_EQ(syncLines, kThreads);
    }
}

} // namespace
