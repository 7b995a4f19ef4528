#pragma once

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class QWidget;

// The dialog "检索并删除多余照片", in which the salesperson starts the clean-up of stored photos and
// videos that the catalogue no longer uses. Opened by the settings' cache page and the download
// center.
class DeleteOrphanPhotosDialog final
{
public:
    DeleteOrphanPhotosDialog() = delete;

    static inline const QString kTitle = QStringLiteral("检索并删除多余照片");
    static inline const QString kRouteName = QStringLiteral("deleteOrphanPhotos");

    // Completes when the dialog has been closed; the clean-up may still run then, and onDone is
    // called when it ends, shown or not. Neither the barrier nor Escape closes the dialog.
    static QCoro::Task<> show(QWidget *context, QString fontType, std::function<void()> onDone);
};
