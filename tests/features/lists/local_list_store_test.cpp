/*
 * Tests LocalListStore against real files in a directory named after each test. Most tests lay out
 * the lists file and its ".bak" backup, run one store operation to completion through
 * TestEnv::run, and then compare the exact bytes of both files. A table covers create, add,
 * remove, delete, share id, show and load, including damaged, empty and missing files. Separate
 * tests cover ids compared as text, new ids that collide with existing ones, the addCollect event,
 * changes started together, recovery from damaged files, a save that fails, and a child process
 * killed in the middle of a save.
 */
#include "commons/event_bus.h"
#include "features/lists/local_list_store.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

using Status = LocalListResult::Status;

namespace {

// Marks a process as the child that is killed and names the directory it writes to; when it is
// unset or empty the child test skips.
const char *const kChildDirVariable = "KESTROVA_LISTS_CHILD_DIR";

class LocalListStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Named after the running test, so no two tests share a lists file or its backup.
        dir = TestEnv::makeDir(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // The file the store reads and writes; its backup is this path plus ".bak" and the
        // writer's temporary file is this path plus ".tmp".
        file = dir + "/-collect.dat";
    }
    // Lays out the file and its backup; an absent part is removed.
    void layOut(const std::optional<QByteArray> &current, const std::optional<QByteArray> &bak)
    {
        // Both paths are removed first, so nullopt leaves no file while an empty QByteArray leaves
        // an empty file; several cases depend on that difference.
        for (const auto &[path, content] : {std::pair{file, current}, std::pair{file + ".bak", bak}}) {
            QFile::remove(path);
            if (content)
                TestEnv::writeFile(path, *content);
        }
    }
    std::optional<QByteArray> bytesOf(const QString &path) const
    {
        // nullopt for a missing file keeps "no file" apart from "empty file" in the byte
        // comparisons.
        if (!QFileInfo::exists(path))
            return std::nullopt;
        return TestEnv::readFile(path);
    }
    QStringList brokenCopies() const
    {
        // Copies that the store sets aside for undecodable files, matched by their
        // "-collect.dat.broken-" prefix.
        return QDir(dir).entryList({"-collect.dat.broken-*"}, QDir::Files);
    }

    QString dir;
    QString file;
};

using Op = std::function<QCoro::Task<LocalListResult>(const LocalListStore &)>;

// One table row: the files before, one store operation, the expected status, and the files after.
struct Case
{
    const char *name;
    std::optional<QByteArray> file;
    std::optional<QByteArray> bak;
    Op op;
    Status status;
    // Expected bytes afterwards; "%ID%" stands for the new list's id; nullopt: no such file.
    std::optional<QByteArray> fileAfter;
    // Expected backup bytes afterwards; nullopt means no backup may exist.
    std::optional<QByteArray> bakAfter;
    const char *lists = nullptr; // the lists the result reports, when checked
};

// Two lists, newest first: list "2" holds work "7" and list "1" is empty. Also used as a backup
// seed.
const QByteArray kTwo = R"([{"id":"2","name":"乙","collectId":"","details":["7"]},{"id":"1","name":"甲","collectId":"","details":[]}])";

} // namespace

