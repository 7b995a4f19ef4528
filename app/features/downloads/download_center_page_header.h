#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class DownloadCenterBackButton;

// The header of the pages pushed over the download center: 4 % of the window height from the
// top, a 44 px band with the title centred (28 px) and the back button 1.5 % of the window width
// from the left edge, then 15 px of space.
class DownloadCenterPageHeader final : public QWidget
{
    Q_OBJECT
public:
    DownloadCenterPageHeader(const QString &fontType, const QString &title, std::function<void()> onBack,
                             QWidget *parent = nullptr);

    void setFontType(const QString &fontType);
    QString title() const;
    DownloadCenterBackButton *backButton() const { return _back; }
    // The insets follow the window; its owner calls this when the window changed size.
    void followWindow();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    QLabel *_title;
    DownloadCenterBackButton *_back;
};
