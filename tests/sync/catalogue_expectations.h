#pragma once

#include "commons/json_util.h"
#include "demo_catalogue.h"
#include "shop_standin.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QStringList>

// What a mirrored shop folder should hold, worked out from the catalogue's own records.
namespace CatalogueExpectations {

inline const QString kResize = QStringLiteral("x-oss-process=image/resize,m_lfit,limit_1,w_");

// The stored name of a demo address: "<last folder>_<file name>".
inline QString nameOf(const QString &address)
{
    const QStringList parts = address.split('/');
    return parts.size() < 2 ? QString() : parts[parts.size() - 2] + '_' + parts.last();
}
inline QString nameOf(const Json &address)
{
    return nameOf(jsonText(address));
}

// The detail images of a record's images_webps as the details files keep them.
inline Json detailsOf(const Json &record)
{
    Json details = Json::array();
    const QString text = record.contains("images_webps") ? jsonText(record["images_webps"]) : QString();
    if (text.isEmpty())
        return details;
    for (const Json &image : Json::parse(text.toStdString()))
        details.push_back(
            Json{{"name", toStd(nameOf(image["url"]))}, {"url", image["url"]}, {"width", image["width"]}, {"height", image["height"]}});
    return details;
}

// Expected files below imagedatas: relative path → the request that fetches it ("<path>?<query>",
// the query left out for a full-size file).
class Tree
{
public:
    explicit Tree(QString baseUrl) : _base(std::move(baseUrl)) {}
    void add(const QString &folder, const QString &file, const Json &address, const QString &width)
    {
        QString path = jsonText(address).mid(_base.size() - 1); // keeps the leading "/"
        _files.insert(folder + '/' + file, width.isEmpty() ? path : path + '?' + kResize + width);
    }
    QStringList files() const { return _files.keys(); }
    // Every request once, sorted.
    QStringList requests() const
    {
        QStringList list = _files.values();
        list.sort();
        return list;
    }

private:
    QString _base;
    QMap<QString, QString> _files;
};

// The details file's entries of works records (index/allworks form): detail photos and video.
inline Json worksDetails(const Json &records)
{
    Json list = Json::array();
    for (const Json &r : records) {
        const bool hasVideo = r["videourl"] != "";
        const Json videoName = hasVideo && r["videoname"] == "" ? Json(toStd(nameOf(r["videourl"]))) : r["videoname"];
        Json video{{"imagename", hasVideo && r["videoimgsrc"] != "" ? toStd(nameOf(r["videoimgsrc"])) : ""},
                   {"imageurl", r["videoimgsrc"]},
                   {"videoname", videoName},
                   {"videourl", r["videourl"]}};
        list.push_back(Json{{"id", r["id"]}, {"details", detailsOf(r)}, {"video", video}, {"isvideoworks", r["isvideoworks"]}});
    }
    return list;
}

// The works' media in "<id>/": each cover at coverWidth and 2250, each detail photo at 2250, 100
// and coverWidth, and a video work's poster (100, 1000) and full-size video.
inline void addWorksMedia(Tree &tree, const Json &records, const QString &coverWidth)
{
    const Json details = worksDetails(records);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Json &r = records[i];
        const QString id = jsonText(r["id"]);
        for (const char *key : {"cover_webp", "cover2_webp", "cover3_webp", "cover4_webp"}) {
            if (r[key] == "")
                continue;
            tree.add(id, "1000_" + nameOf(r[key]), r[key], coverWidth);
            tree.add(id, "2250_" + nameOf(r[key]), r[key], "2250");
        }
        for (const Json &d : details[i]["details"]) {
            tree.add(id, "2250_" + jsonText(d["name"]), d["url"], "2250");
            tree.add(id, "100_" + jsonText(d["name"]), d["url"], "100");
            tree.add(id, "1000_" + jsonText(d["name"]), d["url"], coverWidth);
        }
        const Json &video = details[i]["video"];
        if (video["videourl"] == "")
            continue;
        tree.add(id, "100_" + jsonText(video["imagename"]), video["imageurl"], "100");
        tree.add(id, "1000_" + jsonText(video["imagename"]), video["imageurl"], "1000");
        tree.add(id, jsonText(video["videoname"]), video["videourl"], {});
    }
}

// A brand-introduction or new-products section's media in "<prefix><id>/": the cover at 1000 and
// 2250, each detail photo at 2250, 100 and 1000.
inline void addEntrySectionMedia(Tree &tree, const Json &records, const QString &prefix)
{
    for (const Json &r : records) {
        const QString folder = prefix + jsonText(r["id"]);
        const QString cover = nameOf(r["cover_webp"]);
        tree.add(folder, "1000_" + cover, r["cover_webp"], "1000");
        tree.add(folder, "2250_" + cover, r["cover_webp"], "2250");
        for (const Json &d : detailsOf(r)) {
            tree.add(folder, "2250_" + jsonText(d["name"]), d["url"], "2250");
            tree.add(folder, "100_" + jsonText(d["name"]), d["url"], "100");
            tree.add(folder, "1000_" + jsonText(d["name"]), d["url"], "1000");
        }
    }
}

// A page cover's two stored sizes in folder ("<folder>/" form).
inline QStringList coverSizes(const QString &folder, const QString &path)
{
    return {folder + "1000_" + nameOf(path), folder + "2250_" + nameOf(path)};
}

// The price list's package folders "-3_<id>/": two cover sizes, three sizes of each detail; sorted.
inline QStringList priceListMedia(const DemoCatalogue &c)
{
    QStringList files;
    for (const DemoCatalogue::PriceStore &store : c.priceStores) {
        for (const DemoCatalogue::Package &package : store.packages) {
            const QString folder = "-3_" + package.id + '/';
            files << coverSizes(folder, package.cover.path);
            for (const DemoCatalogue::PackageDetail &d : package.details)
                for (const char *prefix : {"100_", "1000_", "2250_"})
                    files << folder + prefix + nameOf(d.file.path);
        }
    }
    files.sort();
    return files;
}

// The film folders "-4_<id>/": two cover sizes and the video, named after its title (".mp4"
// stays implied) or else after its address; a film in two stores is stored once; sorted.
inline QStringList filmMedia(const DemoCatalogue &c)
{
    QStringList files;
    for (const DemoCatalogue::FilmStore &store : c.filmStores) {
        for (const DemoCatalogue::Film &film : store.films) {
            const QString folder = "-4_" + film.id + '/';
            files << coverSizes(folder, film.cover.path);
            if (!film.video.path.isEmpty())
                files << folder + (film.videotitle.isEmpty() ? nameOf(film.video.path) : film.videotitle);
        }
    }
    files.removeDuplicates();
    files.sort();
    return files;
}

// Relative paths of the files below root, sorted.
inline QStringList filesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(root.size() + 1);
    files.sort();
    return files;
}

// The media requests the stand-in received ("<path>?<query>"), sorted.
inline QStringList mediaRequests(const ShopStandin &server, const QString &prefix = QStringLiteral("/media/"))
{
    QStringList list;
    for (const StandinRequest &request : server.requests())
        if (request.path.startsWith(prefix))
            list << (request.query.isEmpty() ? request.path : request.path + '?' + request.query);
    list.sort();
    return list;
}

} // namespace CatalogueExpectations
