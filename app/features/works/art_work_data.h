#pragma once

#include "commons/json_util.h"

#include <QString>
#include <QStringList>

// Ids of the catalogue files are integers in some records and texts in others; every comparison
// of the works screens goes by the text form, so 12 and "12" are one id.
bool artworkIdsEqual(const Json &a, const Json &b);

// A map's value under key; fallback when the value is no map or lacks the key.
Json artworkField(const Json &map, const char *key, const Json &fallback = Json());
// A map's list under key; an empty list for anything else ("child" may be missing or odd).
Json artworkList(const Json &map, const char *key);
// commonDatas keeps the chosen category and the level-2 parent as whole numbers; an id that does
// not read as one is kept as "none" (-1).
qint64 artworkWholeNumber(const Json &id);

// The pure steps of the works browser's loads: work-id texts, the cover cut, and the two routines
// that turn the catalogue records into grid items. The routines take one map of plain values and
// touch no shared state, so they run on a worker thread.
class ArtWorkData final
{
public:
    ArtWorkData() = delete;

    static inline const QString kTag = QStringLiteral("artwork");
    static inline const QString kLogoFolder = QStringLiteral("-7_1");

    // Trimmed, split on commas, blanks, repeats (first kept) and pieces that are no ids dropped,
    // joined with commas.
    static QString _normalizeWorkidsString(const Json &value);
    // The ids of every text in order, without repeats.
    static QString _mergeTertiaryWorkidsIterable(const QStringList &texts);

    // {workids, workLists, field, columnsPerRow, userPath} -> work items padded to whole rows.
    static Json _artworkHandleDatasWorker(const Json &input);
    // The cover files of the first count items the works worker makes of the same input, quietly
    // (the worker logs refused names), so their decodes can start before the whole list is made.
    // One text per item, in the items' order: empty for an item without a cover file. The works
    // are passed apart from the rest of the input (read in place, not copied).
    static QStringList firstWorkThumbs(const Json &works, const Json &input, qsizetype count);
    // {workLists, field, columnsPerRow, userPath} -> category items padded to whole rows.
    static Json _artworkHandleDatasCateWorker(const Json &input);

    // The cover file of a work card: "<shop>/imagedatas/<id>/<url>" or, failing that, the
    // "urlYuan" file, whichever exists first. A name the path check refuses is never looked for;
    // it logs one WARN line (when warn is set; a card that looks again stays quiet) and gives
    // nothing.
    static std::optional<QString> workThumbPath(const QString &shopDir, const QString &id, const QString &url,
                                                const QString &urlYuan, bool warn = true);
    // "<shop>/imagedatas/-7_1/<logo>" when it exists, under the same rule.
    static std::optional<QString> logoThumbPath(const QString &shopDir, const QString &logo, bool warn = true);

    // The work records kept from "-6images.dat": every map's id, name, nameF, nameH, nameS, title.
    static Json worksFromList(const Json &list);
};
