// The real entry point on a fresh HOME, offscreen: the diagnostics session lines, then the health
// snapshot once the first frame has been drawn and 1.8 s have passed, or its cooldown line.
#include "commons/storage/app_logger.h"
#include "commons/ui/image_cache.h"
#include "commons/ui/navigator.h"
#include "commons/storage/shared_helper.h"
#include "main/app_main.h"
#include "provider/app_global.h"
#include "provider/common_datas.h"
#include "features/signin/login.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QWidget>
#include <map>
#include <gtest/gtest.h>

namespace {

// Data folder the app uses on a fresh HOME, where the prefs line reports keynumber=nohave; every
// expected path below is built from it, so a change in the folder layout has to be made here.
QString shopDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/velmora/nohave";
}

// Reads the whole log from disk on each call, so the waitUntil predicates below keep re-reading it
// until the wanted line has been written.
QString diagnosticsLog() { return QString::fromUtf8(TestEnv::readFile(shopDir() + "/diagnostics.log")); }

// SkipEmptyParts drops the empty piece after the final newline, so indices count only real log
// lines.
QStringList logLines() { return diagnosticsLog().split('\n', Qt::SkipEmptyParts); }

QDateTime lineTime(const QString &line)
{
    // The stamp is the first space-separated field; "yyyy-MM-ddTHH:mm:ss.zzz" is 23 characters, so
    // left(23) cuts anything after the milliseconds before parsing. A stamp that doesn't fit gives
    // an invalid QDateTime.
    return QDateTime::fromString(line.section(' ', 0, 0).left(23), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

qsizetype indexOf(const QStringList &lines, const QString &fragment)
{
    // Returns the first matching line. The -1 for no match is what the ASSERT_GE/ASSERT_LT chain
    // relies on: a missing later line gives -1, which is never greater than an earlier index that
    // was found.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines.at(i).contains(fragment))
            return i;
    return -1;
}

// The expected list is built by walking these names in order, so this order must match the order
// in which the snapshot checks its files.
const QStringList kHealthFiles = {"shopInfo.dat", "-5_1images.dat", "-5images.dat", "-6images.dat",
                                  "-6imagesDetails.dat", "-4images.dat", "-3images.dat", "-collect.dat",
                                  "errorimgs.txt"};

} // namespace

TEST(AppMainDiagnostics, FirstStartLogsTheSessionAndThenOneHealthSnapshot)
{
    // A few data files in the states the snapshot tells apart; the others are missing.
    TestEnv::writeFile(shopDir() + "/shopInfo.dat", "");
    // Sizes are chosen to be checked below: this text is 12 bytes and valid JSON, the collect file
    // is 4 bytes of whitespace only, and the failure file is 8 bytes of broken JSON.
    TestEnv::writeFile(shopDir() + "/-5images.dat", R"([{"id":"1"}])");
    TestEnv::writeFile(shopDir() + "/-collect.dat", "  \n ");
    TestEnv::writeFile(shopDir() + "/errorimgs.txt", "[\"broken");
    // Taken before appMain, so the session id's epoch part and the stored success time must both
    // be no earlier than this.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();

    QWidget window;
    appMain(&window);
    // 15 s covers start-up plus the delay before the snapshot; on a timeout the whole log is
    // printed.
    ASSERT_TRUE(TestEnv::waitUntil([] { return diagnosticsLog().contains("snapshot_complete"); }, 15000))
        << diagnosticsLog().toStdString();

    const QStringList lines = logLines();
    const qsizetype start = indexOf(lines, "[INFO][diag] session_start id=");
    const qsizetype ready = indexOf(lines, "[INFO][diag] session_ready id=");
    const qsizetype prefs = indexOf(lines, "[INFO][health] prefs ");
    const qsizetype complete = indexOf(lines, "[INFO][health] snapshot_complete elapsed_ms=");
    ASSERT_GE(start, 0);
    ASSERT_LT(start, ready);
    ASSERT_LT(ready, prefs);
    ASSERT_LT(prefs, complete);

    // Session id "<epoch ms>-<pid>", machine "<platform> <version> cpu=<n> host=<name>".
    const QRegularExpression startLine(QStringLiteral(R"(session_start id=(\d+)-(\d+) machine=(\S+) .* cpu=\d+ host=\S*$)"));
    const auto match = startLine.match(lines.at(start));
    ASSERT_TRUE(match.hasMatch()) << lines.at(start).toStdString();
    EXPECT_GE(match.captured(1).toLongLong(), before);
    EXPECT_EQ(match.captured(2).toLongLong(), QCoreApplication::applicationPid());
    EXPECT_EQ(match.captured(3), QSysInfo::kernelType());
    // The log_file and mirror_log lines are expected at fixed offsets right after session_start.
    EXPECT_TRUE(lines.at(start + 1).contains("[INFO][diag] log_file path=" + shopDir() + "/diagnostics.log"));
    EXPECT_TRUE(lines.at(start + 2).contains("[INFO][diag] mirror_log path="));
    const QString sessionId = match.captured(1) + "-" + match.captured(2);
    // session_ready must repeat the same id and end with the data folder.
    EXPECT_TRUE(lines.at(ready).endsWith("session_ready id=" + sessionId + " path=" + shopDir()));

    // The bound sits 50 ms below the 1.8 s delay between the two stamps.
    EXPECT_GE(lineTime(lines.at(ready)).msecsTo(lineTime(lines.at(prefs))), 1750); // line stamps are truncated to the millisecond
    // On a fresh HOME each pref reports nohave and the index video URL is empty.
    EXPECT_TRUE(lines.at(prefs).endsWith("prefs keynumber=nohave isLogin=nohave pathDir=nohave indexVideoUrl="))
        << lines.at(prefs).toStdString();

    // The nine files in their fixed order, each with the lines its state gives.
    const std::map<QString, QStringList> present = {
        {"shopInfo.dat", {"[INFO][health] file_present path=%1 size=0 modified="}},
        {"-5images.dat", {"[INFO][health] file_present path=%1 size=12 modified=", "[INFO][health] json_ok path=%1 type=list"}},
        {"-collect.dat", {"[INFO][health] file_present path=%1 size=4 modified=", "[WARN][health] file_empty path=%1"}},
        {"errorimgs.txt", {"[INFO][health] file_present path=%1 size=8 modified=", "[WARN][health] json_invalid path=%1 error="}},
    };
    // A missing file gives one file_missing line; a present one gives its listed lines with %1
    // filled in by its full path.
    QStringList expected;
    for (const QString &name : kHealthFiles) {
        const QString path = shopDir() + "/" + name;
        const auto it = present.find(name);
        if (it == present.end()) {
            expected << QStringLiteral("[WARN][health] file_missing path=%1").arg(path);
            continue;
        }
        for (const QString &line : it->second)
            expected << line.arg(path);
    }
    // Only the lines strictly between prefs and snapshot_complete.
    const QStringList fileLines = lines.mid(prefs + 1, complete - prefs - 1);
    // The size is checked first so the index loop below cannot run past either list.
    ASSERT_EQ(fileLines.size(), expected.size()) << fileLines.join('\n').toStdString();
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(fileLines.at(i).section(' ', 1).startsWith(expected.at(i))) << fileLines.at(i).toStdString();
    // The snapshot stores its success time in prefs; the cooldown test reads the same key.
    EXPECT_GE(SharedHelper::getInt("health_snapshot_last_ms"), before);
}

TEST(AppMainDiagnostics, SecondStartWithinTenMinutesLogsTheCooldownInstead)
{
    // Held in a unique_ptr so the first window can be destroyed before the second start.
    auto first = std::make_unique<QWidget>();
    appMain(first.get());
    ASSERT_TRUE(TestEnv::waitUntil([] { return diagnosticsLog().contains("snapshot_complete"); }, 15000));
    // The skipped second snapshot must leave this value unchanged.
    const qint64 last = SharedHelper::getInt("health_snapshot_last_ms");
    first.reset();

    QWidget second;
    appMain(&second);
    ASSERT_TRUE(TestEnv::waitUntil([] { return diagnosticsLog().contains("snapshot_skipped"); }, 15000))
        << diagnosticsLog().toStdString();

    QStringList lines = logLines();
    // Keeps only what follows the first snapshot_complete, so the searches below see only the
    // second session.
    lines = lines.mid(indexOf(lines, "snapshot_complete") + 1);
    ASSERT_GE(indexOf(lines, "[INFO][diag] session_ready id="), 0); // the second session
    const qsizetype skipped = indexOf(lines, "snapshot_skipped");
    const QRegularExpression cooldown(QStringLiteral(
        R"(\[INFO\]\[health\] snapshot_skipped reason=cooldown since_last_success_ms=(\d+) min_gap_ms=600000 cooldown_remaining_ms=(\d+)$)"));
    const auto match = cooldown.match(lines.at(skipped));
    ASSERT_TRUE(match.hasMatch()) << lines.at(skipped).toStdString();
    const qint64 since = match.captured(1).toLongLong();
    // Together these checks require since + remaining to equal the ten-minute gap, e.g. since 2500
    // ms gives remaining 597500 ms.
    EXPECT_GT(since, 0);
    EXPECT_LT(since, 600000);
    EXPECT_EQ(since + match.captured(2).toLongLong(), 600000);
    // No second snapshot: no prefs or file lines after the first one ended.
    EXPECT_EQ(indexOf(lines, "[health] prefs"), -1);
    EXPECT_EQ(indexOf(lines, "[health] file_"), -1);
    // A skip does not count as a success, so the stored time stays at the first snapshot's value.
    EXPECT_EQ(SharedHelper::getInt("health_snapshot_last_ms"), last);
}

TEST(AppMainFrame, StartUpShowsTheWindowWithLoginAsTheFirstScreen)
{
    QWidget window;
    appMain(&window);
    // The global navigator exists only once start-up has built the frame; every check below
    // depends on it.
    ASSERT_TRUE(TestEnv::waitUntil([] { return Navigator::global() != nullptr; }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "星屿");
    EXPECT_EQ(AppGlobal::navigatorKey(), Navigator::global());
    EXPECT_EQ(Navigator::global()->window(), &window);
    // A fresh start opens on the login route with no message shown.
    EXPECT_EQ(Navigator::global()->currentRouteName(), "login");
    auto *login = qobject_cast<Login *>(Navigator::global()->currentWidget());
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(login->message().isEmpty());
    // 335544320 bytes is 320 × 1024 × 1024; start-up also sets the cache's maximum size to 220.
    EXPECT_EQ(ImageCache::instance().maximumSizeBytes(), 335544320);
    EXPECT_EQ(ImageCache::instance().maximumSize(), 220);
}

TEST(AppMainFrame, EscapeOnTheRunningApplicationLeavesFullScreen)
{
    QWidget window;
    appMain(&window);
    ASSERT_TRUE(TestEnv::waitUntil([] { return Navigator::global() != nullptr; }));
    auto *login = qobject_cast<Login *>(Navigator::global()->currentWidget());
    ASSERT_NE(login, nullptr);
    // The form must be shown before its children are searched for.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return login->formShown(); }));

    auto *toggle = login->findChild<QPushButton *>(QStringLiteral("fullScreenButton"));
    ASSERT_NE(toggle, nullptr);
    QTest::mouseClick(toggle, Qt::LeftButton);
    // Both the app-wide flag and the window's own state have to switch.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return commonDatas::instance().isFull() && window.isFullScreen(); }));

    auto *input = login->findChild<QLineEdit *>(QStringLiteral("keynumberInput"));
    ASSERT_NE(input, nullptr);
    // Escape is sent to a focused text field, so the key has to reach the handler from inside the
    // form, not only from the window.
    input->setFocus();
    QTest::keyClick(input, Qt::Key_Escape);
    EXPECT_TRUE(TestEnv::waitUntil([&] { return !commonDatas::instance().isFull() && !window.isFullScreen(); }));
}
