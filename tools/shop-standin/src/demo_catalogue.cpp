/*
 * Builds the demo shop's catalogue in memory: menus, shop types, carousel images, an index video,
 * logos and a category tree, with the images drawn in code and the video encoded by GStreamer or
 * padded from a header. demo() builds it once and hands out copies, which main or a module may
 * change before calling install. install serves every media file at its path and registers the
 * home and shop-type handlers, each with its own copy of the catalogue, so changes made after
 * install do not reach the replies. The replies join the server's base URL to the media paths.
 */
#include "demo_catalogue.h"

#include "shop_standin.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using Json = nlohmann::ordered_json;

namespace {

// Encoded output smaller than this is rejected, and the filler video is padded beyond it.
constexpr qsizetype kMinVideoBytes = 102400;

std::string str(const QString &s) { return s.toStdString(); }

// name_show is a number here, while the later show flags in the works menu are strings.
Json menu(const char *name, const char *nameE, int show)
{
    return Json{{"name", name}, {"name_e", nameE}, {"name_show", show}};
}

Json worksMenu()
{
    Json works = menu("作品", "WORKS", 1);
    works["name_b"] = "婚纱";
    works["name_b_show"] = "1";
    works["name_m"] = "写真";
    works["name_m_show"] = "1";
    works["name_k"] = "儿童";
    works["name_k_show"] = "0";
    works["name_y"] = "全家福";
    works["name_y_show"] = "1";
    // Every slot from b11 to b16 and from b21 to b40 first gets an empty name and a hidden flag;
    // the lines below then fill three of them.
    for (int i = 11; i <= 16; ++i) {
        works["name_b" + std::to_string(i)] = "";
        works["name_b_show" + std::to_string(i)] = "0";
    }
    for (int i = 21; i <= 40; ++i) {
        works["name_b" + std::to_string(i)] = "";
        works["name_b_show" + std::to_string(i)] = "0";
    }
    // Rows of the two later blocks, one of them hidden, so both reach the menus.
    works["name_b11"] = "孕照";
    works["name_b_show11"] = "1";
    works["name_b12"] = "旅拍";
    works["name_b_show12"] = "0";
    works["name_b21"] = "古风";
    works["name_b_show21"] = "1";
    return works;
}

// Tries the encoders GStreamer may have here, best first; empty when none works.
QByteArray encodeWithGStreamer()
{
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    QTemporaryDir dir;
    // With no launcher on the PATH or no usable temporary directory, the result is empty and
    // makeVideo falls back to the filler.
    if (launcher.isEmpty() || !dir.isValid())
        return {};
    const QString target = dir.filePath(QStringLiteral("index.mp4"));
    // Tried in order; the second one carries a property, so it is split on spaces into separate
    // arguments.
    const QStringList encoders = {QStringLiteral("x264enc"), QStringLiteral("avenc_mpeg4 bitrate=1500000")};
    for (const QString &encoder : encoders) {
        // Thirty frames at 15 frames per second give two seconds of 160 by 120 snow.
        QStringList args = {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=30"),
                            QStringLiteral("pattern=snow"), QStringLiteral("!"),
                            QStringLiteral("video/x-raw,width=160,height=120,framerate=15/1"), QStringLiteral("!")};
        args << encoder.split(' ') << QStringLiteral("!") << QStringLiteral("mp4mux") << QStringLiteral("!")
             << QStringLiteral("filesink") << QStringLiteral("location=") + target;
        QProcess gst;
        gst.start(launcher, args);
        // Each encoder gets 20 seconds; a timeout or a nonzero exit moves on to the next one.
        if (!gst.waitForFinished(20000) || gst.exitCode() != 0)
            continue;
        QFile file(target);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            // Output under kMinVideoBytes counts as a failure as well, so the next encoder is
            // tried.
            if (bytes.size() >= kMinVideoBytes)
                return bytes;
        }
    }
    return {};
}

// Without GStreamer the demo still needs bytes to download: an MP4 header box followed by filler.
// It is not playable, which only the video player would notice.
QByteArray fillerVideo()
{
    // The length is given explicitly so that the zero bytes inside the literal are kept, making a
    // 24-byte header.
    QByteArray bytes("\x00\x00\x00\x18" "ftypisom\x00\x00\x02\x00" "isommp41", 24);
    // 102400 + 4096 = 106496 filler bytes, so the whole file is always over kMinVideoBytes.
    const QByteArray filler(kMinVideoBytes + 4096, '\x5a');
    QByteArray free = QByteArray::fromHex("00000000") + "free" + filler;
    // The box size includes its own 8 header bytes, 106496 + 8 = 106504, and is written big-endian
    // over the four zero bytes.
    const quint32 size = quint32(free.size());
    free[0] = char(size >> 24);
    free[1] = char(size >> 16);
    free[2] = char(size >> 8);
    free[3] = char(size);
    return bytes + free;
}

} // namespace

