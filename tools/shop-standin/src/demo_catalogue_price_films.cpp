// The demo shop's price list and films: three stores each, one of them empty, packages with and
// without detail images (JPEG and PNG), films with and without a video, one named by the shop
// ("videotitle"), one named after its address, two of them recommended.
#include "demo_catalogue.h"

#include "shop_standin.h"

using Json = nlohmann::ordered_json;

namespace {

// Converts to the UTF-8 std::string that the JSON values built here hold.
std::string str(const QString &s) { return s.toStdString(); }

// Makes an 80 by 60 image whose format follows the path: a ".png" suffix gives PNG bytes and
// image/png, any other suffix JPEG and image/jpeg.
DemoCatalogue::MediaFile image(const QString &path, unsigned rgb, bool wideGamut)
{
    const bool png = path.endsWith(QLatin1String(".png"));
    return {path, DemoCatalogue::makeImage(80, 60, rgb, wideGamut, png ? "png" : "jpg"),
            png ? QByteArray("image/png") : QByteArray("image/jpeg")};
}

// Every video gets the same makeVideo() bytes typed video/mp4, whatever the suffix, so film 12's
// ".mov" address still gets MP4 content.
DemoCatalogue::MediaFile video(const QString &path)
{
    return {path, DemoCatalogue::makeVideo(), "video/mp4"};
}

// The declared width and height are text and match the 80 by 60 image made for the detail, which
// is never wide-gamut.
DemoCatalogue::PackageDetail detail(const QString &path, unsigned rgb)
{
    return {image(path, rgb, false), QStringLiteral("80"), QStringLiteral("60")};
}

} // namespace

void DemoCatalogue::addPriceListAndFilms(DemoCatalogue &c)
{
    // Store "1" has one package with a JPEG and a PNG detail and one with none, store 2 has one
    // package and store "3" has none; store 2's storeid is a JSON number while the others are
    // strings, and taocanPart passes each through unchanged.
    c.priceStores = {
        {"1",
         QStringLiteral("旗舰店"),
         {{QStringLiteral("101"),
           QStringLiteral("婚纱至尊套系"),
           image(QStringLiteral("media/taocan/101/cover.jpg"), 0xaa7744, true),
           {detail(QStringLiteral("media/taocan/101/d1.jpg"), 0x335577),
            detail(QStringLiteral("media/taocan/101/d2.png"), 0x557733)}},
          {QStringLiteral("102"), QStringLiteral("轻奢写真套系"), image(QStringLiteral("media/taocan/102/cover.png"), 0x7744aa, false), {}}}},
        {2,
         QStringLiteral("城东店"),
         {{QStringLiteral("201"),
           QStringLiteral("儿童成长套系"),
           image(QStringLiteral("media/taocan/201/cover.jpg"), 0x44aa77, false),
           {detail(QStringLiteral("media/taocan/201/d1.jpg"), 0x993311)}}}},
        {"3", QStringLiteral("新店"), {}},
    };
    // Film 21's title "a.mov" differs from its file name, and film 22's empty MediaFile gives no
    // video address and nothing to serve.
    c.filmStores = {
        {"1",
         QStringLiteral("旗舰店"),
         {{QStringLiteral("11"), QStringLiteral("海边婚礼"), image(QStringLiteral("media/film/11/cover.jpg"), 0x2266cc, true),
           video(QStringLiteral("media/film/11/wedding.mp4")), QString(), true},
          {QStringLiteral("12"), QStringLiteral("城市旅拍"), image(QStringLiteral("media/film/12/cover.png"), 0xcc6622, false),
           video(QStringLiteral("media/film/clips/abc.mov")), QString(), false}}},
        {"2",
         QStringLiteral("城东店"),
         {{QStringLiteral("21"), QStringLiteral("成长记"), image(QStringLiteral("media/film/21/cover.jpg"), 0x66cc22, false),
           video(QStringLiteral("media/film/21/grow.mp4")), QStringLiteral("a.mov"), true},
          {QStringLiteral("22"), QStringLiteral("花絮"), image(QStringLiteral("media/film/22/cover.jpg"), 0x6622cc, false),
           MediaFile{}, QString(), false}}},
        {"3", QStringLiteral("新店"), {}},
    };
}

