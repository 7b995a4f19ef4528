#pragma once

#include "commons/json_util.h"

#include <QString>
#include <qcoro/qcorotask.h>

// What the local list screens show, prepared off the UI thread: the works index
// "-6images.dat" read and decoded and each list's cover work found. Cover files are looked up by
// the cards as they are built (ids and names only through the shared path check). A works index that is missing or cannot be read or
// decoded costs only the covers and titles: every list still shows.
class QingListData final
{
public:
    QingListData() = delete;

    static inline const QString kWorksIndexFile = QStringLiteral("-6images.dat");

    // The works index's text, "" when there is none or it cannot be read (logged). Reads through
    // the backup when the file cannot be read.
    static QCoro::Task<QString> readWorksIndex(QString shopDir);

    // The lists screen's items: every list record with `url`, `urlYuan`, `zuopinId`, `_thumb`,
    // `isShow` false and `codeImg` ""; elements that are not records stay as they are.
    static Json listItems(const Json &lists, const Json &works, const QString &variantKey);
    // The same with the works index of the shop folder, read and decoded on a worker.
    static QCoro::Task<Json> loadListItems(Json lists, QString shopDir, QString variantKey);

    // The details screen's cards: one per entry of details found in the index, in order.
    static Json detailCards(const Json &details, const Json &works, const QString &variantKey);
    static QCoro::Task<Json> loadDetailCards(Json details, QString shopDir, QString variantKey);

    // A list card's title: the name followed by the number of works, "name(n)".
    static QString countedTitle(const Json &item);
};
