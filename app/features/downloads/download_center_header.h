#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QScrollArea;
class DownloadCenterBackButton;

// The download center's title bar: 4 % of the window height from the top, a 44 px row with the
// back button, "下载中心" and the screen's actions at the right edge (scrolling sideways,
// anchored at their right end, when they do not fit).
class DownloadCenterHeader final : public QWidget
{
    Q_OBJECT
public:
    DownloadCenterHeader(const QString &fontType, std::function<void()> onBack, QWidget *actions,
                         QWidget *parent = nullptr);

    DownloadCenterBackButton *backButton() const { return _back; }
    QScrollArea *actionsArea() const { return _actions; }
    void followWindow();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    DownloadCenterBackButton *_back;
    QLabel *_title;
    QScrollArea *_actions;
};
