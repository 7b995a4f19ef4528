#pragma once

#include "commons/json_util.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

class QWidget;

// The compare pane's add-to-list launcher: the list chooser of the stored list mode ("1" the
// server's lists, anything else the local ones) over a dismissible barrier, and from it the
// new-list form in a second dialog.
class ArtworkCompareAddList final
{
public:
    ArtworkCompareAddList() = delete;

    static QCoro::Task<> open(QWidget *context, Json workId);

private:
    friend class ArtworkCompareAddListTestPeer;

    static void _openDesktop(QWidget *context, const QString &listMode, const Json &workId);
    static void _openForm(QWidget *context, bool serverLists);
};
