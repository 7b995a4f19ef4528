#include "features/downloads/download_live_state.h"

#include <gtest/gtest.h>

namespace {

Json event(const QString &path, const Json &status, const Json &progress = 0, const Json &received = 0,
           const Json &total = 0)
{
    return Json{{"path", toStd(path)}, {"dir", "d"}, {"name", "n"}, {"url", "u"}, {"received", received},
                {"total", total}, {"progress", progress}, {"status", status}};
}

DownloadEntry entry(const QString &name, bool done = false)
{
    DownloadEntry e;
    e.key = "d|" + name;
    e.dir = "d";
    e.name = name;
    e.path = "/shop/imagedatas/d/" + name;
    e.source = "作品详情";
    e.done = done;
    return e;
}

QStringList namesInOrder(DownloadLiveState &live, const DownloadEntryList &entries)
{
    QStringList names;
    for (int index : live.ordered(entries))
        names.append(entries[index].name);
    return names;
}

} // namespace

TEST(DownloadLiveState, PayloadNumbersAreClampedAndBadPayloadsIgnored)
{
    struct Case
    {
        const char *name;
        Json progress;
        Json received;
        int storedProgress;
        qint64 storedReceived;
    } cases[] = {
        {"above 100", 150, 10, 100, 10},
        {"negative", -5, -3, 0, -3},
        {"text", "50", "12", 0, 0},
        {"real", 42.9, 3.7, 42, 3},
        {"huge real", 1e300, 1e300, 100, qint64(1) << 53},
        {"2^63", Json(quint64(1) << 63), Json(quint64(1) << 63), 100, qint64(1) << 53},
        {"null", nullptr, nullptr, 0, 0},
    };
    DownloadLiveState live;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(live.onDownloadProgress(event("/p", "downloading", c.progress, c.received, c.received)));
        EXPECT_EQ(live.live("/p")->progress, c.storedProgress);
        EXPECT_EQ(live.live("/p")->received, c.storedReceived);
        EXPECT_EQ(live.live("/p")->total, c.storedReceived);
    }
    const quint64 version = live.statusVersion();
    EXPECT_FALSE(live.onDownloadProgress(Json::array({1})));
    EXPECT_FALSE(live.onDownloadProgress(Json{{"status", "start"}}));
    EXPECT_FALSE(live.onDownloadProgress(Json{{"path", ""}, {"status", "start"}}));
    EXPECT_FALSE(live.onDownloadProgress("text"));
    EXPECT_EQ(live.statusVersion(), version);
}

TEST(DownloadLiveState, DownloadingFirstInReportOrderThenQueuedThenDone)
{
    const DownloadEntryList entries = {entry("a"), entry("b", true), entry("c"), entry("d"), entry("e")};
    DownloadLiveState live;
    EXPECT_EQ(namesInOrder(live, entries), QStringList({"a", "c", "d", "e", "b"}));

    live.onDownloadProgress(event(entries[3].path, "start"));
    live.onDownloadProgress(event(entries[2].path, "downloading", 10, 10, 100));
    live.onDownloadProgress(event(entries[0].path, "failed"));
    EXPECT_EQ(namesInOrder(live, entries), QStringList({"d", "c", "a", "e", "b"}));
    EXPECT_EQ(live.pill(entries[0], 0).text, "排队中");
    EXPECT_EQ(live.pill(entries[0], 0).colour, DownloadLiveState::kQueuedColour);

    // Progress alone does not re-sort; a status change does.
    const quint64 version = live.statusVersion();
    live.onDownloadProgress(event(entries[2].path, "downloading", 60, 60, 100));
    EXPECT_EQ(live.statusVersion(), version);
    EXPECT_EQ(live.pill(entries[2], 0).text, "下载中 60%.");

    live.onDownloadProgress(event(entries[3].path, "success", 100, 1, 1));
    EXPECT_EQ(namesInOrder(live, entries), QStringList({"c", "a", "e", "b", "d"}));
    EXPECT_EQ(live.pill(entries[3], 0).text, "完成");
    EXPECT_EQ(live.doneCount(entries), 2);

    // A done entry stays done when its file starts again; a restarted path keeps its first place.
    live.onDownloadProgress(event(entries[1].path, "start"));
    live.onDownloadProgress(event(entries[3].path, "start"));
    EXPECT_EQ(live.pill(entries[1], 0).text, "完成");
    EXPECT_EQ(namesInOrder(live, entries), QStringList({"d", "c", "a", "e", "b"}));
}

