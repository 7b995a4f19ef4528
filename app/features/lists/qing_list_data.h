#pragma once

#include "commons/json_util.h"
#include "features/lists/qing_works_index.h"

#include <QFuture>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

// What the local list screens show: the works index "-6images.dat" read and decoded on a worker
// (started beside the read of the lists, so the two files are read at once) and each list's cover
// work found. Cover files are looked up by the cards as they are built (ids and names only through
// the shared path check). A works index that is missing gives no covers or titles; one that cannot
// be used, nor its backup, gives no index at all, and the screens keep what they show.
class QingListData final
{
public:
    QingListData() = delete;

    static inline const QString kWorksIndexFile = QStringLiteral("-6images.dat");

    // The works index of the shop folder being read and decoded on a worker; null when the file
    // cannot be used as read (indexOf then reads it through its backup).
    // Shared, so handing the index from the worker to the UI thread copies no works.
    using SharedIndex = std::shared_ptr<const QingWorksIndex>;
    using IndexReading = QFuture<SharedIndex>;
    static IndexReading startIndexRead(QString shopDir, QString variantKey);
    // The index once read; empty when there is no file, null when neither the file nor its
    // backup holds a list of works (logged).
    static QCoro::Task<SharedIndex> indexOf(IndexReading reading, QString shopDir, QString variantKey);

    // Whether the lists screen and the add-to-list dialog show a list record: one whose id cannot
    // be an id (LocalListStore::idText) is none the app can open, share, delete or add to.
    static bool hasUsableId(const Json &list);
    // Whether the add-to-list dialog offers a list record: only one with a usable id, since a work
    // is added to a list found by it. A list with no id at all is still shown on the lists screen.
    static bool takesWorks(const Json &list);

    // The lists screen's items: every list record with `url`, `urlYuan`, `zuopinId`, `_thumb`,
    // `isShow` false and `codeImg` ""; elements that are not records stay as they are. A record
    // without a usable id (hasUsableId) is left out, and a name longer than a card shows
    // is held cut (holdsNameWhole tells): the file keeps both as they are.
    static Json listItems(Json lists, const QingWorksIndex &index, const QString &variantKey);
    static Json listItems(const Json &lists, const Json &works, const QString &variantKey);
    // The same with the works index of the shop folder.
    static QCoro::Task<Json> loadListItems(Json lists, QString shopDir, QString variantKey);

    // The details screen's cards: one per entry of details found in the index, in order.
    static Json detailCards(const Json &details, const QingWorksIndex &index, const QString &variantKey);
    static Json detailCards(const Json &details, const Json &works, const QString &variantKey);

    // A list's name as a card, a dialog row or a screen's title shows it: a text or number cut as
    // titles are (so a name of megabytes is neither converted nor laid out whole); "" for none.
    static QString shownName(const Json &list);
    // Whether an item of listItems holds its list's name whole: a name longer than a card shows
    // is held cut, and the whole one is only in the file.
    static bool holdsNameWhole(const Json &item);
    // A list card's title: the shown name followed by the number of works, "name(n)".
    static QString countedTitle(const Json &item);
};
