/*
 * Checks how PicLookEntryGatherer turns one entry's details in a parsed data file into parallel
 * photo and wall lists. A case table calls gather once per row, covering works with and without
 * video, introductions checked against files on disk, packages found in several stores, and other
 * files with failed entries. The title, detail-kind, folder-name and path helpers are checked
 * alongside. The second test feeds malformed JSON shapes and names that climb out of their folder.
 */
#include "support/test_env.h"
#include "features/viewer/pic_look_entry_gatherer.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

Json j(const char *text)
{
    return *parseJson(QByteArray(text));
}

// Lays out one field of every item as text, with "-" standing for an item that lacks it. For
// example, the "unlisted file" row expects {"-"} for url100 because only the second detail, which
// has no url100, survives.
QStringList column(const QList<Json> &items, const char *key)
{
    QStringList out;
    for (const Json &item : items)
        out.append(item.contains(key) ? jsonText(item[key]) : QStringLiteral("-"));
    return out;
}

} // namespace

TEST(PicLookEntryGatherer, PhotoAndWallListsOfEveryKind)
{
    const QString shop = TestEnv::makeDir("gather-shop");
    // Only a and c exist under -1_4, so the introduction row keeps two of its four details.
    QDir().mkpath(shop + "/imagedatas/-1_4");
    TestEnv::writeFile(shop + "/imagedatas/-1_4/2250_a.jpg", "x");
    TestEnv::writeFile(shop + "/imagedatas/-1_4/2250_c.jpg", "x");

    // Work 7 is listed twice, and its row expects the first listing plus its video, with no
    // later.jpg. Work 8 has a numeric id and an empty video url, so it gains no video item.
    const Json works = j(R"([
        {"id":"7","isvideoworks":"2","details":[{"name":"p1.jpg","width":1500,"height":1000},{"name":"p2.jpg"},{"name":"p3.jpg"}],
         "video":{"videoname":"v.mp4","videourl":"http://h/v.mp4","imagename":""}},
        {"id":8,"isvideoworks":"1","details":[{"name":"q.jpg"}],"video":{"videoname":"w.mp4","videourl":"","imagename":"c.jpg"}},
        {"id":"7","details":[{"name":"later.jpg"}]}])");
    const Json intro = j(R"([{"id":4,"details":[{"name":"a.jpg"},{"name":"b.jpg"},{"name":"c.jpg"},{"name":"d.jpg"}]}])");
    // Package 3 appears in two stores, once as a number and once as text. gather takes the later
    // store, while titleFromLists below returns the first store's title.
    const Json packages = j(R"([
        {"taocans":[{"id":3,"title":"旧","details":[{"url2250":"2250_old.jpg","url100":"100_old.jpg"}]}]},
        {"taocans":[{"id":"3","title":"新","details":[{"url2250":"2250_new.jpg","url100":"100_new.jpg","url1000":"1000_new.jpg","width":10,"height":5}]}]}])");
    const Json other = j(R"([{"id":5,"details":[{"url2250":"failed","url100":"100_f.jpg"},{"url2250":"2250_ok.jpg","isvideo":0}]}])");

    struct Case
    {
        const char *name;
        Json data;
        QString id;
        QString dataFile;
        qint64 imageType;
        QStringList large;
        QStringList thumbs;
        QStringList wall;
        // In the table this is true only for work 7 with imageType 1; work 8 and the unmatched id
        // stay false with the same type.
        bool startOnWall;
    } cases[] = {
        {"work with video, wall start", works, "7", "-6imagesDetails.dat", 1,
         {"2250_p1.jpg", "2250_p2.jpg", "2250_p3.jpg", "v.mp4"},
         {"100_p1.jpg", "100_p2.jpg", "100_p3.jpg", "images/mv.png"},
         {"1000_p1.jpg", "1000_p2.jpg", "1000_p3.jpg", "images/mv1000.png"}, true},
        {"work without imagetype 1 starts large", works, "7", "-6imagesDetails.dat", -1,
         {"2250_p1.jpg", "2250_p2.jpg", "2250_p3.jpg", "v.mp4"},
         {"100_p1.jpg", "100_p2.jpg", "100_p3.jpg", "images/mv.png"},
         {"1000_p1.jpg", "1000_p2.jpg", "1000_p3.jpg", "images/mv1000.png"}, false},
        {"numeric work found as text, empty video url", works, "8", "-6imagesDetails.dat", 1,
         {"2250_q.jpg"}, {"100_q.jpg"}, {"1000_q.jpg"}, false},
        {"introduction drops missing large files", intro, "4", "-1imagesDetails.dat", 0,
         {"2250_a.jpg", "2250_c.jpg"}, {"100_a.jpg", "100_c.jpg"}, {"1000_a.jpg", "1000_c.jpg"}, false},
        {"later store wins", packages, "3", "-3images.dat", 0, {"2250_new.jpg"}, {"100_new.jpg"}, {"1000_new.jpg"}, false},
        {"unlisted file drops failed", other, "5", "-9images.dat", 0, {"2250_ok.jpg"}, {"-"}, {"-"}, false},
        {"no match", works, "99", "-6imagesDetails.dat", 1, {}, {}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PicLookGathered g = PicLookEntryGatherer::gather(c.data, c.id, c.dataFile, shop, c.imageType);
        EXPECT_FALSE(g.error);
        EXPECT_EQ(column(g.photos, "url2250"), c.large);
        EXPECT_EQ(column(g.photos, "url100"), c.thumbs);
        EXPECT_EQ(column(g.wallItems, "url1000"), c.wall);
        // The two lists stay the same length, so one index names the same entry in both.
        EXPECT_EQ(g.photos.size(), g.wallItems.size());
        EXPECT_EQ(g.startOnWall, c.startOnWall);
    }
    // Gathered with imageType 0, the video item is marked isvideo 1 and, lacking a size, gets wall
    // width 1000, while the first photo keeps its stated 1500.
    const PicLookGathered video = PicLookEntryGatherer::gather(works, "7", "-6imagesDetails.dat", shop, 0);
    EXPECT_EQ(video.photos.last()["isvideo"], 1);
    EXPECT_EQ(video.wallItems.last()["width"], 1000);
    EXPECT_EQ(video.wallItems.first()["width"], 1500);

    EXPECT_EQ(PicLookEntryGatherer::titleFromLists(packages, "3"), "旧");
    EXPECT_EQ(PicLookEntryGatherer::titleFromLists(j(R"([{"id":12,"title":" 婚纱 "}])"), "12"), "婚纱");
    EXPECT_EQ(PicLookEntryGatherer::detailKind("-3images.dat"), std::pair(QString("套系详情"), QString("package")));
    EXPECT_EQ(PicLookEntryGatherer::detailKind("-x.dat").first, "作品详情");
}

