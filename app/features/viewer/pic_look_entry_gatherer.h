#pragma once

#include "commons/json_util.h"

#include <QList>
#include <QString>
#include <optional>

// What the viewer shows of one catalogue entry, gathered once from its data file so that the
// photo list and the wall list stay index-aligned: index i of both names the same photo.
struct PicLookGathered
{
    QList<Json> photos;    // {"url2250", "url100", "isvideo"}, absent values left out
    QList<Json> wallItems; // {"url2250", "url1000", "width", "height"} as stored
    bool startOnWall = false;
    // Set when the data is not shaped as its kind requires; what was gathered before stays.
    std::optional<QString> error;
};

class PicLookEntryGatherer final
{
public:
    PicLookEntryGatherer() = delete;

    static inline const QString kWorksDetails = QStringLiteral("-6imagesDetails.dat");
    static inline const QString kPackages = QStringLiteral("-3images.dat");
    static inline const QString kVideoThumb = QStringLiteral("images/mv.png");
    static inline const QString kVideoWallThumb = QStringLiteral("images/mv1000.png");

    // The entry's folder name below "imagedatas": the id for works, "-<kind>_<id>" otherwise.
    static QString entryFolderName(const QString &dataFile, const QString &idText);
    // The entry-folder path of a stored file name, when folder and name pass the path check.
    static std::optional<QString> entryPath(const QString &shopDir, const QString &dataFile, const QString &idText,
                                            const QString &fileName);

    // Ids are matched by their text, so a work opened by its number finds it stored as text.
    static PicLookGathered gather(const Json &data, const QString &idText, const QString &dataFile,
                                  const QString &shopDir, qint64 imageType);

    // The talk page name and target type of the entry's kind.
    static std::pair<QString, QString> detailKind(const QString &dataFile);
    static QString titleFromLists(const Json &data, const QString &idText);
};
