/*
 * Checks the path guards used for names that come from data. `isSafeName` judges one path
 * component, `checkName` refuses with a log line, `join` builds a child path under a folder, and
 * `isInside` decides containment after resolving `..` and symlinks. The tests build real folders
 * and links so resolution happens on the file system.
 */
#include "commons/storage/safe_path.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(SafePath, NameIsOneHarmlessComponent)
{
    // Leading dots are allowed unless the name is exactly `.` or `..`. Empty names, either slash,
    // NUL, and the control characters 0x1b, 0x7f and 0x85, as well as `\n`, `\r` and `\t`, are all
    // refused.
    const struct
    {
        QString name;
        bool safe;
    } cases[] = {
        {"2250_photo.jpg", true},
        {"作品 1.png", true},
        {"..hidden", true},
        {".srgb", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b.jpg", false},
        {"../b.jpg", false},
        {"a\\b.jpg", false},
        {QString("a") + QChar(0) + "b", false},
        {"/etc", false},
        {"a\nb", false},
        {"work\r", false},
        {"\tid", false},
        {QString("x") + QChar(0x1b) + "[31m", false},
        {QString("x") + QChar(0x7f), false},
        {QString("x") + QChar(0x85), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SafePath::isSafeName(c.name), c.safe) << c.name.toStdString();
}

// However often a pass over the catalogue meets a refused name, it is logged once, and on one
// line: the control characters it holds are written out.
TEST(SafePath, RefusedNameIsLoggedOncePrintably)
{
    // Three passes over the same two refused names must give two log lines, not six: each refused
    // name is logged once.
    LogCapture::clearMirror();
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_FALSE(SafePath::checkName("7\nforged", "media_dir"));
        EXPECT_FALSE(SafePath::checkName("../up", "media_dir"));
        EXPECT_TRUE(SafePath::checkName("7", "media_dir"));
    }
    const QStringList lines = LogCapture::mirrorLinesWith("unsafe_name_refused");
    ASSERT_EQ(lines.size(), 2);
    // The newline in the name is written as the two characters backslash and `n`, so the whole
    // refusal stays on one line.
    EXPECT_TRUE(lines[0].endsWith("[WARN][storage] unsafe_name_refused what=media_dir name=7\\nforged")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("[WARN][storage] unsafe_name_refused what=media_dir name=../up")) << lines[1].toStdString();
    EXPECT_TRUE(LogCapture::mirrorLinesWith("forged").size() == 1) << "the newline must not start a line of its own";
}

TEST(SafePath, JoinKeepsTheNameBelowItsFolder)
{
    const QString dir = TestEnv::makeDir("join");
    EXPECT_EQ(SafePath::join(dir, "a.jpg"), dir + "/a.jpg");
    // A trailing slash on the folder is not doubled in the result.
    EXPECT_EQ(SafePath::join(dir + "/", "a.jpg"), dir + "/a.jpg");
    EXPECT_FALSE(SafePath::join(dir, "..").has_value());
    EXPECT_FALSE(SafePath::join(dir, "../a.jpg").has_value());
    // An empty folder gives no path at all.
    EXPECT_FALSE(SafePath::join("", "a.jpg").has_value());

    // A name that already exists as a symlink pointing out of the folder is refused.
    const QString outside = TestEnv::makeDir("join-outside");
    TestEnv::writeFile(outside + "/secret.txt", "x");
    // The name itself is harmless, but the entry already there is a link leading out, so `join`
    // refuses it.
    ASSERT_TRUE(QFile::link(outside + "/secret.txt", dir + "/trap.jpg"));
    EXPECT_FALSE(SafePath::join(dir, "trap.jpg").has_value());
}

TEST(SafePath, InsideResolvesDotDotAndSymlinkedParents)
{
    const QString root = TestEnv::makeDir("shop");
    const QString outside = TestEnv::makeDir("elsewhere");
    QDir().mkpath(root + "/imagedatas/-1_3");
    // The tree has three links: `escape` leads outside, `inner` points back inside, and `dangling`
    // points at nothing.
    ASSERT_TRUE(QFile::link(outside, root + "/imagedatas/escape"));
    ASSERT_TRUE(QFile::link(root + "/imagedatas/-1_3", root + "/imagedatas/inner"));
    ASSERT_TRUE(QFile::link(root + "/nowhere", root + "/imagedatas/dangling"));

    // `..` is resolved after any link before it, so `inner/../..` climbs from the link's target.
    // Folders that do not exist yet are accepted. A dangling link, a sibling whose name only
    // starts with the root's name, and the root itself are all outside.
    const struct
    {
        QString path;
        bool inside;
    } cases[] = {
        {root + "/imagedatas/-1_3/a.jpg", true},
        {root + "/imagedatas/new/deeper/a.jpg", true},          // missing folders are fine
        {root + "/imagedatas/-1_3/../-2_4/a.jpg", true},
        {root + "/imagedatas/inner/a.jpg", true},               // symlink that stays inside
        {root + "/imagedatas/inner/../../a.jpg", true},         // ".." after a link: its target's parent
        {root + "/imagedatas/escape/a.jpg", false},             // symlinked parent leads out
        {root + "/imagedatas/escape/../a.jpg", false},          // ".." after the link is outside
        {root + "/imagedatas/dangling/a.jpg", false},
        {root + "/../elsewhere/a.jpg", false},
        {root + "/imagedatas/missing/../../../a.jpg", false},
        {root + "-other/a.jpg", false},                         // a sibling sharing the prefix
        {root, false},
        {root + "/", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SafePath::isInside(root, c.path), c.inside) << c.path.toStdString();

    // A root given through a symlink is resolved too.
    const QString rootLink = TestEnv::makeDir("links") + "/shop-link";
    ASSERT_TRUE(QFile::link(root, rootLink));
    // Containment holds both when the root is given through a link and when the path is.
    EXPECT_TRUE(SafePath::isInside(rootLink, root + "/imagedatas/a.jpg"));
    EXPECT_TRUE(SafePath::isInside(root, rootLink + "/imagedatas/a.jpg"));
}
