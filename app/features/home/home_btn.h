#pragma once

#include "widgets/download_activity_set.h"
#include "widgets/guarded_navigation.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class FunctionMenuButton;
class PicLookChromeIconButton;
class PicLookChromeLabelButton;
class PicLookFrostedChip;
class QHBoxLayout;
class QLabel;
class TalkSessionControl;
class ThinOutlineIcon;

// The row of round buttons at the top right of the home screen: the current customer, the
// customer actions and the talk button for server-list accounts, full screen, the download
// center, sign-out and the function menu. It places itself in its parent (7 % of the screen
// height from the top, 50 px from the right) and follows the app state and the talk controller.
class HomeBtn final : public QWidget
{
    Q_OBJECT
public:
    // onMenu opens the screen's function panel.
    explicit HomeBtn(std::function<void()> onMenu, QWidget *parent = nullptr);
    ~HomeBtn() override;

    double iconSize() const { return _iconSize; }
    const QString &listMode() const { return _qingdantype; }

    // Rereads the app state and the talk controller and lays the row out again.
    void rebuild();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool _showRecordButton() const;
    void _handleCustomerAction();
    QCoro::Task<> _openForm();
    void _loadCustomerName();
    QCoro::Task<> _logout();
    QCoro::Task<> _safeNavigate();
    void _followTalkController();
    void _toggleFullScreen();
    void _openDownloadCenter();
    void _placeInParent();
    void _buildCapsule();
    void _styleCapsule(const QString &name);

    std::function<void()> _onMenu;
    QString _qingdantype;
    QString _fonttype = QStringLiteral("1");
    QString _luyin = QStringLiteral("0");
    double _iconSize = 40;
    GuardedNavigation _nav;
    std::unique_ptr<DownloadActivitySet::Subscription> _downloads;
    QPointer<TalkSessionControl> _talk;
    QPointer<QWidget> _watchedParent;

    QHBoxLayout *_row = nullptr;
    PicLookFrostedChip *_capsule = nullptr;
    QWidget *_capsuleFill = nullptr;
    QLabel *_customerName = nullptr;
    QWidget *_capsuleDivider = nullptr;
    QWidget *_clearCustomer = nullptr;
    ThinOutlineIcon *_trash = nullptr;
    QLabel *_clearLabel = nullptr;
    PicLookChromeLabelButton *_addCustomer = nullptr;
    QWidget *_talkButton = nullptr;
    PicLookChromeIconButton *_customerList = nullptr;
    PicLookChromeIconButton *_fullScreen = nullptr;
    PicLookChromeIconButton *_download = nullptr;
    PicLookChromeIconButton *_logoutButton = nullptr;
    FunctionMenuButton *_menuButton = nullptr;
};
