/*
 * Checks `SharedHelper`, a typed preference store kept in memory and written to a JSON file. It
 * covers per-type defaults, refusal of values of the wrong type, one file write per event-loop
 * turn, owner-only permissions, and setting aside a store file that cannot be read or is hostile.
 * It also covers helpers for the customer keys. Survival across a reload is checked in-process
 * with `resetForTests` and by running a disabled test as a child process of this binary. Fuzzed
 * store files must either load or be set aside.
 */
#include "commons/storage/shared_helper.h"
#include "support/child_test_run.h"
#include "support/json_fuzz.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Carries the home folder to the child process; its presence is what marks a run as the child.
const char *const kRestartHomeVariable = "KESTROVA_PREFS_RESTART_HOME";

// One value of each type, with the metatype it must come back as.
struct Stored
{
    // Key under which the value is stored.
    const char *key;
    // Type name passed to `setValue` and `getValue`.
    const char *type;
    // Value whose metatype and content must come back unchanged.
    QVariant value;
};

// 9007199254740993 is 2^53+1, which a double cannot hold exactly, so it only comes back equal if
// stored as an integer. 13.0 must come back as a double even though its value is whole.
std::vector<Stored> valuesOfEveryType()
{
    return {
        {"restart_text", "string", QString("店铺 shop")},
        {"restart_int", "int", QVariant::fromValue<qint64>(5)},
        {"restart_big_int", "int", QVariant::fromValue<qint64>(9007199254740993LL)},
        {"restart_double", "double", 13.0},
        {"restart_fraction", "double", 0.85},
        {"restart_true", "bool", true},
        {"restart_false", "bool", false},
    };
}

void storeEveryType()
{
    for (const Stored &s : valuesOfEveryType())
        ASSERT_TRUE(SharedHelper::setValue(s.key, s.value, s.type)) << s.key;
}

void expectEveryTypeBack()
{
    for (const Stored &s : valuesOfEveryType()) {
        const SharedHelper::Read read = SharedHelper::getValue(s.key, s.type);
        EXPECT_TRUE(read.ok) << s.key;
        EXPECT_EQ(read.value.metaType(), s.value.metaType()) << s.key << " came back as " << read.value.typeName();
        EXPECT_EQ(read.value, s.value) << s.key;
    }
    // Keys never written read as `nohave`, -1 and false.
    EXPECT_EQ(SharedHelper::getString("restart_missing"), "nohave");
    EXPECT_EQ(SharedHelper::getInt("restart_missing"), -1);
    EXPECT_EQ(SharedHelper::getBool("restart_missing"), false);
}

TEST(SharedHelper, MissingKeysReadAsTheirTypesDefault)
{
    struct Case
    {
        const char *type;
        QVariant expected;
    };
    // A missing key read as `double` comes back as a `qint64` -1, while `getDouble` turns it into
    // -1.0. An unknown type name gives an invalid `QVariant`.
    const std::vector<Case> cases = {
        {"string", QString("nohave")},
        {"int", QVariant::fromValue<qint64>(-1)},
        {"double", QVariant::fromValue<qint64>(-1)},
        {"bool", false},
        {"text", QVariant()},
    };
    // Whether the store file existed is noted first, so the check after the reads shows that
    // reading alone creates no file.
    const bool storeExisted = QFileInfo::exists(SharedHelper::storePath());
    for (const Case &c : cases) {
        const SharedHelper::Read read = SharedHelper::getValue("never_written", c.type);
        EXPECT_TRUE(read.ok) << c.type;
        EXPECT_EQ(read.value.metaType(), c.expected.metaType()) << c.type;
        EXPECT_EQ(read.value, c.expected) << c.type;
    }
    EXPECT_EQ(SharedHelper::getDouble("never_written"), -1.0);
    EXPECT_EQ(QFileInfo::exists(SharedHelper::storePath()), storeExisted) << "a read must not create anything";
}