TEST_F(LocalListStoreTest, OperationsOnRealFiles)
{
    // Id 5 appears once as text and once as a number, between elements that are not objects, so
    // the cases can check which match each operation takes.
    const QByteArray dup = R"([{"id":"5","name":"a","collectId":"","details":["1"]},7,"junk",{"id":5,"name":"b","collectId":"","details":[]},{"id":"6","name":"c","collectId":"","details":[]}])";
    // Work 12 appears twice as text and once as a number, beside an object and a null.
    const QByteArray twice = R"([{"id":"1","name":"a","collectId":"","details":["12",{"x":1},12,"13",null,"12"]}])";
    // Rules the table fixes: ids match as text. add changes only the first match and stores the
    // work as text; delete drops every match; show reads the last match. Elements that are not
    // objects survive every write. Each write leaves the previous bytes in ".bak", except when
    // there was no file before or when nothing was written (an empty share id). A damaged file
    // keeps its bytes and its backup.
    const Case cases[] = {
        {"first create: exact bytes, blanks kept, no backup of the empty start", std::nullopt, std::nullopt,
         [](const LocalListStore &s) { return s.createList("  周末 精选 "); }, Status::Ok,
         QByteArray(R"([{"id":"%ID%","name":"  周末 精选 ","collectId":"","details":[]}])"), std::nullopt},
        {"a new list comes first", kTwo, std::nullopt, [](const LocalListStore &s) { return s.createList("丙"); },
         Status::Ok, R"([{"id":"%ID%","name":"丙","collectId":"","details":[]},)" + kTwo.mid(1), kTwo},
        {"add a work held already, as a number: unchanged but rewritten", kTwo, QByteArray("old"),
         [](const LocalListStore &s) { return s.addWork("2", "7"); }, Status::Ok, kTwo, kTwo},
        {"add appends as text to the first match only",
         R"([{"id":"3","details":[4]},{"id":3,"details":[]}])", std::nullopt,
         [](const LocalListStore &s) { return s.addWork("3", "12"); }, Status::Ok,
         QByteArray(R"([{"id":"3","details":[4,"12"]},{"id":3,"details":[]}])"),
         QByteArray(R"([{"id":"3","details":[4]},{"id":3,"details":[]}])")},
        {"add to a list without details gives it one", R"([9,{"id":"3","name":"x"}])", std::nullopt,
         [](const LocalListStore &s) { return s.addWork("3", "12"); }, Status::Ok,
         QByteArray(R"([9,{"id":"3","name":"x","details":["12"]}])"), QByteArray(R"([9,{"id":"3","name":"x"}])")},
        {"add to details that is no array is refused", R"([{"id":"3","details":"12"}])", std::nullopt,
         [](const LocalListStore &s) { return s.addWork("3", "12"); }, Status::Damaged,
         QByteArray(R"([{"id":"3","details":"12"}])"), std::nullopt},
        {"add to no list still writes", kTwo, std::nullopt, [](const LocalListStore &s) { return s.addWork("99", "1"); },
         Status::Ok, kTwo, kTwo},
        {"delete drops every record with the id, keeps stray elements", dup, std::nullopt,
         [](const LocalListStore &s) { return s.deleteList("5"); }, Status::Ok,
         QByteArray(R"([7,"junk",{"id":"6","name":"c","collectId":"","details":[]}])"), dup},
        {"deleting the only list leaves []", R"([{"id":"1","name":"a","collectId":"","details":[]}])", std::nullopt,
         [](const LocalListStore &s) { return s.deleteList("1"); }, Status::Ok, QByteArray("[]"),
         QByteArray(R"([{"id":"1","name":"a","collectId":"","details":[]}])")},
        {"delete without a file writes []", std::nullopt, std::nullopt,
         [](const LocalListStore &s) { return s.deleteList("1"); }, Status::Ok, QByteArray("[]"), std::nullopt},
        {"remove takes every occurrence, text or number, keeps odd entries", twice, std::nullopt,
         [](const LocalListStore &s) { return s.removeWork("1", "12"); }, Status::Ok,
         QByteArray(R"([{"id":"1","name":"a","collectId":"","details":[{"x":1},"13",null]}])"), twice},
        {"share id goes to the first match, as received", dup, std::nullopt,
         [](const LocalListStore &s) { return s.storeShareId("5", Json(4711)); }, Status::Ok,
         R"([{"id":"5","name":"a","collectId":4711,"details":["1"]},7,"junk",{"id":5,"name":"b","collectId":"","details":[]},{"id":"6","name":"c","collectId":"","details":[]}])",
         dup},
        {"an empty share id changes nothing", kTwo, std::nullopt,
         [](const LocalListStore &s) { return s.storeShareId("2", Json("")); }, Status::Ok, kTwo, std::nullopt},
        {"text that is no JSON is never written over", QByteArray("[{\"id\":\"1\""), kTwo,
         [](const LocalListStore &s) { return s.deleteList("1"); }, Status::Damaged, QByteArray("[{\"id\":\"1\""), kTwo},
        {"JSON that is no array is damaged too", QByteArray(R"({"id":"1"})"), std::nullopt,
         [](const LocalListStore &s) { return s.createList("x"); }, Status::Damaged, QByteArray(R"({"id":"1"})"),
         std::nullopt},
        {"a missing file comes back from a backup with lists", std::nullopt, kTwo,
         [](const LocalListStore &s) { return s.loadLists(); }, Status::Ok, kTwo, kTwo, kTwo.constData()},
        {"an empty file comes back from a backup with lists, then takes the change", QByteArray(), kTwo,
         [](const LocalListStore &s) { return s.deleteList("1"); }, Status::Ok,
         QByteArray(R"([{"id":"2","name":"乙","collectId":"","details":["7"]}])"), kTwo},
        {"an empty file beside an empty backup list reads as no lists", QByteArray(), QByteArray("[]"),
         [](const LocalListStore &s) { return s.loadLists(); }, Status::Ok, QByteArray(), QByteArray("[]"), "[]"},
        {"show takes the last record with the id", dup, std::nullopt,
         [](const LocalListStore &s) { return s.showList("5"); }, Status::Ok, dup, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The files are laid out before the store is built, so each store sees only this case's
        // files.
        layOut(c.file, c.bak);
        const LocalListStore store(dir);
        const LocalListResult result = TestEnv::run(c.op(store));
        EXPECT_EQ(result.status, c.status) << result.error.toStdString();
        // The new id is known only after the run, so "%ID%" in the expected bytes is replaced with
        // it. With no new id it is replaced with nothing, which only matters in cases that never
        // expect one.
        auto withId = [&](std::optional<QByteArray> bytes) {
            if (bytes)
                bytes->replace("%ID%", result.newId.toUtf8());
            return bytes;
        };
        EXPECT_EQ(bytesOf(file), withId(c.fileAfter));
        EXPECT_EQ(bytesOf(file + ".bak"), withId(c.bakAfter));
        // Whether an operation succeeds or fails, it must not leave the writer's temporary file
        // behind.
        EXPECT_FALSE(QFileInfo::exists(file + ".tmp"));
        if (c.lists)
            EXPECT_EQ(dumpJson(result.lists), QString::fromUtf8(c.lists));
        // A new id is 13 digits, the width of a millisecond epoch time such as 1765000000001; this
        // is checked whenever an id is reported.
        if (!result.newId.isEmpty())
            EXPECT_TRUE(QRegularExpression("^\\d{13}$").match(result.newId).hasMatch()) << result.newId.toStdString();
    }
}

TEST_F(LocalListStoreTest, ShowAndIdsCompareAsText)
{
    // Record "5" and record 5 are the same list, and show takes the last, so it returns 5's
    // details with their mixed types untouched. Details that are not an array, and an id with no
    // list, both give [].
    layOut(R"([{"id":"5","details":["1"]},{"id":5,"details":[2,"x",true]},{"id":"6","details":"bad"}])", std::nullopt);
    const LocalListStore store(dir);
    EXPECT_EQ(dumpJson(TestEnv::run(store.showList("5")).details), R"([2,"x",true])");
    EXPECT_EQ(dumpJson(TestEnv::run(store.showList("6")).details), "[]");
    EXPECT_EQ(dumpJson(TestEnv::run(store.showList("7")).details), "[]");
    // A number and its text give the same string, which is why id 12 and id "12" match; any other
    // type gives nullopt.
    EXPECT_EQ(LocalListStore::idText(Json(12)), "12");
    EXPECT_EQ(LocalListStore::idText(Json("12")), "12");
    EXPECT_EQ(LocalListStore::idText(Json(true)), std::nullopt);
    EXPECT_EQ(LocalListStore::idText(Json()), std::nullopt);
}

TEST_F(LocalListStoreTest, NewIdSkipsIdsTakenAlready)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    Json lists = Json::array();
    // 3000 lists occupy every millisecond from now on, so an id built from the clock has to step
    // past all of them: the first new id is at least now + 3000.
    for (qint64 ms = now; ms < now + 3000; ++ms)
        lists.push_back(Json{{"id", toStd(QString::number(ms))}});
    layOut(dumpJson(lists).toUtf8(), std::nullopt);
    const LocalListResult first = TestEnv::run(LocalListStore(dir).createList("a"));
    // The second create reads the file the first one wrote, so it must also skip the first's new
    // id. It ends with 3000 + 2 = 3002 lists.
    const LocalListResult second = TestEnv::run(LocalListStore(dir).createList("b"));
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_GE(first.newId.toLongLong(), now + 3000);
    EXPECT_NE(first.newId, second.newId);
    EXPECT_EQ(second.lists.size(), 3002u);
}

