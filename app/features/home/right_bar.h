#pragma once

#include "commons/event_bus.h"
#include "commons/ui/home_route_guard.h"
#include "data/shop_type_entry.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QScrollArea;
class QVBoxLayout;
class SidebarHoverText;

// The dark function panel, 240 px wide at the right edge, over a transparent area (the scrim)
// that closes it once it has been open 400 ms. Its entries follow the home menu configuration
// and the shop types; the works entry opens a sub-menu of works types in the scrim. Every jump
// runs through a one-slot queue: the first tap runs, the latest tap made meanwhile waits, the
// ones between are dropped. Made anew by FunctionMenuScaffold each time the panel appears.
class RightBar final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int panelWidth = 240;
    static constexpr int openGraceMs = 400;

    RightBar(std::function<void(bool)> onMenuShowChange, std::function<void()> onOpenSettings = {},
             QWidget *parent = nullptr);
    ~RightBar() override;

    // The labels of the entries as shown, top to bottom.
    QStringList entryLabels() const;
    // The sub-menu while shown, else null.
    QWidget *subMenu() const;
    int hoverIndex() const { return _hoverIndex; }

    // Navigation (the jumps of the entries).
    using NavAction = std::function<QCoro::Task<>()>;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _requestSidebarNav(const QString &label, NavAction action);
    QCoro::Task<> _drainSidebarNavQueue();
    void _goHome();
    void _goAboutUs();
    void _goNewProducts();
    void _goPrice();
    void _goFileVideo();
    void _goQingDan();
    void _goArtWork(int typeId);
    void _goShopType(const ShopTypeEntry &entry);
    void _close(const QString &reason = QStringLiteral("explicit"));
    void _openSettings();
    QCoro::Task<> _logout();

    void _changeIndex(int index);
    void _changeIndex2(int index);

    qint64 visibleMs() const;
    bool compact() const;
    std::optional<QString> fontFamily() const;
    void _initdata();
    void _onMenuChange();
    void _buildEntries();
    void _buildSubMenu();
    void _placeSubMenu();
    void _scrimTap();
    void _goMedia(const QString &label, const QString &clickAction, const QString &route, RouteTarget target);
    QCoro::Task<> _pushReplacementFirstFrame(RouteTarget target, QString label);
    static QCoro::Task<> _sidebarNav(QString label, QString fromRoute, NavAction action);

    std::function<void(bool)> _onMenuShowChange;
    std::function<void()> _onOpenSettings;
    int _menuVersion = 0;
    int _hoverIndex = -1;
    int _subHoverIndex = -1;
    QString _qingdantype;
    QString _fontType = QStringLiteral("1");
    qint64 _createdAt;
    std::optional<NavAction> _pendingNav;
    bool _navBusy = false;
    bool _mountLogged = false;
    EventBus::ListenerId _menuListener = 0;

    QWidget *_panel = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_entries = nullptr;
    QVBoxLayout *_entriesLayout = nullptr;
    QWidget *_subMenu = nullptr;
    bool _scrimPressed = false;
};
