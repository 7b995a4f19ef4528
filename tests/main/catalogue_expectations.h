#pragma once

#include "commons/json_util.h"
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