TEST_F(LocalListStoreTest, CreateTellsTheDialogsOnceSaved)
{
    std::vector<Json> payloads;
    // Only the create that saved may emit addCollect; the second create, refused on the damaged
    // "{", must emit nothing.
    const auto id = EventBus::instance().on("addCollect", [&](const Json &p) { payloads.push_back(p); });
    layOut(std::nullopt, std::nullopt);
    TestEnv::run(LocalListStore(dir).createList("a"));
    layOut(QByteArray("{"), std::nullopt);
    TestEnv::run(LocalListStore(dir).createList("b"));
    // The handler captures a local vector, so it is removed from the singleton bus before any
    // assertion can end the test.
    EventBus::instance().off("addCollect", id);
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads.front(), Json("test"));
}

TEST_F(LocalListStoreTest, ChangesStartedTogetherAllLand)
{
    layOut(R"([{"id":"1","name":"a","collectId":"","details":[]}])", std::nullopt);
    const LocalListStore store(dir);
    // 21 tasks are all started before any of them is run. If each one computed its change from the
    // file as it was when it started, later writes would drop earlier additions; 20 details at the
    // end show that none did.
    std::vector<QCoro::Task<LocalListResult>> running;
    for (int i = 0; i < 20; ++i)
        running.push_back(store.addWork("1", QString::number(i)));
    running.push_back(store.createList("b"));
    for (auto &task : running)
        EXPECT_TRUE(TestEnv::run(std::move(task)).ok());
    const Json lists = *parseJson(TestEnv::readFile(file));
    // lists[1] is list "1", because the create puts "b" first.
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1]["details"].size(), 20u) << "no change was computed from a stale copy";
}

