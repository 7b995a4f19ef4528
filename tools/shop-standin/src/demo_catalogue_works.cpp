// The demo shop's works, brand introduction and new products.
#include "demo_catalogue.h"

#include "shop_standin.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QRandomGenerator>
#include <cmath>

using Json = nlohmann::ordered_json;

namespace {

// Addresses in the stored records begin with this marker, which a reply replaces by the
// server's base address.
const std::string kBase = "{base}";

// Naming a file through this helper also appends it to the catalogue's worksMedia, so one call
// registers a file to serve and returns the address a record stores; catalogue must outlive the
// helper.
struct WorkMedia
{
    DemoCatalogue *catalogue;
    QString folder; // such as "media/works/108"

    // Serves one image of the folder and gives its relative address.
    std::string image(const char *file, unsigned rgb, bool wideGamut = false, int width = 96, int height = 64)
    {
        const QString path = folder + '/' + QString::fromLatin1(file);
        const bool png = path.endsWith(QLatin1String(".png"));
        catalogue->worksMedia.append({path, DemoCatalogue::makeImage(width, height, rgb, wideGamut, png ? "png" : "jpg"),
                                      png ? QByteArrayLiteral("image/png") : QByteArrayLiteral("image/jpeg")});
        // Returns an address such as "{base}media/works/108/cover.jpg", which withBase later turns
        // into an absolute one.
        return kBase + path.toStdString();
    }
    std::string video(const char *file)
    {
        const QString path = folder + '/' + QString::fromLatin1(file);
        catalogue->worksMedia.append({path, DemoCatalogue::makeVideo(), QByteArrayLiteral("video/mp4")});
        return kBase + path.toStdString();
    }
};

// images_webps: a JSON text of {url, width, height}.
std::string detailsText(const std::vector<std::string> &urls, const Json &width = 96, const Json &height = 64)
{
    // width and height are copied into each entry as given, so 96 gives a JSON number and "1920"
    // gives a string. The list comes back as JSON text for a string field.
    Json list = Json::array();
    for (const std::string &url : urls)
        list.push_back(Json{{"url", url}, {"width", width}, {"height", height}});
    return list.dump();
}

Json workRecord(const std::string &id, const char *name, const std::string &cover)
{
    // Optional fields start as empty strings, and isvideoworks and sort start as "0", so callers
    // set only what a work has.
    return Json{{"id", id},           {"name", name},         {"cover_webp", cover}, {"cover2_webp", ""},
                {"cover3_webp", ""},  {"cover4_webp", ""},    {"images_webps", ""},  {"videourl", ""},
                {"videoname", ""},    {"videoimgsrc", ""},    {"isvideoworks", "0"}, {"sort", "0"}};
}

Json withBase(const Json &records, const QString &baseUrl)
{
    // Working on the dumped text also reaches markers inside nested JSON text such as
    // images_webps. The search resumes after the inserted base, so a base that itself contains the
    // marker is not rescanned.
    std::string text = records.dump();
    const std::string base = baseUrl.toStdString();
    for (std::size_t at = text.find(kBase); at != std::string::npos; at = text.find(kBase, at + base.size()))
        text.replace(at, kBase.size(), base);
    return Json::parse(text);
}

Json category(int id, const char *name, const char *workids, Json children = Json::array())
{
    // children defaults to an empty array, so every category made here has a "child" field.
    return Json{{"id", id}, {"name", name}, {"workids", workids}, {"child", std::move(children)}};
}

} // namespace