// A reload hands over the same files with fresh presence, or other files: the order follows the
// list handed over and every path that reported, whenever it first reported.
TEST(DownloadLiveState, OrderFollowsReloadedListsAndPathsThatReportLater)
{
    DownloadEntryList entries = {entry("a"), entry("b"), entry("c"), entry("d")};
    DownloadLiveState live;
    live.onDownloadProgress(event(entries[2].path, "start"));
    EXPECT_EQ(namesInOrder(live, entries), QStringList({"c", "a", "b", "d"}));

    // The same files, "a" now on disk; "d" reports after the reload, "b" before it.
    DownloadEntryList reloaded = entries;
    reloaded[0].done = true;
    live.onDownloadProgress(event(entries[1].path, "downloading", 5));
    live.bumpStatusVersion();
    live.onDownloadProgress(event(entries[3].path, "start"));
    EXPECT_EQ(namesInOrder(live, reloaded), QStringList({"c", "b", "d", "a"}));
    EXPECT_EQ(live.doneCount(reloaded), 1);

    // Other files with the same names elsewhere: none of them has reported.
    DownloadEntryList other = {entry("a"), entry("b"), entry("c"), entry("d")};
    for (DownloadEntry &e : other)
        e.path = "/other/" + e.name;
    live.bumpStatusVersion();
    EXPECT_EQ(namesInOrder(live, other), QStringList({"a", "b", "c", "d"}));
    live.onDownloadProgress(event("/other/d", "success"));
    EXPECT_EQ(namesInOrder(live, other), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(live.doneCount(other), 1);
    live.onDownloadProgress(event("/other/c", "start"));
    EXPECT_EQ(namesInOrder(live, other), QStringList({"c", "a", "b", "d"}));

    // A count pass hands over the same paths as new texts: what reported before, in between and
    // after still reaches its entry.
    const auto freshCopy = [&] {
        DownloadEntryList fresh = other;
        for (DownloadEntry &e : fresh)
            e.path = QString(e.path.constData(), e.path.size());
        return fresh;
    };
    live.onDownloadProgress(event("/other/a", "start"));
    const DownloadEntryList fresh = freshCopy();
    EXPECT_EQ(namesInOrder(live, fresh), QStringList({"c", "a", "b", "d"}));
    live.onDownloadProgress(event("/other/b", "start"));
    const DownloadEntryList again = freshCopy();
    EXPECT_EQ(namesInOrder(live, again), QStringList({"c", "a", "b", "d"}));
    live.onDownloadProgress(event("/other/c", "success"));
    EXPECT_EQ(namesInOrder(live, again), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(live.doneCount(freshCopy()), 2);
}

TEST(DownloadLiveState, PillTextsAndDots)
{
    const DownloadEntry file = entry("f");
    DownloadLiveState live;
    live.onDownloadProgress(event(file.path, "start"));
    EXPECT_EQ(live.pill(file, 0).text, "下载中.");
    EXPECT_EQ(live.pill(file, 1).text, "下载中..");
    EXPECT_EQ(live.pill(file, 5).text, "下载中...");
    EXPECT_EQ(live.pill(file, 6).colour, DownloadLiveState::kDownloadingColour);
    live.onDownloadProgress(event(file.path, "downloading", 0, 3.5 * 1048576, 0));
    EXPECT_EQ(live.pill(file, 3).text, "下载中 3.5MB.");
    live.onDownloadProgress(event(file.path, "downloading", 0, 3 * 1048576, -1));
    EXPECT_EQ(live.pill(file, 4).text, "下载中 3.0MB..");
    live.onDownloadProgress(event(file.path, "downloading", 37, 37, 100));
    EXPECT_EQ(live.pill(file, 2).text, "下载中 37%...");
}

TEST(DownloadLiveState, SubtitlesAndElapsedTimeStopAtTheEnd)
{
    qint64 now = 10'000;
    DownloadLiveState live([&] { return now; });
    DownloadEntry file = entry("f");
    file.category = "婚纱";
    EXPECT_EQ(live.subtitle(file, false), "来源: 作品详情  作品ID: d");
    EXPECT_EQ(live.subtitle(file, true), "分类: 婚纱  来源: 作品详情  作品ID: d");
    file.workTitle = "作品一";
    EXPECT_EQ(live.subtitle(file, false), "来源: 作品详情  作品ID: d  作品名称: 作品一");

    live.onDownloadProgress(event(file.path, "start"));
    now += 2'500;
    EXPECT_EQ(live.subtitle(file, false), "来源: 作品详情  作品ID: d  作品名称: 作品一  下载耗时: 2s");
    now += 1'000;
    live.onDownloadProgress(event(file.path, "success", 100, 1, 1));
    now += 60'000;
    EXPECT_EQ(live.elapsedSeconds(file.path), 3);

    // A second start keeps the first start time, and the clock runs again until it ends.
    live.onDownloadProgress(event(file.path, "start"));
    now += 1'000;
    EXPECT_EQ(live.elapsedSeconds(file.path), 64);
    live.onDownloadProgress(event(file.path, "failed"));
    now += 5'000;
    EXPECT_EQ(live.elapsedSeconds(file.path), 64);
}

// Events find their record by the path's bytes; whatever form the path takes, the entry whose
// path is that text sees every report, and a status text the pages do not know draws as queued.
TEST(DownloadLiveState, EveryFormOfAPathReachesTheEntryOfItsText)
{
    DownloadLiveState live;
    DownloadEntry numbered = entry("n");
    numbered.path = "5";
    DownloadEntry malformed = entry("m");
    malformed.path = QString::fromStdString("/shop/\xff");
    const DownloadEntryList entries = {entry("a"), numbered, malformed};

    live.onDownloadProgress(Json{{"path", 5}, {"status", "start"}, {"progress", 10}});
    live.onDownloadProgress(Json{{"path", "5"}, {"status", "downloading"}, {"progress", 20}});
    ASSERT_NE(live.live("5"), nullptr);
    EXPECT_EQ(live.live("5")->progress, 20);
    EXPECT_EQ(live.live("5")->activeOrder, 1);

    // Two malformed sequences decode to the same text: one record, made once.
    live.onDownloadProgress(Json{{"path", "/shop/\xff"}, {"status", "start"}});
    const quint64 version = live.statusVersion();
    live.onDownloadProgress(Json{{"path", "/shop/\xfe"}, {"status", "start"}, {"progress", 7}});
    EXPECT_EQ(live.statusVersion(), version);
    ASSERT_NE(live.live(malformed.path), nullptr);
    EXPECT_EQ(live.live(malformed.path)->progress, 7);
    EXPECT_EQ(namesInOrder(live, entries), QStringList({"n", "m", "a"}));

    // Fields in any order, the first of a name counting; unknown or missing status texts queue.
    live.onDownloadProgress(Json{{"status", "paused"}, {"progress", 50}, {"path", toStd(entries[0].path)}});
    EXPECT_EQ(live.pill(entries[0], 0).text, "排队中");
    EXPECT_EQ(live.live(entries[0].path)->progress, 50);
    live.onDownloadProgress(Json{{"path", "5"}, {"status", 3}});
    live.onDownloadProgress(Json{{"path", "/shop/\xff"}});
    EXPECT_EQ(namesInOrder(live, entries), QStringList({"a", "n", "m"}));
    live.onDownloadProgress(Json{{"path", "5"}, {"status", "success"}});
    EXPECT_EQ(live.pill(numbered, 0).text, "完成");
    EXPECT_EQ(live.doneCount(entries), 1);
}