TEST(SharedHelper, ValueOfAnotherTypeIsRejectedAndStoresNothing)
{
    struct Case
    {
        QVariant value;
        const char *type;
    };
    // Each pair gives a value of the wrong type, including 1 for a bool, NaN for a double, and the
    // unsigned maximum, which no `qint64` can hold.
    const std::vector<Case> rejected = {
        {5, "string"},       {QString("5"), "int"}, {1.5, "int"},         {true, "int"},
        {5, "double"},       {QString("x"), "bool"}, {1, "bool"},         {QVariant(), "string"},
        {qQNaN(), "double"}, {QVariant::fromValue<quint64>(~0ULL), "int"},
    };
    for (const Case &c : rejected) {
        EXPECT_FALSE(SharedHelper::setValue("typed_key", c.value, c.type)) << c.type << " " << c.value.typeName();
        // After a refused write the key reads as its type's default, the same as a key never
        // written.
        EXPECT_EQ(SharedHelper::getValue("typed_key", c.type).value, SharedHelper::getValue("never_written", c.type).value);
    }
    // An unknown type name is accepted and ignored.
    EXPECT_TRUE(SharedHelper::setValue("typed_key", 5, "number"));
    EXPECT_EQ(SharedHelper::getInt("typed_key"), -1);
    // Other integer widths are stored as integers.
    EXPECT_TRUE(SharedHelper::setValue("typed_short", QVariant::fromValue<int>(7), "int"));
    EXPECT_EQ(SharedHelper::getValue("typed_short", "int").value, QVariant::fromValue<qint64>(7));
}

TEST(SharedHelper, ReadingWithAnotherTypeFailsAndTheWrapperLogsIt)
{
    // The key holds an int, so every read under another type fails.
    SharedHelper::setInt("mismatch_key", 5);
    const SharedHelper::Read asText = SharedHelper::getValue("mismatch_key", "string");
    EXPECT_FALSE(asText.ok);
    // A failed read still gives the type's default along with a non-empty error.
    EXPECT_EQ(asText.value, QString("nohave"));
    EXPECT_FALSE(asText.error.isEmpty());
    EXPECT_FALSE(SharedHelper::getValue("mismatch_key", "double").ok);

    EXPECT_EQ(SharedHelper::getString("mismatch_key"), "nohave");
    // The `getString` wrapper turns the failure into exactly one warning line.
    EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][storage] pref_read_failed key=mismatch_key type=string").size(), 1);
    // A later write with another type replaces the type.
    SharedHelper::setString("mismatch_key", "now text");
    EXPECT_EQ(SharedHelper::getString("mismatch_key"), "now text");
    EXPECT_FALSE(SharedHelper::getValue("mismatch_key", "int").ok);
}

TEST(SharedHelper, EveryTypeSurvivesAReloadFromDisk)
{
    storeEveryType();
    // Removing, setting and removing again must leave the key absent after a reload.
    SharedHelper::removeValue("restart_removed");
    SharedHelper::setString("restart_removed", "gone soon");
    SharedHelper::removeValue("restart_removed");
    // Drops the in-memory store, so the next reads load from the file.
    SharedHelper::resetForTests();
    expectEveryTypeBack();
    EXPECT_EQ(SharedHelper::getString("restart_removed"), "nohave");
}

// Run by EveryTypeSurvivesAProcessRestart in a second process of this test binary: it stores and
// ends at once, so its values reach the file only through the write at exit.
TEST(SharedHelperRestart, DISABLED_ChildStoresTheValuesAndExits)
{
    const QByteArray home = qgetenv(kRestartHomeVariable);
    // Run directly, this test has no home to use and is skipped.
    if (home.isEmpty())
        GTEST_SKIP() << "only run as the restarted process";
    TestEnv::pointHomeAt(QString::fromUtf8(home));
    // The store is reset so it uses the new home. It then writes its values and ends without a
    // flush, leaving the write at exit to put them on disk.
    SharedHelper::resetForTests();
    storeEveryType();
}

