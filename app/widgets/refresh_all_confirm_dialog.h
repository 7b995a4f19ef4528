#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

// The one confirmation of a refresh of all data ("刷新数据"), asked by the settings' cache page and
// by the download center: true only for "确定"; "取消" and the frame's close answer false. In the
// settings a click on the barrier answers false; in the download center it does nothing.
class RefreshAllConfirmDialog final
{
public:
    RefreshAllConfirmDialog() = delete;

    static inline const QString kTitle = QStringLiteral("刷新数据");
    static inline const QString kMessage = QStringLiteral("刷新时间可能会很长，确定是否刷新？");
    static inline const QString kRouteName = QStringLiteral("refreshAllConfirm");

    struct Options
    {
        QString fontType;
        double minWidth = 320; // the download center uses 280
        bool barrierAnswersNo = true;
    };

    static QCoro::Task<bool> show(QWidget *context, Options options);
};