void DemoCatalogue::addDemoWorks()
{
    // Wedding works: main and second covers, a landscape and a portrait cover, a photo listed
    // twice, and two works with a video (one names its file, one leaves that to the address).
    WorkMedia w108{this, QStringLiteral("media/works/108")};
    Json forest = workRecord("108", "森系婚纱", w108.image("cover.jpg", 0x557744));
    forest["cover2_webp"] = w108.image("cover2.png", 0x669955, true);
    forest["images_webps"] = detailsText({w108.image("d1.jpg", 0x446633), w108.image("d2.jpg", 0x335522, true),
                                          w108.image("d3.png", 0x224411)});

    WorkMedia w107{this, QStringLiteral("media/works/107")};
    Json night = workRecord("107", "城市夜景", w107.image("cover.jpg", 0x223366));
    night["cover3_webp"] = w107.image("wide.jpg", 0x334477, false, 128, 64);
    night["cover4_webp"] = w107.image("tall.jpg", 0x445588, false, 64, 128);
    // The same address is listed twice while only one file is registered, so the server serves
    // that photo once.
    const std::string nightPhoto = w107.image("d1.jpg", 0x112255);
    night["images_webps"] = detailsText({nightPhoto, w107.image("d2.jpg", 0x556699), nightPhoto});
    night["videourl"] = w107.video("film.mp4");
    night["videoimgsrc"] = w107.image("poster.jpg", 0x000033);
    night["isvideoworks"] = "1";

    WorkMedia w106{this, QStringLiteral("media/works/106")};
    Json beach = workRecord("106", "海边旅拍", w106.image("cover.jpg", 0x3388aa));
    beach["cover2_webp"] = w106.image("cover2.jpg", 0x4499bb);
    beach["cover3_webp"] = w106.image("wide.png", 0x55aacc, true, 128, 64);
    beach["cover4_webp"] = w106.image("tall.jpg", 0x66bbdd, false, 64, 128);
    // These details declare 1920 by 1280 as text while the files are 96 by 64, unlike the forest's
    // numeric sizes.
    beach["images_webps"] = detailsText({w106.image("d1.jpg", 0x2277aa), w106.image("d2.jpg", 0x116699)}, "1920", "1280");
    beach["videourl"] = w106.video("clip.mp4");
    beach["videoname"] = "beach_clip.mp4";
    beach["videoimgsrc"] = w106.image("poster.jpg", 0x003344);
    beach["isvideoworks"] = "1";

    // A portrait work without detail photos, and a family work whose detail list is empty.
    WorkMedia w105{this, QStringLiteral("media/works/105")};
    Json street = workRecord("105", "街头写真", w105.image("cover.jpg", 0xaa5533));
    // The street record has no images_webps field, the family record has the text "[]", and the
    // other records keep workRecord's empty string.
    street.erase("images_webps");
    WorkMedia w104{this, QStringLiteral("media/works/104")};
    Json family = workRecord("104", "全家福", w104.image("cover.jpg", 0xbb8844, true));
    family["images_webps"] = "[]";

    works = Json::array({forest, night, beach, street, family});
    // Seven more wedding works, each a cover and one photo, so that the chip below holds a dozen.
    static const char *const kMoreNames[] = {"草坪婚礼", "教堂誓言", "古堡婚纱", "湖畔晨光", "花海婚纱", "雪山之约", "复古胶片"};
    for (int n = 0; n < 7; ++n) {
        const std::string id = std::to_string(103 - n);
        WorkMedia media{this, QStringLiteral("media/works/%1").arg(103 - n)};
        // For n = 2 this gives work "101" in media/works/101, named kMoreNames[2], whose detail
        // photo takes the cover's colour plus 0x101010.
        const unsigned rgb = 0x604050u + 0x0a1408u * unsigned(n);
        Json work = workRecord(id, kMoreNames[n], media.image("cover.jpg", rgb));
        work["images_webps"] = detailsText({media.image("d1.jpg", rgb + 0x101010u)});
        works.push_back(std::move(work));
    }

    // Relies on the tree already holding a first level-1 entry whose first child has at least two
    // level-3 entries.
    Json &wedding = categoryTree[0]["child"][0]["child"];
    wedding[0]["workids"] = "108, 107";
    wedding[1]["workids"] = "106";
    // A chip of a dozen works whose logo the server never sends.
    wedding.push_back(Json{{"id", 413},
                           {"name", "精选"},
                           {"shop_logoname", "logo_missing.png"},
                           {"workids", "108,107,106,105,104,103,102,101,100,99,98,97"}});
    // A level-2 tab without children: its own works only.
    categoryTree[0]["child"].push_back(category(42, "外景", "106, 105"));
    // Removes the "child" field outright from the second level-2 entry, while category() always
    // writes one, even if it is empty.
    categoryTree[0]["child"][1].erase("child");
    // The level-1 record of the demo shop type "推荐" (sort 21), whose tab is the type's id.
    categoryTree.push_back(Json{{"id", 21},
                                {"name", "推荐"},
                                {"englishname", "RECOMMEND"},
                                {"child", Json::array({category(7, "推荐", "108, 106, 104")})}});
    categoryTree.push_back(Json{{"id", 5},
                                {"name", "写真"},
                                {"englishname", "PORTRAIT"},
                                {"child", Json::array({category(52, "街拍", "105")})}});
    categoryTree.push_back(Json{{"id", 6},
                                {"name", "全家福"},
                                {"englishname", "FAMILY"},
                                {"child", Json::array({category(61, "室内", "104")})}});

    WorkMedia about1{this, QStringLiteral("media/about/1")};
    WorkMedia about2{this, QStringLiteral("media/about/2")};
    // The second introduction has no images_webps, and the second new product has an empty one.
    aboutUs = Json::array(
        {Json{{"id", "1"},
              {"title", "品牌故事"},
              {"cover_webp", about1.image("cover.jpg", 0x884422)},
              {"images_webps", detailsText({about1.image("story1.jpg", 0x773311), about1.image("story2.png", 0x662200, true)})}},
         Json{{"id", "2"}, {"title", "团队介绍"}, {"cover_webp", about2.image("team.jpg", 0x448822)}}});

    WorkMedia new11{this, QStringLiteral("media/xinpin/11")};
    WorkMedia new12{this, QStringLiteral("media/xinpin/12")};
    newProducts = Json::array(
        {Json{{"id", "11"},
              {"name", "春季新品"},
              {"cover_webp", new11.image("cover.jpg", 0xcc6699)},
              {"images_webps", detailsText({new11.image("p1.jpg", 0xbb5588), new11.image("p2.jpg", 0xaa4477)}, "96", "64")}},
         Json{{"id", "12"}, {"name", "夏日限定"}, {"cover_webp", new12.image("cover.png", 0x33cccc, true)}, {"images_webps", ""}}});
}

