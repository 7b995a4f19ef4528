#pragma once

#include "widgets/download_activity_set.h"
#include "widgets/guarded_navigation.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class HeaderTitleBlock;
class PicLookChromeIconButton;

// The top bar of the inner screens: the page title with its English subtitle, a back button
// whose target follows the navigation context in commonDatas, and the round chrome buttons
// (compare and layout in the works section, each only where the screen offers it; full screen,
// download center, function menu). Its two navigations are guarded against double taps and
// logged with the bar's download activity. The screen places it across its top; the bar sizes
// itself by the window.
class Header final : public QWidget
{
    Q_OBJECT
public:
    Header(const QString &title, const QString &englishTitle, std::function<void(bool)> onMenu,
           std::function<void()> onLayout = {}, std::optional<QColor> titleColor = std::nullopt,
           std::function<void()> onCompare = {}, QWidget *parent = nullptr);
    ~Header() override;

    // The layout button, where a layout popup anchors (null outside the works section, and on a
    // screen without a layout popup).
    QWidget *layoutButton() const;
    double iconSize() const { return _iconSize; }
    HeaderTitleBlock *titleBlock() const { return _titleBlock; }

    // Rereads the preferences and the app state and lays the bar out again.
    void rebuild();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> _safeNavigate();
    QCoro::Task<> _safePopOrReplace(RouteTarget target);

    void _initdata();
    void _goBack();
    void _toggleFullScreen();
    void _openMenu();
    void _layOut();

    std::function<void(bool)> _onMenu;
    std::function<void()> _onLayout;
    std::function<void()> _onCompare;
    QColor _titleColor;
    QString _qingdantype;
    QString _fonttype = QStringLiteral("1");
    double _iconSize = 40;
    double _topMargin = 0;
    GuardedNavigation _nav;
    std::unique_ptr<DownloadActivitySet::Subscription> _downloads;
    QPointer<QWidget> _watchedWindow;

    HeaderTitleBlock *_titleBlock = nullptr;
    PicLookChromeIconButton *_back = nullptr;
    PicLookChromeIconButton *_compare = nullptr;
    PicLookChromeIconButton *_layout = nullptr;
    PicLookChromeIconButton *_fullScreen = nullptr;
    PicLookChromeIconButton *_download = nullptr;
    PicLookChromeIconButton *_menu = nullptr;
};