TEST_F(LocalListStoreTest, DamagedFilesBehaveAsStated)
{
    // Text that is not a JSON array: untouched, backup unused, a WARN names the file.
    layOut(QByteArray("not json"), kTwo);
    LogCapture::clearMirror();
    // Four operations on the same damaged bytes; each must stop at Damaged without writing
    // anything and without reading the backup instead.
    for (const Op &op : std::vector<Op>{[](const LocalListStore &s) { return s.loadLists(); },
                                        [](const LocalListStore &s) { return s.addWork("2", "9"); },
                                        [](const LocalListStore &s) { return s.removeWork("2", "7"); },
                                        [](const LocalListStore &s) { return s.storeShareId("2", Json("9")); }}) {
        const LocalListResult r = TestEnv::run(op(LocalListStore(dir)));
        EXPECT_EQ(r.status, Status::Damaged);
        EXPECT_EQ(r.userMessage(), "清单文件已损坏，未做任何修改");
        // A damaged result reports no lists, not the backup's lists.
        EXPECT_TRUE(r.lists.empty());
    }
    EXPECT_EQ(TestEnv::readFile(file), QByteArray("not json"));
    EXPECT_EQ(TestEnv::readFile(file + ".bak"), kTwo);
    EXPECT_FALSE(LogCapture::mirrorLinesWith("[WARN][qingdan] collect_damaged path=" + file).isEmpty());

    // Bytes that are not text: kept aside byte for byte, then replaced from the backup.
    const QByteArray broken("[{\"id\":\"1\",\"name\":\"\xff\xfe\"}]");
    layOut(broken, kTwo);
    LogCapture::clearMirror();
    // With a backup at hand, the load sets the undecodable file aside as a ".broken-" copy and
    // then restores the file from the backup.
    const LocalListResult restored = TestEnv::run(LocalListStore(dir).loadLists());
    EXPECT_TRUE(restored.ok());
    EXPECT_EQ(dumpJson(restored.lists).toUtf8(), kTwo);
    EXPECT_EQ(TestEnv::readFile(file), kTwo);
    EXPECT_EQ(TestEnv::readFile(file + ".bak"), kTwo);
    const QStringList copies = brokenCopies();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(TestEnv::readFile(dir + "/" + copies.front()), broken);
    // Exactly one log line names both the file and the copy it was kept in.
    EXPECT_EQ(LogCapture::mirrorLinesWith("collect_broken_kept path=" + file + " copy=" + dir + "/" + copies.front()).size(), 1);

    // Without a backup nothing is replaced and no copy is made.
    QFile::remove(dir + "/" + copies.front());
    layOut(broken, std::nullopt);
    // Without a backup, deleteList stops at Damaged; the absence of a ".bak" afterwards shows it
    // wrote no backup either.
    EXPECT_EQ(TestEnv::run(LocalListStore(dir).deleteList("1")).status, Status::Damaged);
    EXPECT_EQ(TestEnv::readFile(file), broken);
    EXPECT_TRUE(brokenCopies().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file + ".bak"));

    // A missing file with a backup of lists is restored with a WARN, never read as "no lists".
    layOut(std::nullopt, kTwo);
    LogCapture::clearMirror();
    // The create runs on the file restored from the backup: 2 lists + 1 new = 3. The new backup
    // holds the restored bytes, which are kTwo.
    const LocalListResult created = TestEnv::run(LocalListStore(dir).createList("新"));
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(created.lists.size(), 3u);
    EXPECT_EQ(TestEnv::readFile(file + ".bak"), kTwo);
    EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][qingdan] collect_restored_from_backup path=" + file + " reason=missing").size(), 1);
}

