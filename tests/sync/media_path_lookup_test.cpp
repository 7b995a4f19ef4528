/*
 * Builds one shop folder holding plain files, a subfolder, a plain file where a folder is
 * expected, symlinks that lead in and out of the media root, and a dangling link. It then checks
 * one MediaPathLookup against MediaNaming::mediaPath and mediaExists for every (folder, name)
 * pair. The cases are asked twice over the same lookup, so answers that come from its folder cache
 * are compared as well. Refused names, including one with an embedded NUL character, must give no
 * result from either side.
 */
#include "support/test_env.h"
#include "sync/media_naming.h"
#include "sync/media_path_lookup.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

// The pass-wide lookup must answer exactly as the per-file rule does, symlinks included.
TEST(MediaPathLookup, AgreesWithMediaPathAndMediaExists)
{
    const QString shop = TestEnv::makeDir("lookup-shop");
    const QString outside = TestEnv::makeDir("lookup-outside");
    const QString root = MediaNaming::mediaRoot(shop);
    TestEnv::writeFile(root + "/501/1000_a.jpg", "a");
    TestEnv::writeFile(root + "/501/sub/x.jpg", "x");
    TestEnv::writeFile(root + "/-5_1/b.jpg", "b");
    TestEnv::writeFile(root + "/plainfile", "f");
    TestEnv::writeFile(outside + "/secret.jpg", "s");
    QDir().mkpath(root + "/other");
    // A media-root link to a folder outside the shop: mediaPath refuses it, so the lookup must
    // give no result for any name in it.
    QFile::link(outside, root + "/escape");                          // a folder leading out
    QFile::link(root + "/other", root + "/inner");                   // a folder leading inside
    QFile::link(outside + "/secret.jpg", root + "/501/out.jpg");     // a file leading out
    QFile::link(root + "/-5_1/b.jpg", root + "/501/in.jpg");         // a file leading inside
    QFile::link(root + "/501/gone.jpg", root + "/501/dangling.jpg"); // a dangling link
    TestEnv::writeFile(root + "/other/c.jpg", "c");

    const std::pair<const char *, const char *> cases[] = {
        {"501", "1000_a.jpg"}, {"501", "missing.jpg"}, {"501", "sub"},      {"501", "out.jpg"},
        {"501", "in.jpg"},     {"501", "dangling.jpg"}, {"501", ".."},      {"501", "."},
        {"501", ""},           {"501", "a/b"},          {"501", "a\\b"},    {"-5_1", "b.jpg"},
        {"..", "x"},           {"", "x"},               {"a/b", "x"},       {"escape", "secret.jpg"},
        {"escape", "none"},    {"inner", "c.jpg"},      {"inner", "d.jpg"}, {"plainfile", "x"},
        {"nofolder", "x.jpg"},
    };
    MediaPathLookup lookup(shop);
    for (int round = 0; round < 2; ++round) { // the second round answers from the folder cache
        for (const auto &[folder, name] : cases) {
            SCOPED_TRACE(std::string(folder) + " / " + name);
            const auto expected = MediaNaming::mediaPath(shop, folder, name);
            const auto found = lookup.find(folder, name);
            // Both sides must agree on refusal before paths are compared; ASSERT ends the test at
            // the first disagreement.
            ASSERT_EQ(found.has_value(), expected.has_value());
            if (!found)
                continue;
            EXPECT_EQ(found->path, *expected);
            // exists is compared only where a path was given, since a refused name has no file to
            // test.
            EXPECT_EQ(found->exists, MediaNaming::mediaExists(shop, folder, name));
        }
    }
    EXPECT_FALSE(lookup.find("501", QString("n") + QChar(0) + "ul"));
    EXPECT_FALSE(MediaNaming::mediaPath(shop, "501", QString("n") + QChar(0) + "ul"));
    EXPECT_TRUE(lookup.find("501", "1000_a.jpg")->exists);
    EXPECT_FALSE(lookup.find("escape", "secret.jpg"));
}