// Must run after addPriceListAndFilms, since it appends to the stores at indexes 0 and 1, which
// must already exist.
void DemoCatalogue::addShowroomFillers(DemoCatalogue &c)
{
    static const QStringList places = {QStringLiteral("海岛"), QStringLiteral("森林"), QStringLiteral("古城"),
                                       QStringLiteral("雪山"), QStringLiteral("草原"), QStringLiteral("湖畔"),
                                       QStringLiteral("花海"), QStringLiteral("街巷")};
    for (int n = 1; n <= 16; ++n) {
        const QString id = QString::number(300 + n);
        // For n = 9 this gives id 309 and places[8 % 8], so "海岛微电影 9". Odd n go to the second
        // store and even n to the first, eight films each, and n = 5, 10 and 15 are recommended.
        const QString name = places[(n - 1) % places.size()] + QStringLiteral("微电影 %1").arg(n);
        c.filmStores[n % 2].films.append({id, name, image(QStringLiteral("media/film/%1/cover.jpg").arg(id), 0x224466 + unsigned(n) * 0x0a0a04, false),
                                          MediaFile{}, QString(), n % 5 == 0});
    }
    // Twelve packages, ids 401 to 412, are split six per store by the same parity rule, each with
    // one detail photo.
    for (int n = 1; n <= 12; ++n) {
        const QString id = QString::number(400 + n);
        c.priceStores[n % 2].packages.append({id, places[(n - 1) % places.size()] + QStringLiteral("套系 %1").arg(n),
                                              image(QStringLiteral("media/taocan/%1/cover.jpg").arg(id), 0x664422 + unsigned(n) * 0x040a0a, false),
                                              {detail(QStringLiteral("media/taocan/%1/d1.jpg").arg(id), 0x335577)}});
    }
}

Json DemoCatalogue::taocanPart(const QString &baseUrl) const
{
    Json stores = Json::array();
    for (const PriceStore &store : priceStores) {
        Json packages = Json::array();
        for (const Package &package : store.packages) {
            Json item{{"id", str(package.id)}, {"name", str(package.name)}, {"cover_webp", str(baseUrl + package.cover.path)}};
            if (!package.details.isEmpty()) {
                Json details = Json::array();
                for (const PackageDetail &d : package.details)
                    details.push_back(Json{{"url", str(baseUrl + d.file.path)}, {"width", str(d.width)}, {"height", str(d.height)}});
                // The detail list is sent as JSON text inside a string field rather than as a
                // nested array, and a package without details has no images3_webps field at all.
                item["images3_webps"] = details.dump();
            }
            packages.push_back(item);
        }
        stores.push_back(Json{{"storeid", store.storeid}, {"storename", str(store.storename)}, {"taocans", packages}});
    }
    return stores;
}

Json DemoCatalogue::mvPart(const QString &baseUrl) const
{
    Json stores = Json::array();
    for (const FilmStore &store : filmStores) {
        Json films = Json::array();
        for (const Film &film : store.films) {
            Json item{{"id", str(film.id)}, {"name", str(film.name)}, {"cover_webp", str(baseUrl + film.cover.path)}};
            // A film without a video gets an empty videourl rather than a bare base address.
            item["videourl"] = film.video.path.isEmpty() ? std::string() : str(baseUrl + film.video.path);
            item["videotitle"] = str(film.videotitle);
            item["isrecommend"] = film.recommend ? "1" : "0";
            films.push_back(item);
        }
        stores.push_back(Json{{"storeid", store.storeid}, {"storename", str(store.storename)}, {"mvs", films}});
    }
    return stores;
}

void DemoCatalogue::servePriceListAndFilmMedia(ShopStandin &server) const
{
    // Media with an empty path are skipped. Each file is served at "/" plus its path, while
    // replies address it as baseUrl plus the same path.
    auto serve = [&server](const MediaFile &file) {
        if (!file.path.isEmpty())
            server.serveFile(QLatin1Char('/') + file.path, file.bytes, file.contentType);
    };
    for (const PriceStore &store : priceStores) {
        for (const Package &package : store.packages) {
            serve(package.cover);
            for (const PackageDetail &d : package.details)
                serve(d.file);
        }
    }
    for (const FilmStore &store : filmStores) {
        for (const Film &film : store.films) {
            serve(film.cover);
            serve(film.video);
        }
    }
}