TEST_F(LocalListStoreTest, AFailedSaveReportsTheFilesLists)
{
    layOut(kTwo, std::nullopt);
    // A folder with content where the writer puts its temporary file cannot be cleared.
    QDir().mkpath(file + ".tmp/blocker");
    // The temporary path is a folder with content, so the save cannot complete.
    const LocalListResult r = TestEnv::run(LocalListStore(dir).deleteList("2"));
    EXPECT_EQ(r.status, Status::SaveFailed);
    EXPECT_EQ(r.userMessage(), "清单保存失败，请重试");
    // On SaveFailed the result reports what the file still holds, with list "2" in it, not the
    // deletion that failed.
    EXPECT_EQ(dumpJson(r.lists).toUtf8(), kTwo);
    EXPECT_EQ(TestEnv::readFile(file), kTwo);
    QDir(file + ".tmp").removeRecursively();
}

// Run only as the child of the test below: creates lists "n<count>" one after another until it is
// killed, printing the number of lists after every save.
TEST(DISABLED_LocalListStoreChild, SavesUntilKilled)
{
    const QString dir = qEnvironmentVariable(kChildDirVariable);
    // Run directly without the variable, the disabled test does nothing.
    if (dir.isEmpty())
        GTEST_SKIP();
    const LocalListStore store(dir);
    LocalListResult read = TestEnv::run(store.loadLists());
    ASSERT_TRUE(read.ok());
    // The count starts from the lists already in the file, so names carry on across rounds: a
    // child started on 5 lists creates "n5" first.
    std::size_t count = read.lists.size();
    for (;;) {
        const LocalListResult r = TestEnv::run(store.createList("n" + QString::number(count)));
        ASSERT_TRUE(r.ok());
        // The count follows what each save reported, so every new name is its list's position
        // counted from the oldest.
        count = r.lists.size();
        printf("saved %zu\n", count);
        // Flushed so each "saved N" reaches the parent before the next save starts; the parent
        // counts these lines.
        fflush(stdout);
    }
}

TEST_F(LocalListStoreTest, KilledMidSaveAlwaysLeavesASavedState)
{
    // Starts with no file. Each of the 8 rounds starts this same binary, filtered to the disabled
    // child test.
    layOut(std::nullopt, std::nullopt);
    std::size_t lastSeen = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildDirVariable, dir);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=DISABLED_LocalListStoreChild.*", "--gtest_also_run_disabled_tests"});
        ASSERT_TRUE(child.waitForStarted(30000));
        // The kill comes after 1 to 6 reported saves, chosen at random, so it lands at different
        // points of a save.
        const int saves = 1 + QRandomGenerator::global()->bounded(6);
        int seen = 0;
        QByteArray output;
        ASSERT_TRUE(TestEnv::waitUntil([&] {
            output += child.readAllStandardOutput();
            seen = int(output.count("saved "));
            return seen >= saves;
        }, 60000)) << output.toStdString();
        child.kill(); // SIGKILL, in the middle of the next save
        ASSERT_TRUE(child.waitForFinished(30000));
        // Saves made between the last read and the kill were reported too; a save that ended just
        // before the kill may not have been.
        output += child.readAllStandardOutput();
        // Any partial line after the last newline is dropped, and the count is taken from the last
        // full line, skipping the 6 characters of "saved ". For example, "saved 6\nsaved 7\nsav"
        // gives 7.
        const QList<QByteArray> lines = output.left(output.lastIndexOf('\n')).split('\n');
        const std::size_t reported = lines.last().mid(6).toULongLong();

        const std::optional<Json> lists = parseJson(TestEnv::readFile(file));
        ASSERT_TRUE(lists && lists->is_array()) << "the file is whole";
        // The file holds the last reported state, or one more save that finished before it could
        // be reported; never fewer lists, and never two more.
        ASSERT_GE(lists->size(), reported);
        ASSERT_LE(lists->size(), reported + 1);
        // Names follow creation order, newest first: with 5 lists, index 0 is "n4" and index 4 is
        // "n0".
        for (std::size_t i = 0; i < lists->size(); ++i)
            EXPECT_EQ((*lists)[i]["name"], "n" + std::to_string(lists->size() - 1 - i)) << "newest first, none lost";
        const LocalListResult read = TestEnv::run(LocalListStore(dir).loadLists());
        ASSERT_TRUE(read.ok());
        // A store reading from scratch must return exactly what the file's bytes hold, so a
        // leftover temporary file is not taken into account.
        EXPECT_EQ(read.lists, *lists) << "a stray .tmp is never read";
        // Across rounds the number of lists never goes down.
        EXPECT_GE(lists->size(), lastSeen);
        lastSeen = lists->size();
    }
}