// Draws a deterministic landscape from seed: a sky gradient above a wavy ridge and a darker land
// gradient below it, with per-pixel grain, tagged sRGB.
QImage DemoCatalogue::makePhoto(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    const int hue = random.bounded(360);
    const QColor skyTop = QColor::fromHsv(hue, 90, 235);
    const QColor skyLow = QColor::fromHsv((hue + 30) % 360, 40, 250);
    const QColor land = QColor::fromHsv((hue + 150) % 360, 120, 120);
    const double phase = random.bounded(1000) / 100.0;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const double t = double(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            // The ridge lies between 0.38 and 0.72 of the height, since the two waves add at most
            // ±0.17 to 0.55.
            const double ridge = 0.55 + 0.12 * std::sin(u * 7 + phase) + 0.05 * std::sin(u * 23 + phase * 2);
            const QColor &a = t < ridge ? skyTop : land;
            const QColor &b = t < ridge ? skyLow : land.darker(160);
            // k runs from 0 to 1 within each band. With the ridge at 0.55, a row at t = 0.275 gets
            // k = 0.5, halfway between skyTop and skyLow.
            const double k = t < ridge ? t / ridge : (t - ridge) / (1 - ridge);
            // Grain in -10..10 is added to all three channels and clamped to 0..255. Because each
            // pixel draws from the generator, the image depends on its size as well as its seed.
            const int grain = random.bounded(-10, 11);
            line[x] = qRgb(qBound(0, int(a.red() + (b.red() - a.red()) * k) + grain, 255),
                           qBound(0, int(a.green() + (b.green() - a.green()) * k) + grain, 255),
                           qBound(0, int(a.blue() + (b.blue() - a.blue()) * k) + grain, 255));
        }
    }
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

// Adds work 109, a cover and twelve 2250 by 1500 photos, to largeWorksMedia with a generator
// instead of bytes.
void DemoCatalogue::addLargeDemoWork()
{
    const QString folder = QStringLiteral("media/works/109/");
    auto add = [this, &folder](const QString &file, quint32 seed) {
        const QString path = folder + file;
        // The lambda captures only seed, so the photo and its JPEGs are made when it is called,
        // not here.
        largeWorksMedia.append({path, [seed] {
                                    const QImage photo = makePhoto(2250, 1500, seed);
                                    auto jpeg = [](const QImage &image) {
                                        QByteArray bytes;
                                        QBuffer buffer(&bytes);
                                        buffer.open(QIODevice::WriteOnly);
                                        QImageWriter writer(&buffer, "jpeg");
                                        writer.setQuality(88);
                                        writer.write(image);
                                        return bytes;
                                    };
                                    QMap<int, QByteArray> sizes;
                                    // Keys 0 and 2250 share the full-size JPEG at quality 88; keys
                                    // 1000 and 100 hold copies smoothly scaled to those widths.
                                    sizes[0] = sizes[2250] = jpeg(photo);
                                    for (int width : {1000, 100})
                                        sizes[width] = jpeg(photo.scaledToWidth(width, Qt::SmoothTransformation));
                                    return sizes;
                                }});
        return kBase + path.toStdString();
    };
    Json work = workRecord("109", "大片样张", add(QStringLiteral("cover.jpg"), 900));
    std::vector<std::string> details;
    // Names are zero-padded, photo01.jpg to photo12.jpg, with seeds 1 to 12; the cover uses seed
    // 900.
    for (int i = 1; i <= 12; ++i)
        details.push_back(add(QStringLiteral("photo%1.jpg").arg(i, 2, 10, QLatin1Char('0')), quint32(i)));
    work["images_webps"] = detailsText(details, "2250", "1500");
    works.insert(works.begin(), work);
    Json &first = categoryTree[0]["child"][0]["child"][0];
    // get<std::string> throws unless workids is already a string. An empty list becomes "109", and
    // "108, 107" becomes "109, 108, 107".
    const std::string listed = first["workids"].get<std::string>();
    first["workids"] = listed.empty() ? std::string("109") : "109, " + listed;
}