TEST(PicLookEntryGatherer, BadShapesAndEscapingNames)
{
    const QString shop = TestEnv::makeDir("gather-bad");
    EXPECT_TRUE(PicLookEntryGatherer::gather(j(R"({"id":1})"), "1", "-6imagesDetails.dat", shop, 0).error);
    // The second name is a number, so the result is an error, yet the photo gathered before it
    // stays.
    const PicLookGathered broken =
        PicLookEntryGatherer::gather(j(R"([{"id":1,"details":[{"name":"a.jpg"},{"name":5}]}])"), "1", "-6imagesDetails.dat", shop, 0);
    EXPECT_TRUE(broken.error);
    EXPECT_EQ(broken.photos.size(), 1);
    EXPECT_TRUE(PicLookEntryGatherer::gather(j(R"([{"id":1,"details":"x"}])"), "1", "-2imagesDetails.dat", shop, 0).error);

    // Folder names join the data file's prefix to the id, so "-2" and "9" give "-2_9". Works files
    // use the bare id, as the next path shows.
    EXPECT_EQ(PicLookEntryGatherer::entryFolderName("-2imagesDetails.dat", "9"), "-2_9");
    EXPECT_EQ(PicLookEntryGatherer::entryPath(shop, "-6imagesDetails.dat", "7", "2250_a.jpg"), shop + "/imagedatas/7/2250_a.jpg");
    // An id of ".." or a name that climbs upward yields no path at all.
    EXPECT_EQ(PicLookEntryGatherer::entryPath(shop, "-6imagesDetails.dat", "..", "2250_a.jpg"), std::nullopt);
    EXPECT_EQ(PicLookEntryGatherer::entryPath(shop, "-6imagesDetails.dat", "7", "../../x"), std::nullopt);
    // An introduction detail whose name escapes its folder counts as a missing file.
    QDir().mkpath(shop + "/imagedatas/-1_4");
    // The file exists one level above the folder, which the name "/../../2250_x.jpg" would reach,
    // yet no photo results.
    TestEnv::writeFile(shop + "/imagedatas/2250_x.jpg", "x");
    const PicLookGathered escaping = PicLookEntryGatherer::gather(
        j(R"([{"id":"4","details":[{"name":"/../../2250_x.jpg"}]}])"), "4", "-1imagesDetails.dat", shop, 0);
    EXPECT_TRUE(escaping.photos.isEmpty());
}
