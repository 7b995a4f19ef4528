// The demo catalogue as the app meets it: replies over HTTP whose media addresses the stand-in
// serves, wide-gamut images that say so, and a video long enough to count as complete.
#include "demo_catalogue.h"
#include "standin/standin_client.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>

namespace {

using Json = nlohmann::ordered_json;

class DemoCatalogueTest : public StandinFixture
{
protected:
    Json post(const char *action)
    {
        const ClientAnswer answer = TestEnv::run(client.postForm(standin.entryUrl("index", action), "shopid=8001"));
        // With exceptions turned off, a body that is not JSON parses to a discarded value. The
        // field checks then fail normally instead of throwing.
        return Json::parse(answer.body.toStdString(), nullptr, false);
    }
    QByteArray fetch(const std::string &url)
    {
        return TestEnv::run(client.get(QString::fromStdString(url) + "?x-oss-process=image/resize,m_lfit,limit_1,w_1000")).body;
    }
    StandinClient client;
};

// Decodes the bytes in memory and returns the colour space embedded in the image; a stripped
// profile would not compare equal to Display P3.
QColorSpace colorSpaceOf(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    return reader.read().colorSpace();
}

TEST_F(DemoCatalogueTest, HomeAndCategoryRepliesNameMediaTheServerServes)
{
    const Json home = post("index");
    ASSERT_EQ(home["code"], "1");
    const Json &basic = home["basic"];
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(Json::parse(basic["tar_name" + std::to_string(i)].get<std::string>()).is_object());
    EXPECT_EQ(basic["tar_name6"], "null");

    const DemoCatalogue demo = DemoCatalogue::demo();
    ASSERT_EQ(basic["index_covers_weps"].size(), std::size_t(demo.carousel.size()));
    int wideGamut = 0;
    for (std::size_t i = 0; i < basic["index_covers_weps"].size(); ++i) {
        const QByteArray bytes = fetch(basic["index_covers_weps"][i]["url"]);
        EXPECT_EQ(bytes, demo.carousel[int(i)].bytes);
        // The carousel must be mixed: at least one image tagged Display P3 and at least one image
        // that is not.
        wideGamut += colorSpaceOf(bytes) == QColorSpace(QColorSpace::DisplayP3);
    }
    EXPECT_GE(wideGamut, 1);
    EXPECT_LT(wideGamut, demo.carousel.size());

    const QByteArray video = fetch(basic["index_video"]);
    // At least 102400 bytes, with "ftyp" at offset 4, the box type that follows the size field in
    // an MP4 file.
    EXPECT_GE(video.size(), 102400);
    EXPECT_EQ(video.mid(4, 4), "ftyp");

    const Json types = post("get_all_shop_types");
    ASSERT_TRUE(types["data"].is_array());
    ASSERT_EQ(types["shop_logo"].size(), std::size_t(demo.logos.size()));
    for (const Json &logo : types["shop_logo"])
        EXPECT_FALSE(fetch(logo["url"]).isEmpty()) << logo["name"];
}

TEST_F(DemoCatalogueTest, CateAnswersThePriceListAndFilmsWithServedMedia)
{
    const Json cate = post("cate");
    const DemoCatalogue demo = DemoCatalogue::demo();
    EXPECT_EQ(cate["taocan"], demo.taocanPart(standin.baseUrl()));
    EXPECT_EQ(cate["mv"], demo.mvPart(standin.baseUrl()));

    for (const Json &store : cate["taocan"]) {
        for (const Json &package : store["taocans"]) {
            EXPECT_FALSE(fetch(package["cover_webp"]).isEmpty()) << package["id"];
            if (!package.contains("images3_webps"))
                continue;
            // images3_webps is a JSON array encoded as a string, so it is parsed before its URLs
            // are fetched.
            for (const Json &detail : Json::parse(package["images3_webps"].get<std::string>()))
                EXPECT_FALSE(fetch(detail["url"]).isEmpty()) << detail["url"];
        }
    }
    int videos = 0;
    for (const Json &store : cate["mv"]) {
        for (const Json &film : store["mvs"]) {
            EXPECT_FALSE(fetch(film["cover_webp"]).isEmpty()) << film["id"];
            // Films with an empty videourl are skipped; exactly three films must carry a playable
            // video.
            if (film["videourl"].get<std::string>().empty())
                continue;
            EXPECT_GE(fetch(film["videourl"]).size(), 102400) << film["id"];
            ++videos;
        }
    }
    EXPECT_EQ(videos, 3);
}

} // namespace