TEST(SharedHelper, EveryTypeSurvivesAProcessRestart)
{
    QProcessEnvironment restart;
    restart.insert(kRestartHomeVariable, TestEnv::homePath());
    // Runs the child in a separate process with the shared home, then reloads here and expects
    // every value back.
    const ChildTestRun::Outcome child = ChildTestRun::run(QStringLiteral("SharedHelperRestart.*"), restart);
    EXPECT_TRUE(child.passed()) << child.output.toStdString();

    SharedHelper::resetForTests();
    expectEveryTypeBack();
}

TEST(SharedHelper, ChangesOfOneEventLoopTurnCostOneFileWrite)
{
    // Four changes in one turn, one of them a removal, must produce no write until the turn ends,
    // while reads are answered from memory.
    const int before = SharedHelper::fileWriteCount();
    SharedHelper::setString("batch_a", "1");
    SharedHelper::setInt("batch_b", 2);
    SharedHelper::removeValue("batch_a");
    SharedHelper::setBool("batch_c", true);
    EXPECT_EQ(SharedHelper::fileWriteCount(), before) << "nothing is written inside the turn";
    EXPECT_EQ(SharedHelper::getInt("batch_b"), 2) << "the in-memory store answers at once";

    ASSERT_TRUE(TestEnv::waitUntil([&] { return SharedHelper::fileWriteCount() > before; }));
    // Lets any further pending work run so an extra write would show up in the count, which must
    // be exactly one.
    QCoreApplication::processEvents();
    EXPECT_EQ(SharedHelper::fileWriteCount(), before + 1);
    const QByteArray file = TestEnv::readFile(SharedHelper::storePath());
    EXPECT_TRUE(file.contains("\"batch_b\": 2"));
    EXPECT_TRUE(file.contains("\"batch_c\": true"));
    // A key set and removed within the same turn never reaches the file.
    EXPECT_FALSE(file.contains("batch_a"));

    // flush() writes at once, and only when something changed.
    SharedHelper::setString("batch_d", "4");
    EXPECT_TRUE(SharedHelper::flush());
    EXPECT_EQ(SharedHelper::fileWriteCount(), before + 2);
    // A second `flush` with nothing changed returns true but does not write.
    EXPECT_TRUE(SharedHelper::flush());
    QCoreApplication::processEvents();
    EXPECT_EQ(SharedHelper::fileWriteCount(), before + 2);

    // Storing what is already there is no change; another type under the same key is one.
    SharedHelper::setString("batch_d", "4");
    QCoreApplication::processEvents();
    EXPECT_EQ(SharedHelper::fileWriteCount(), before + 2);
    SharedHelper::setInt("batch_d", 4);
    EXPECT_TRUE(SharedHelper::flush());
    EXPECT_EQ(SharedHelper::fileWriteCount(), before + 3);
    EXPECT_EQ(SharedHelper::getInt("batch_d"), 4);
    // 4 and 4.0 are equal values of different types: the key must read back as a double.
    SharedHelper::setDouble("batch_d", 4.0);
    EXPECT_TRUE(SharedHelper::flush());
    EXPECT_EQ(SharedHelper::fileWriteCount(), before + 4);
    EXPECT_EQ(SharedHelper::getDouble("batch_d"), 4.0);
}