void DemoCatalogue::generateWorks(int count, int detailsPerWork)
{
    // A few tiny JPEGs shared by every file keep a large catalogue quick to make.
    QList<QByteArray> images;
    // The k-th file added, counting from 0, gets images[k % 8].
    for (unsigned i = 0; i < 8; ++i)
        images << makeImage(16, 12, 0x203040 + i * 0x101010, false, "jpg");
    // worksMedia is emptied in whole, not only of earlier works' files.
    worksMedia.clear();
    works = Json::array();
    // Counting down gives ids in descending order, and a count below 1 leaves works empty. With
    // count 2 and one detail each, the works are "2" then "1", with files media/gen/2/cover.jpg,
    // media/gen/2/d1.jpg and so on.
    for (int n = count; n >= 1; --n) {
        const QString folder = QStringLiteral("media/gen/%1/").arg(n);
        auto add = [&](const QString &file) {
            const QString path = folder + file;
            worksMedia.append({path, images[int(worksMedia.size() % images.size())], QByteArrayLiteral("image/jpeg")});
            return kBase + path.toStdString();
        };
        Json work = workRecord(std::to_string(n), "作品", add(QStringLiteral("cover.jpg")));
        std::vector<std::string> details;
        for (int d = 1; d <= detailsPerWork; ++d)
            details.push_back(add(QStringLiteral("d%1.jpg").arg(d)));
        work["images_webps"] = detailsText(details, 16, 12);
        works.push_back(std::move(work));
    }
}

Json DemoCatalogue::worksPage(const QString &baseUrl, int page, int perPage) const
{
    Json slice = Json::array();
    // Pages count from 1: page 3 with perPage 50 gives records 100 to 149. A page below 1 acts as
    // 1, a perPage below 1 acts as 1, and a page past the end gives an empty array.
    const std::size_t begin = std::size_t(qMax(0, page - 1)) * std::size_t(qMax(1, perPage));
    for (std::size_t i = begin; i < works.size() && i < begin + std::size_t(qMax(1, perPage)); ++i)
        slice.push_back(works[i]);
    return withBase(slice, baseUrl);
}

Json DemoCatalogue::aboutUsPart(const QString &baseUrl) const
{
    return withBase(aboutUs, baseUrl);
}

Json DemoCatalogue::newProductsPart(const QString &baseUrl) const
{
    return withBase(newProducts, baseUrl);
}

Json DemoCatalogue::catalogueReply(const QString &baseUrl) const
{
    return Json{{"code", "1"},
                {"msg", "ok"},
                {"aboutme", aboutUsPart(baseUrl)},
                {"xinpin", newProductsPart(baseUrl)},
                {"taocan", taocanPart(baseUrl)},
                {"mv", mvPart(baseUrl)}};
}

void DemoCatalogue::installCatalogueParts(ShopStandin &server) const
{
    // The handler holds a copy of this catalogue, so later changes to the original don't reach
    // replies, and it reads the server's baseUrl on each request.
    ShopStandin *self = &server;
    const DemoCatalogue parts = *this;
    server.setHandler(QStringLiteral("Localg"), QStringLiteral("index"), QStringLiteral("cate"),
                      [self, parts](const StandinRequest &) { return StandinReply::json(parts.catalogueReply(self->baseUrl())); });
}

void DemoCatalogue::installWorks(ShopStandin &server) const
{
    // Plain files are served from their bytes, and large ones through serveGeneratedSizes with
    // their generator.
    for (const MediaFile &file : worksMedia)
        server.serveFile(QLatin1Char('/') + file.path, file.bytes, file.contentType);
    for (const LargeMedia &file : largeWorksMedia)
        server.serveGeneratedSizes(QLatin1Char('/') + file.path, file.make, QByteArrayLiteral("image/jpeg"));
    ShopStandin *self = &server;
    // Only works is copied, since worksPage reads nothing else.
    DemoCatalogue pages;
    pages.works = works;
    server.setHandler(QStringLiteral("Localg"), QStringLiteral("index"), QStringLiteral("allworks"),
                      [self, pages](const StandinRequest &request) {
                          bool ok = false;
                          int page = request.field(QStringLiteral("page")).toInt(&ok);
                          // A missing, non-numeric or non-positive page gives 1, and page_number
                          // likewise falls back to 50.
                          page = ok && page > 0 ? page : 1;
                          int perPage = request.field(QStringLiteral("page_number")).toInt(&ok);
                          perPage = ok && perPage > 0 ? perPage : 50;
                          return StandinReply::json(
                              {{"code", "1"}, {"msg", "ok"}, {"works", pages.worksPage(self->baseUrl(), page, perPage)}});
                      });
}
