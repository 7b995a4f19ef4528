#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

class ShopStandin;

// The small demo shop that the stand-in serves: home data with its menus, carousel images and
// index video, and the category tree with its logos. Some images carry a wide-gamut (Display P3)
// profile so that the app's sRGB normalising has work to do. Media addresses are made from the
// server's own base address, so the app downloads everything from the stand-in.
//
// The value is plain data: a test can take demo(), change a field and install its own variant.
class DemoCatalogue
{
public:
    struct MediaFile
    {
        QString path; // URL path below the server's base, such as "media/home/banner1.jpg"
        QByteArray bytes;
        QByteArray contentType;
    };
    struct Logo
    {
        QString name; // the stored file name the category tree refers to
        MediaFile file;
    };

    // The price list and the films (demo_catalogue_price_films.cpp).
    struct PackageDetail
    {
        MediaFile file;
        QString width; // sent as text, as the shop's server does
        QString height;
    };
    struct Package
    {
        QString id;
        QString name;
        MediaFile cover;
        QList<PackageDetail> details;
    };
    struct PriceStore
    {
        nlohmann::ordered_json storeid;
        QString storename;
        QList<Package> packages;
    };
    struct Film
    {
        QString id;
        QString name;
        MediaFile cover;
        MediaFile video;    // empty path: the film has no video
        QString videotitle; // empty: the app names the file after the video's address
        bool recommend = false;
    };
    struct FilmStore
    {
        nlohmann::ordered_json storeid;
        QString storename;
        QList<Film> films;
    };

    QString bannertype = QStringLiteral("0");
    nlohmann::ordered_json mainMenus = nlohmann::ordered_json::array(); // tar_name1 … tar_name5 objects
    nlohmann::ordered_json shopTypes = nlohmann::ordered_json::array();
    nlohmann::ordered_json categoryTree = nlohmann::ordered_json::array();
    QList<MediaFile> carousel;
    MediaFile indexVideo; // empty path: the shop has no index video
    QList<Logo> logos;
    // Works (index/allworks records), brand introduction and new products (index/cate's "aboutme"
    // and "xinpin"), in the server's record form with addresses relative to the server's base,
    // and every media file they name (demo_catalogue_works.cpp).
    nlohmann::ordered_json works = nlohmann::ordered_json::array();
    nlohmann::ordered_json aboutUs = nlohmann::ordered_json::array();
    nlohmann::ordered_json newProducts = nlohmann::ordered_json::array();
    QList<MediaFile> worksMedia;
    QList<PriceStore> priceStores;
    QList<FilmStore> filmStores;

    // The demo shop; its media are made once per process.
    static DemoCatalogue demo();

    // The reply of index/index and of index/get_all_shop_types for a server at baseUrl.
    nlohmann::ordered_json homeReply(const QString &baseUrl) const;
    nlohmann::ordered_json shopTypesReply(const QString &baseUrl) const;
    // The `taocan` and `mv` parts of the index/cate reply.
    nlohmann::ordered_json taocanPart(const QString &baseUrl) const;
    nlohmann::ordered_json mvPart(const QString &baseUrl) const;

    // Serves every media file and answers index/index and index/get_all_shop_types from this value.
    void install(ShopStandin &server) const;
    void serveMedia(ShopStandin &server) const;

    // The demo works, spread over the category tree, with the brand introduction and new products.
    void addDemoWorks();
    // Replaces the works by count generated ones, each with a cover and detailsPerWork detail
    // photos, all tiny JPEGs.
    void generateWorks(int count, int detailsPerWork);
    // Records with their relative addresses made absolute for a server at baseUrl.
    nlohmann::ordered_json worksPage(const QString &baseUrl, int page, int perPage) const;
    nlohmann::ordered_json aboutUsPart(const QString &baseUrl) const;
    nlohmann::ordered_json newProductsPart(const QString &baseUrl) const;
    // The whole index/cate reply for a server at baseUrl.
    nlohmann::ordered_json catalogueReply(const QString &baseUrl) const;
    // Answers index/cate from this value.
    void installCatalogueParts(ShopStandin &server) const;
    // Serves worksMedia and answers index/allworks page by page from this value.
    void installWorks(ShopStandin &server) const;
    void servePriceListAndFilmMedia(ShopStandin &server) const;
    static void addPriceListAndFilms(DemoCatalogue &catalogue);
    // More films and packages in the first stores, so that the film and price pages scroll when
    // the program runs (tests keep the small demo).
    static void addShowroomFillers(DemoCatalogue &catalogue);

    // A small image in the given colour, JPEG ("jpg") or PNG ("png"), tagged Display P3 when
    // wideGamut is set, else sRGB.
    static QByteArray makeImage(int width, int height, unsigned rgb, bool wideGamut, const char *format);
    // A short MP4 video, larger than 100 KiB so that the app takes it for complete.
    static QByteArray makeVideo();
};