TEST(SharedHelper, StoreFileAndItsFolderAreOwnerOnly)
{
    // The store holds the session token.
    const QString folder = QFileInfo(SharedHelper::storePath()).absolutePath();
    QDir().mkpath(folder);
    // The folder is first made readable and traversable by others (0705), so the test checks that
    // the store tightens an existing folder to 0700 and the file to 0600.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadOther | QFileDevice::ExeOther);
    SharedHelper::setString("session_token", "tok-123456");
    ASSERT_TRUE(SharedHelper::flush());
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(SharedHelper::storePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SharedHelper, UnreadableStoreFileIsSetAsideNotOverwritten)
{
    // An unparsable store file means the values start from their defaults. The file is moved to a
    // `preferences.json.broken-*` name, keeping its content, and one warning is logged.
    TestEnv::writeFile(SharedHelper::storePath(), "{broken");
    SharedHelper::resetForTests();
    EXPECT_EQ(SharedHelper::getString("keynumber"), "nohave");
    SharedHelper::setString("keynumber", "77");

    const QStringList aside = QDir(QFileInfo(SharedHelper::storePath()).absolutePath())
                                  .entryList({"preferences.json.broken-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(TestEnv::readFile(QFileInfo(SharedHelper::storePath()).absolutePath() + "/" + aside.first()), "{broken");
    EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][storage] prefs_file_unreadable path=").size(), 1);
    // After a reload the value written since the set-aside is read back from the new file.
    SharedHelper::resetForTests();
    EXPECT_EQ(SharedHelper::getString("keynumber"), "77");
}

TEST(SharedHelper, StoreThatCannotBeOpenedIsSetAsideNotOverwritten)
{
    // Something at the store's path that cannot be opened for reading (here a folder holding a
    // file) is kept aside, not replaced by the next write.
    const QString path = SharedHelper::storePath();
    // Whatever file earlier tests left is removed, so a folder can take the store's path.
    QFile::remove(path); // whatever an earlier test stored
    TestEnv::writeFile(path + "/kept.txt", "keep me");
    SharedHelper::resetForTests();
    EXPECT_EQ(SharedHelper::getString("keynumber"), "nohave");
    SharedHelper::setString("keynumber", "78");

    // The folder at the store's path is moved aside whole, its contents kept, and the next write
    // creates a new store file.
    const QStringList aside = QDir(QFileInfo(path).absolutePath()).entryList({"preferences.json.broken-*"}, QDir::Dirs);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(TestEnv::readFile(QFileInfo(path).absolutePath() + "/" + aside.first() + "/kept.txt"), "keep me");
    SharedHelper::resetForTests();
    EXPECT_EQ(SharedHelper::getString("keynumber"), "78");
}

TEST(SharedHelper, CustomerKeys)
{
    // A name of only spaces is stored as `nohave`, and the `OrEmpty` reader turns `nohave` into an
    // empty string.
    SharedHelper::setNowCustomerName("  ");
    EXPECT_EQ(SharedHelper::getString("nowcustomername"), "nohave");
    EXPECT_EQ(SharedHelper::netListCustomerNameOrEmpty(), "");

    // Values are stored with surrounding spaces trimmed.
    SharedHelper::setNowCustomerName(" 王女士 ");
    SharedHelper::setNowCustomerPhone(" 13800000000 ");
    EXPECT_EQ(SharedHelper::getString("nowcustomername"), "王女士");
    EXPECT_EQ(SharedHelper::netListCustomerNameOrEmpty(), "王女士");
    EXPECT_EQ(SharedHelper::netListCustomerPhoneOrEmpty(), "13800000000");

    // Nobody enrolled: the viewed customer becomes none.
    SharedHelper::syncNowCustomerPhoneFromEnrolled();
    EXPECT_EQ(SharedHelper::getString("nowcustomephone"), "nohave");
    EXPECT_EQ(SharedHelper::getString("nowcustomername"), "nohave");
    EXPECT_EQ(SharedHelper::netListCustomerPhoneOrEmpty(), "");

    SharedHelper::setString("customerphone", " 13900000000 ");
    SharedHelper::setString("customername", " 李先生 ");
    // With an enrolled phone and name, syncing copies both, trimmed, into the current customer
    // keys.
    SharedHelper::syncNowCustomerPhoneFromEnrolled();
    EXPECT_EQ(SharedHelper::getString("nowcustomephone"), "13900000000");
    EXPECT_EQ(SharedHelper::getString("nowcustomername"), "李先生");

    SharedHelper::setString("customerphone", "nohave");
    // Setting the enrolled phone back to `nohave` clears the current phone again.
    SharedHelper::syncNowCustomerPhoneFromEnrolled();
    EXPECT_EQ(SharedHelper::getString("nowcustomephone"), "nohave");
}

} // namespace

namespace {

// Lists the store files set aside, matched by their `preferences.json.broken-*` name.
QStringList storeFilesSetAside()
{
    return QDir(QFileInfo(SharedHelper::storePath()).absolutePath()).entryList({"preferences.json.broken-*"}, QDir::Files);
}

// Removes those set-aside files so each case can expect exactly one.
void removeStoreFilesSetAside()
{
    for (const QString &name : storeFilesSetAside())
        QFile::remove(QFileInfo(SharedHelper::storePath()).absolutePath() + "/" + name);
}

} // namespace

// A store file no run of the program writes (a field nested 100,000 levels deep, a file of
// megabytes) is set aside unparsed, as a broken one is, and the values start from their defaults.
TEST(SharedHelper, HostileStoreFileIsSetAsideAtStart)
{
    struct Case
    {
        const char *what;
        QByteArray content;
    };
    // Each hostile file is set aside as a broken one would be. The values start from their
    // defaults, one warning is logged, and a value written afterwards survives a reload.
    const Case cases[] = {
        {"deep field", "{\"keynumber\":\"5\",\"animation_effect_enabled\":" + JsonFuzz::nested(100000) + "}"},
        {"two megabytes", "{\"keynumber\":\"5\",\"pad\":\"" + QByteArray(2 * 1024 * 1024, 'x') + "\"}"},
    };
    for (const Case &c : cases) {
        removeStoreFilesSetAside();
        LogCapture::clearMirror();
        TestEnv::writeFile(SharedHelper::storePath(), c.content);
        SharedHelper::resetForTests();
        EXPECT_EQ(SharedHelper::getString("keynumber"), "nohave") << c.what;
        EXPECT_EQ(SharedHelper::getString("animation_effect_enabled"), "nohave") << c.what;
        EXPECT_EQ(storeFilesSetAside().size(), 1) << c.what;
        EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][storage] prefs_file_unreadable path=").size(), 1) << c.what;
        SharedHelper::setString("keynumber", "79");
        SharedHelper::resetForTests();
        EXPECT_EQ(SharedHelper::getString("keynumber"), "79") << c.what;
    }
    // Leaves no set-aside files and no store file, so later tests start from an empty store.
    removeStoreFilesSetAside();
    QFile::remove(SharedHelper::storePath());
    SharedHelper::resetForTests();
}

TEST(SharedHelperFuzz, MutatedStoreFilesLoadOrAreSetAside)
{
    const QList<QByteArray> seeds = {
        R"({"keynumber":"10086","username":"sales","imagetype":3,"home_nav_font_size_scale":1.1,"remember":"yes",)"
        R"("animation_effect_enabled":"on","artwork_layout_7":"{\"mode\":1}","isLogin":true})",
    };
    // Each of 1500 mutations is written as the store and reloaded. It is then read under every
    // type for a mix of present, mistyped and missing keys, and none of these reads may crash.
    for (const QByteArray &content : JsonFuzz::mutations(seeds, 1500)) {
        TestEnv::writeFile(SharedHelper::storePath(), content);
        SharedHelper::resetForTests();
        for (const char *type : {"string", "int", "double", "bool"}) {
            for (const char *key : {"keynumber", "imagetype", "home_nav_font_size_scale", "isLogin", "missing"})
                SharedHelper::getValue(key, type);
        }
        // A mutation is either loaded in place or set aside: the store file is gone exactly when
        // one set-aside file exists.
        const bool setAside = !QFileInfo::exists(SharedHelper::storePath());
        ASSERT_EQ(setAside, storeFilesSetAside().size() == 1) << content.left(200).toStdString();
        // Set-aside files are cleared each round so the count stays at zero or one.
        removeStoreFilesSetAside();
    }
    // Leaves no store file behind and resets the in-memory store.
    QFile::remove(SharedHelper::storePath());
    SharedHelper::resetForTests();
}
