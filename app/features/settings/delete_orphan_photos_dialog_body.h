#pragma once

#include "commons/net/dio_client.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

// The body of the photo clean-up dialog: the message and the buttons "关闭" and
// "开始检索/删除" / "完成". Ready, running (the right button disabled), finished.
class DeleteOrphanPhotosDialogBody final : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        QString fontType;
        DioClient client;
        std::function<void()> onDone;
        std::function<void()> close; // removes the dialog
    };

    static inline const QString kReadyMessage = QStringLiteral("请确保照片/视频没有被其他软件打开。");
    static inline const QString kRunningMessage = QStringLiteral("正在检索中...");
    static inline const QString kDoneMessage = QStringLiteral("全部完成");
    // Followed by the kinds, joined by "、".
    static inline const QString kUnjudgedNote = QStringLiteral("以下照片的本地数据无法读取，未作删除：");

    explicit DeleteOrphanPhotosDialogBody(Options options, QWidget *parent = nullptr);

    QString message() const { return _message; }
    bool running() const { return _running; }
    bool done() const { return _done; }

private:
    void _start();
    void _onRightPressed();

    void _finish(const QStringList &unjudged);
    void _rebuild();

    Options _options;
    QString _message = kReadyMessage;
    bool _running = false;
    bool _done = false;
    QLabel *_messageLabel = nullptr;
    QPushButton *_closeButton = nullptr;
    QPushButton *_actionButton = nullptr;
};