QByteArray DemoCatalogue::makeImage(int width, int height, unsigned rgb, bool wideGamut, const char *format)
{
    // The image is filled with one colour, then an 8-pixel-wide light band is drawn per row, from
    // x = y - 4 to y + 3, clipped at both sides.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(rgb));
    // A diagonal band so that a scaled or converted copy is not one flat colour.
    for (int y = 0; y < height; ++y)
        for (int x = qMax(0, y - 4); x < qMin(width, y + 4); ++x)
            image.setPixel(x, y, qRgb(250, 250, 250));
    // Tags the image as Display P3 or sRGB, so the demo media come in both colour spaces.
    image.setColorSpace(QColorSpace(wideGamut ? QColorSpace::DisplayP3 : QColorSpace::SRgb));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

QByteArray DemoCatalogue::makeVideo()
{
    // Built once per process; every later call returns the same bytes without running GStreamer
    // again.
    static const QByteArray video = [] {
        const QByteArray encoded = encodeWithGStreamer();
        return encoded.isEmpty() ? fillerVideo() : encoded;
    }();
    return video;
}

DemoCatalogue DemoCatalogue::demo()
{
    // Built once; since demo() returns by value, each caller gets its own copy and changes to it
    // stay local.
    static const DemoCatalogue catalogue = [] {
        DemoCatalogue c;
        // The order here sets tar_name1 to tar_name5 in the home reply.
        c.mainMenus = Json::array({menu("品牌介绍", "ABOUT US", 1), menu("当季新品", "NEW PRODUCTS", 1), worksMenu(),
                                   menu("价目表", "PRICE", 1), menu("微电影", "FILMS", 0)});
        c.shopTypes = Json::array({Json{{"id", "7"}, {"name", "推荐"}, {"sort", "21"}, {"englishname", "RECOMMEND"}},
                                   Json{{"id", "8"}, {"name", "热门"}, {"sort", "22"}, {"englishname", "HOT"}}});
        c.carousel = {
            {QStringLiteral("media/home/banner1.jpg"), makeImage(96, 64, 0x3366aa, false, "jpg"), "image/jpeg"},
            {QStringLiteral("media/home/banner2.jpg"), makeImage(96, 64, 0xcc3344, true, "jpg"), "image/jpeg"},
            {QStringLiteral("media/home/banner3.png"), makeImage(96, 64, 0x22aa55, true, "png"), "image/png"},
        };
        c.indexVideo = {QStringLiteral("media/video/index.mp4"), makeVideo(), "video/mp4"};
        c.logos = {
            {QStringLiteral("logo_wedding.png"),
             {QStringLiteral("media/logo/wedding.png"), makeImage(48, 48, 0xdd9922, true, "png"), "image/png"}},
            {QStringLiteral("logo_portrait.jpg"),
             {QStringLiteral("media/logo/portrait.jpg"), makeImage(48, 48, 0x8844cc, false, "jpg"), "image/jpeg"}},
        };
        // The leaf nodes name their logos by the same keys used in logos, so a reply can be
        // matched to the shop_logo list.
        c.categoryTree = Json::array({Json{
            {"id", 4},
            {"name", "婚纱"},
            {"englishname", "WEDDING"},
            {"child", Json::array({Json{{"id", 41},
                                        {"name", "室内"},
                                        {"workids", ""},
                                        {"child", Json::array({Json{{"id", 411},
                                                                    {"name", "经典"},
                                                                    {"shop_logoname", "logo_wedding.png"},
                                                                    {"workids", ""}},
                                                               Json{{"id", 412},
                                                                    {"name", "人像"},
                                                                    {"shop_logoname", "logo_portrait.jpg"},
                                                                    {"workids", ""}}})}}})}}});
        c.addDemoWorks();
        addPriceListAndFilms(c);
        return c;
    }();
    return catalogue;
}

Json DemoCatalogue::homeReply(const QString &baseUrl) const
{
    Json basic = Json::object();
    // Each menu is stored as a JSON string, not an object: five menus give tar_name1 to tar_name5,
    // and tar_name6 is the string "null".
    for (std::size_t i = 0; i < mainMenus.size(); ++i)
        basic["tar_name" + std::to_string(i + 1)] = mainMenus[i].dump();
    basic["tar_name6"] = "null";
    basic["bannertype"] = str(bannertype);
    // An empty video path gives an empty string; otherwise the path is joined to the base URL.
    basic["index_video"] = indexVideo.path.isEmpty() ? std::string() : str(baseUrl + indexVideo.path);
    basic["index_video_name"] = "";
    Json covers = Json::array();
    for (const MediaFile &file : carousel)
        covers.push_back(Json{{"url", str(baseUrl + file.path)}});
    basic["index_covers_weps"] = covers;
    return Json{{"code", "1"}, {"msg", "ok"}, {"shop_type", shopTypes}, {"basic", basic}};
}

Json DemoCatalogue::shopTypesReply(const QString &baseUrl) const
{
    Json shopLogo = Json::array();
    for (const Logo &logo : logos)
        shopLogo.push_back(Json{{"url", str(baseUrl + logo.file.path)}, {"name", str(logo.name)}});
    return Json{{"code", "1"}, {"msg", "ok"}, {"data", categoryTree}, {"shop_logo", shopLogo}};
}

void DemoCatalogue::serveMedia(ShopStandin &server) const
{
    // Files with an empty path are skipped; the others are served at "/" followed by their path.
    auto serve = [&server](const MediaFile &file) {
        if (!file.path.isEmpty())
            server.serveFile(QLatin1Char('/') + file.path, file.bytes, file.contentType);
    };
    for (const MediaFile &file : carousel)
        serve(file);
    serve(indexVideo);
    for (const Logo &logo : logos)
        serve(logo.file);
    servePriceListAndFilmMedia(server);
}

void DemoCatalogue::install(ShopStandin &server) const
{
    serveMedia(server);
    // Each handler holds this copy, so the catalogue may go away after install; the server is
    // captured by reference and must outlive the handlers, and baseUrl is read on each request.
    const DemoCatalogue self = *this;
    server.setHandler(QStringLiteral("Localg"), QStringLiteral("index"), QStringLiteral("index"),
                      [self, &server](const StandinRequest &) { return StandinReply::json(self.homeReply(server.baseUrl())); });
    server.setHandler(QStringLiteral("Localg"), QStringLiteral("index"), QStringLiteral("get_all_shop_types"),
                      [self, &server](const StandinRequest &) {
                          return StandinReply::json(self.shopTypesReply(server.baseUrl()));
                      });
}
