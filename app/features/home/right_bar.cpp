/*
 * Builds the sidebar panel at the right edge of the window. The panel holds a close action, a
 * scrolling column of navigation entries taken from commonDatas and the shop types, and settings
 * and logout at the bottom. Next to it a works sub-menu appears while the pointer rests on the
 * works entry or on the sub-menu. The panel is rebuilt whole at construction and on every
 * menuChange bus event. Each navigation tap goes through a one-slot queue: a newer tap replaces a
 * waiting one, and one coroutine runs the navigations one at a time. A tap left of the panel
 * closes it through onMenuShowChange(false).
 */
#include "features/home/right_bar.h"

#include "commons/net/sign_in_session.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "provider/app_global.h"
#include "provider/common_datas.h"
#include "provider/customer_context.h"
#include "provider/home_return.h"
#include "provider/list_mode.h"
#include "commons/ui/screen_targets.h"
#include "features/home/login_return.h"
#include "features/lists/list_detail_visit.h"
#include "features/talk/talk_events.h"
#include "features/talk/talk_session_control.h"
#include "widgets/guarded_navigation.h"
#include "widgets/hover_growth.h"
#include "widgets/sidebar_hover_text.h"
#include "widgets/styled_dialog_styles.h"
#include "widgets/thin_outline_icon.h"
#include "widgets/pressable.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <qcoro/qcorotimer.h>

namespace {

const QString kTag = QStringLiteral("sidebar");
// compact() compares the top-level window's height with this value; a shorter window gets tighter
// entry spacing and a higher sub-menu.
constexpr int kCompactBelow = 972;
constexpr int kCloseTop = 65;
constexpr int kCloseSize = 18;
// The box is 12 px wider than its rows. That right margin sits between the rows and the panel and
// still counts as the box's hover region.
constexpr int kSubMenuBox = 162;
constexpr int kSubMenuColumn = 150;
constexpr int kSubRowHeight = 50;
constexpr int kBottomHeight = 56;

// A clickable row of a thin icon and a label that grows under the pointer like the entries above.
class LabeledAction final : public QWidget
{
public:
    LabeledAction(ThinOutlineIconKind kind, const QString &label, std::optional<QString> family,
                  std::function<void()> onTap, const QString &tooltip, QWidget *parent)
        : QWidget(parent)
        , _kind(kind)
        , _label(label)
        , _family(std::move(family))
        , _onTap(std::move(onTap))
        , _growth(new HoverGrowth(this))
    {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(label);
        Pressable::attach(this);
        if (!tooltip.isEmpty())
            setToolTip(tooltip);
        setFixedSize(sizeHint());
    }
    QSize sizeHint() const override
    {
        // The width is the 16 px icon, a 6 px gap and the label width widened by 10 %, which
        // leaves room for the label to grow under the pointer. The height is a fixed 24.
        return {int(std::ceil(16 + 6 + QFontMetricsF(font14()).horizontalAdvance(_label) * 1.1)), 24};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.save();
        // Centres the 16 px icon vertically; the label is drawn to its right, starting at x = 22.
        painter.translate(0, (height() - 16) / 2.0);
        painter.setPen(QPen(Qt::white, 1.05, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(ThinOutlineIcon::path(_kind, QSizeF(16, 16)));
        painter.restore();
        _growth->drawText(painter, QRectF(22, 0, width() - 22, height()), font14(), _label);
    }
    void enterEvent(QEnterEvent *) override { _growth->setHovered(true); }
    void leaveEvent(QEvent *) override { _growth->setHovered(false); }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) {
            // The callback is copied before it runs, so it stays alive even if the tap destroys
            // this widget.
            const auto onTap = _onTap;
            onTap();
        }
    }

private:
    QFont font14() const
    {
        QFont f = font();
        if (_family)
            f.setFamily(*_family);
        f.setPixelSize(14);
        f.setWeight(QFont::Normal);
        return f;
    }

    ThinOutlineIconKind _kind;
    QString _label;
    std::optional<QString> _family;
    std::function<void()> _onTap;
    HoverGrowth *_growth;
};

// One works type of the sub-menu: black under the pointer, 60 % black otherwise.
class SubMenuRow final : public QWidget
{
public:
    SubMenuRow(const QString &label, std::optional<QString> family, std::function<void(bool)> onHover,
               std::function<void()> onTap, QWidget *parent)
        : QWidget(parent)
        , _label(label)
        , _family(std::move(family))
        , _onHover(std::move(onHover))
        , _onTap(std::move(onTap))
    {
        setFixedSize(kSubMenuColumn, kSubRowHeight);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(label);
        Pressable::attach(this);
    }
    // Set by RightBar::_changeIndex2 and read by paintEvent; it shows only after the update call
    // that follows the change.
    bool highlighted = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor back(Qt::black);
        back.setAlphaF(highlighted ? 1.0 : 0.6);
        painter.fillRect(rect(), back);
        QFont f = font();
        if (_family)
            f.setFamily(*_family);
        f.setPixelSize(14);
        f.setWeight(QFont::Normal);
        painter.setFont(f);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, _label);
    }
    // Reports hover to RightBar, which highlights the row whose rowIndex property matches.
    void enterEvent(QEnterEvent *) override { _onHover(true); }
    void leaveEvent(QEvent *) override { _onHover(false); }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) {
            const auto onTap = _onTap;
            onTap();
        }
    }

private:
    QString _label;
    std::optional<QString> _family;
    std::function<void(bool)> _onHover;
    std::function<void()> _onTap;
};

// The sub-menu's own hover region, so that moving onto it from the works entry keeps it open.
class SubMenuBox final : public QWidget
{
public:
    SubMenuBox(std::function<void(bool)> onHover, QWidget *parent) : QWidget(parent), _onHover(std::move(onHover))
    {
        setObjectName(QStringLiteral("rightBarSubMenu"));
    }

protected:
    void enterEvent(QEnterEvent *) override { _onHover(true); }
    void leaveEvent(QEvent *) override { _onHover(false); }
    // Accepting presses here keeps them from reaching RightBar, where a press left of the panel
    // would start a scrim tap.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    std::function<void(bool)> _onHover;
};

// The commonDatas::homeMenu2 keys for a row's label and for its visibility flag, and the works
// type the row opens.
struct SubMenuRowSpec
{
    const char *nameKey;
    const char *showKey;
    int typeId;
};

// This order fixes both the order of the rows and each row's rowIndex, and hidden rows also count
// toward rowIndex.
const SubMenuRowSpec kSubMenuRows[] = {
    {"name_b", "name_b_show", 4},       {"name_m", "name_m_show", 3},       {"name_k", "name_k_show", 2},
    {"name_y", "name_y_show", 1},       {"name_b11", "name_b_show11", 11}, {"name_b12", "name_b_show12", 12},
    {"name_b13", "name_b_show13", 13}, {"name_b14", "name_b_show14", 14}, {"name_b15", "name_b_show15", 15},
    {"name_b16", "name_b_show16", 16},
};

} // namespace

RightBar::RightBar(std::function<void(bool)> onMenuShowChange, std::function<void()> onOpenSettings, QWidget *parent)
    : QWidget(parent)
    , _onMenuShowChange(std::move(onMenuShowChange))
    , _onOpenSettings(std::move(onOpenSettings))
    , _createdAt(GuardedNavigation::now())
{
    setObjectName(QStringLiteral("RightBar"));
    setAttribute(Qt::WA_TranslucentBackground);

    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("rightBarPanel"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    _panel->setStyleSheet(QStringLiteral("#rightBarPanel { background: #222222; }"));

    // The preferences are read at once: a tap right after opening must see the list mode.
    _initdata();
    // The listener id is kept so that the destructor can unregister it; otherwise the bus could
    // call into a destroyed panel.
    _menuListener = bus().on(QStringLiteral("menuChange"), [this](const Json &) { _onMenuChange(); });
}

RightBar::~RightBar()
{
    bus().off(QStringLiteral("menuChange"), _menuListener);
    AppLogger::info(kTag, "panel_dispose visible_ms=" + QString::number(visibleMs()));
}

qint64 RightBar::visibleMs() const { return GuardedNavigation::now() - _createdAt; }

// Uses the top-level window's height, not this widget's own.
bool RightBar::compact() const { return window()->height() < kCompactBelow; }

std::optional<QString> RightBar::fontFamily() const
{
    // A stored fonttype of "1" keeps the widget's own font family; any other stored value selects
    // displayFontFamily.
    if (_fontType == QLatin1String("1"))
        return std::nullopt;
    return QString::fromLatin1(displayFontFamily);
}

void RightBar::_initdata()
{
    _qingdantype = SharedHelper::getString(ListMode::kPreference);
    _fontType = SharedHelper::getString(QStringLiteral("fonttype"));
    _buildEntries();
}

void RightBar::_onMenuChange()
{
    ++_menuVersion;
    _buildEntries();
}

void RightBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Logs only on the first show. The zero-delay timer defers the log until control returns to
    // the event loop, so the time measured is later than the show event itself.
    if (_mountLogged)
        return;
    _mountLogged = true;
    QTimer::singleShot(0, this, [this] {
        AppLogger::info(kTag, "panel_mount first_frame_ms=" + QString::number(visibleMs()) + " shop_types="
                                  + QString::number(AppGlobal::instance().shopTypes().size())
                                  + " route=" + GuardedNavigation::routeName(this));
    });
}

void RightBar::_buildEntries()
{
    // The whole panel is made again: entries, spacing and font follow the current state.
    delete _panel->layout();
    // Old children are hidden at once but deleted later, so a callback still running on one of
    // them keeps its object; the sub-menu is a child of RightBar, not of _panel, so it is not
    // touched here.
    for (QWidget *w : _panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        w->hide();
        w->deleteLater();
    }
    // Cleared because the old scroll area is one of the children just scheduled for deletion.
    _scroll = nullptr;

    const std::optional<QString> family = fontFamily();
    auto *column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, kCloseTop, 0, 0);
    column->setSpacing(0);

    // Top action: close.
    auto *close = new LabeledAction(ThinOutlineIconKind::close, QString(), family, [this] { _close(QStringLiteral("explicit")); },
                                    QStringLiteral("关闭"), _panel);
    close->setObjectName(QStringLiteral("rightBarClose"));
    close->setAccessibleName(QStringLiteral("关闭"));
    close->setFixedSize(kCloseSize, kCloseSize);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(18, 0, 0, 12);
    top->addWidget(close);
    top->addStretch();
    column->addLayout(top);

    // Entries.
    _scroll = new QScrollArea(_panel);
    _scroll->setObjectName(QStringLiteral("rightBarEntries"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    _entries = new QWidget;
    _entriesLayout = new QVBoxLayout(_entries);
    _entriesLayout->setContentsMargins(0, 0, 0, 0);
    _entriesLayout->setSpacing(0);

    // A compact window gives each entry a smaller outer margin and a smaller inset.
    const double margin = compact() ? 10 : 13;
    const double inset = compact() ? 8.5 : 11;
    const auto entry = [&](const QString &label, int hoverIndex, std::function<void()> onTap) {
        auto *row = new SidebarHoverText(label, std::move(onTap), margin, inset, 14, family,
                                         [this, hoverIndex](bool hovered) { _changeIndex(hovered ? hoverIndex : -1); });
        row->setObjectName(QStringLiteral("rightBarEntry"));
        _entriesLayout->addWidget(row);
    };
    const commonDatas &d = commonDatas::instance();
    entry(QStringLiteral("返回首页"), 10, [this] { _goHome(); });
    // Each configured section appears only when name_show(n) is 1, and its label comes from
    // name(n).
    if (d.name_show(1) == 1)
        entry(d.name(1), 0, [this] { _goAboutUs(); });
    if (d.name_show(2) == 1)
        entry(d.name(2), 1, [this] { _goNewProducts(); });
    // Adds one entry per shop type, in AppGlobal's order, each with hover index 0; a type without
    // a name gets an empty label. The type is captured by value, so a tap still has it after the
    // list changes.
    for (const ShopTypeEntry &type : AppGlobal::instance().shopTypes())
        entry(type.name.value_or(QString()), 0, [this, type] { _goShopType(type); });
    if (d.name_show(3) == 1)
        entry(d.name(3), 2, [] {}); // the works entry only opens its sub-menu
    if (d.name_show(4) == 1)
        entry(d.name(4), 3, [this] { _goPrice(); });
    if (d.name_show(5) == 1)
        entry(d.name(5), 4, [this] { _goFileVideo(); });
    entry(QStringLiteral("查看清单"), 5, [this] { _goQingDan(); });
    // The trailing stretch keeps the entries packed at the top when the scroll area is taller than
    // they are.
    _entriesLayout->addStretch();
    _scroll->setWidget(_entries);
    column->addWidget(_scroll, 1);

    // Bottom actions under a faint line.
    auto *line = new QWidget(_panel);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 20);"));
    column->addWidget(line);
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(18, 0, 18, 0);
    bottom->setSpacing(0);
    // Settings and the separator are added only when the owner supplied onOpenSettings; without
    // them, logout sits alone at the left, held there by the stretch added after it.
    if (_onOpenSettings) {
        auto *settings = new LabeledAction(ThinOutlineIconKind::settings, QStringLiteral("设置"), family,
                                           [this] { _openSettings(); }, QString(), _panel);
        settings->setObjectName(QStringLiteral("rightBarSettings"));
        bottom->addWidget(settings);
        bottom->addStretch();
        auto *separator = new QLabel(QStringLiteral("|"), _panel);
        separator->setObjectName(QStringLiteral("rightBarSeparator"));
        QFont f = separator->font();
        f.setPixelSize(14);
        f.setWeight(QFont::ExtraLight);
        separator->setFont(f);
        separator->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 89); background: transparent;"));
        bottom->addWidget(separator);
        bottom->addStretch();
    }
    auto *logout = new LabeledAction(ThinOutlineIconKind::logout, QStringLiteral("退出"), family, [this] {
        // The logout coroutine starts here and carries on after the lambda returns; the task is
        // held only in this local.
        auto run = _logout();
        Q_UNUSED(run)
    }, QStringLiteral("退出登录"), _panel);
    logout->setObjectName(QStringLiteral("rightBarLogout"));
    bottom->addWidget(logout);
    if (!_onOpenSettings)
        bottom->addStretch();
    auto *bottomBox = new QWidget(_panel);
    bottomBox->setFixedHeight(kBottomHeight);
    bottomBox->setLayout(bottom);
    column->addWidget(bottomBox);

    // A sub-menu that is open during a rebuild is built again, so its rows pick up the current
    // data and font.
    if (_subMenu)
        _buildSubMenu();
}

QStringList RightBar::entryLabels() const
{
    QStringList labels;
    if (!_entriesLayout)
        return labels;
    for (int i = 0; i < _entriesLayout->count(); ++i) {
        // Only SidebarHoverText rows count; the trailing stretch has no widget, so the cast yields
        // null and it is skipped.
        if (auto *row = qobject_cast<SidebarHoverText *>(_entriesLayout->itemAt(i)->widget()))
            labels << row->text();
    }
    return labels;
}

QWidget *RightBar::subMenu() const { return _subMenu; }

void RightBar::_changeIndex(int index)
{
    _hoverIndex = index;
    // Hovering the works entry builds the sub-menu only if none exists; otherwise the open one is
    // kept.
    if (index == 2) {
        if (!_subMenu)
            _buildSubMenu();
        return;
    }
    // Leaving the works entry for the sub-menu enters the sub-menu in the same pointer move;
    // look again once that has been delivered.
    QTimer::singleShot(0, this, [this] {
        // At this point _hoverIndex is 2 if the pointer reached the sub-menu box, so the sub-menu
        // stays; it is removed only if the pointer went elsewhere.
        if (_hoverIndex != 2 && _subMenu) {
            _subMenu->hide();
            _subMenu->deleteLater();
            _subMenu = nullptr;
            _subHoverIndex = -1;
        }
    });
}

void RightBar::_changeIndex2(int index)
{
    _subHoverIndex = index;
    if (!_subMenu)
        return;
    // Rows are found by object name and matched by their rowIndex property, so an index of -1
    // clears every highlight.
    const auto rows = _subMenu->findChildren<QWidget *>(QStringLiteral("rightBarSubMenuRow"));
    for (int i = 0; i < rows.size(); ++i) {
        auto *row = static_cast<SubMenuRow *>(rows[i]);
        // The static_cast holds because only SubMenuRow widgets get this object name.
        row->highlighted = row->property("rowIndex").toInt() == index;
        row->update();
    }
}

void RightBar::_buildSubMenu()
{
    // Any old box is destroyed at once, together with its rows, before the new one takes its
    // place.
    if (_subMenu)
        delete _subMenu;
    // The box reports hover as index 2, the same as the works entry, so moving between the two
    // keeps _hoverIndex at 2 and the sub-menu open.
    auto *box = new SubMenuBox([this](bool hovered) { _changeIndex(hovered ? 2 : -1); }, this);
    _subMenu = box;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, kSubMenuBox - kSubMenuColumn, 0);
    column->setSpacing(0);
    const commonDatas &d = commonDatas::instance();
    const std::optional<QString> family = fontFamily();
    int index = 0;
    for (const SubMenuRowSpec &spec : kSubMenuRows) {
        // rowIndex is taken before the visibility check, so it stays tied to the spec's position
        // even when earlier rows are hidden.
        const int rowIndex = index++;
        if (d.homeMenu2(QString::fromLatin1(spec.showKey)) != QLatin1String("1"))
            continue;
        const int typeId = spec.typeId;
        auto *row = new SubMenuRow(d.homeMenu2(QString::fromLatin1(spec.nameKey)), family,
                                   [this, rowIndex](bool hovered) { _changeIndex2(hovered ? rowIndex : -1); },
                                   [this, typeId] { _goArtWork(typeId); }, box);
        row->setObjectName(QStringLiteral("rightBarSubMenuRow"));
        row->setProperty("rowIndex", rowIndex);
        row->setProperty("typeId", typeId);
        column->addWidget(row);
    }
    box->setFixedWidth(kSubMenuBox);
    // adjustSize fits the height to the visible rows, 50 px each. raise puts the box above the
    // panel, which is its sibling.
    box->adjustSize();
    _placeSubMenu();
    box->show();
    box->raise();
}

void RightBar::_placeSubMenu()
{
    if (!_subMenu)
        return;
    const bool newProducts = commonDatas::instance().name_show(2) == 1;
    // The top offset has four fixed values, set by compact spacing and by whether the new-products
    // entry is shown: 325 for a tall window with that entry and 224 without it, or 278 and 180
    // when compact.
    const int top = compact() ? (newProducts ? 278 : 180) : (newProducts ? 325 : 224);
    // Puts the box's right edge against the panel's left edge.
    _subMenu->move(width() - panelWidth - kSubMenuBox, top);
}

void RightBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The panel keeps panelWidth at the right edge, at full height; the rest of this widget is the
    // scrim that receives taps.
    _panel->setGeometry(width() - panelWidth, 0, panelWidth, height());
    _placeSubMenu();
}

void RightBar::mousePressEvent(QMouseEvent *event)
{
    // A press starts a scrim tap only if it is a left press left of the panel; it is accepted
    // either way, so the release comes back here.
    _scrimPressed = event->button() == Qt::LeftButton && event->position().x() < width() - panelWidth;
    event->accept();
}

void RightBar::mouseReleaseEvent(QMouseEvent *event)
{
    // Both the press and the release must be left-button and left of the panel; _scrimPressed is
    // cleared on every release.
    const bool tap = _scrimPressed && event->button() == Qt::LeftButton && event->position().x() < width() - panelWidth;
    _scrimPressed = false;
    event->accept();
    if (tap)
        _scrimTap();
}

void RightBar::_scrimTap()
{
    const QString visible = QString::number(visibleMs());
    // A tap arriving sooner than openGraceMs after construction is only logged, and the panel
    // stays open.
    if (visibleMs() < openGraceMs) {
        AppLogger::info(kTag, "panel_close ignored reason=open_grace visible_ms=" + visible);
        return;
    }
    AppLogger::info(kTag, "panel_close reason=scrim_tap visible_ms=" + visible);
    _hoverIndex = -1;
    if (_onMenuShowChange)
        _onMenuShowChange(false);
}

void RightBar::_close(const QString &reason)
{
    AppLogger::info(kTag, "panel_close reason=" + reason + " visible_ms=" + QString::number(visibleMs())
                              + " route=" + GuardedNavigation::routeName(this));
    if (_onMenuShowChange)
        _onMenuShowChange(false);
}

void RightBar::_openSettings()
{
    if (_onOpenSettings)
        _onOpenSettings();
}

// ---- navigation queue ----

void RightBar::_requestSidebarNav(const QString &label, NavAction action)
{
    // A request that arrives while another is waiting replaces it, so only the latest waiting
    // target runs.
    if (_pendingNav)
        AppLogger::info(kTag, "nav_coalesce new_target=" + label);
    const QString fromRoute = GuardedNavigation::routeName(this);
    // Wraps the action so that its run is logged with the label and with the route it was
    // requested from; the route is read now, before any navigation happens.
    _pendingNav = [label, fromRoute, action] { return _sidebarNav(label, fromRoute, action); };
    // If a drain is already running, this call returns at once, and the running loop picks up the
    // new request.
    auto run = _drainSidebarNavQueue();
    Q_UNUSED(run)
}

QCoro::Task<> RightBar::_drainSidebarNavQueue()
{
    // _navBusy lets only one drain run at a time, so navigations never overlap.
    if (_navBusy)
        co_return;
    _navBusy = true;
    // The panel may be destroyed during an awaited navigation, so members are reached only through
    // self after each await.
    QPointer<RightBar> self(this);
    while (self && self->_pendingNav) {
        NavAction action = std::move(*self->_pendingNav);
        self->_pendingNav.reset();
        auto task = action();
        co_await task;
    }
    // When the panel is gone, the coroutine stops without touching any member.
    if (!self)
        co_return;
    _navBusy = false;
    if (_pendingNav) {
        auto again = _drainSidebarNavQueue();
        Q_UNUSED(again)
    }
}

// An std::exception from the action is logged as nav_fail, and nav_end is logged in every case
// where the action completes or throws one, so the queue goes on draining after such a failure.
QCoro::Task<> RightBar::_sidebarNav(QString label, QString fromRoute, NavAction action)
{
    QElapsedTimer watch;
    watch.start();
    AppLogger::info(kTag, "nav_start target=" + label + " from_route=" + fromRoute + " metric=through_first_frame");
    try {
        auto task = action();
        co_await task;
    } catch (const std::exception &error) {
        AppLogger::error(kTag, "nav_fail target=" + label + " from_route=" + fromRoute + " elapsed_ms="
                                   + QString::number(watch.elapsed()), QString::fromUtf8(error.what()));
    }
    AppLogger::info(kTag, "nav_end target=" + label + " from_route=" + fromRoute + " elapsed_ms="
                              + QString::number(watch.elapsed()) + " metric=through_first_frame");
}

QCoro::Task<> RightBar::_pushReplacementFirstFrame(RouteTarget target, QString label)
{
    Q_UNUSED(label) // routes cannot fail here, so no error handler needs the label
    QPointer<RightBar> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    ListDetailVisit::end();
    navigator->pushReplacement(target.routeName, target.build());
    // The zero-length sleep yields to the event loop once after the push, so the queue's elapsed
    // time includes the new screen's first pass of events.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

// ---- jumps ----

void RightBar::_goHome()
{
    QPointer<RightBar> self(this);
    _requestSidebarNav(QStringLiteral("Home(popOrReplaceGuard)"), [self]() -> QCoro::Task<> {
        // Each queued action checks self again, because it may run after the panel has been
        // destroyed.
        if (!self)
            co_return;
        // The panel asks its owner to close it before the home return starts.
        self->_close(QStringLiteral("go_home"));
        ListDetailVisit::end();
        auto back = HomeReturn::popOrReplaceWith(self, ScreenTargets::home());
        co_await back;
    });
}

void RightBar::_goMedia(const QString &label, const QString &clickAction, const QString &route, RouteTarget target)
{
    QPointer<RightBar> self(this);
    _requestSidebarNav(label, [self, label, clickAction, route, target]() -> QCoro::Task<> {
        // Shared by the four media pages; commonDatas is updated before the push so that the new
        // screen sees it.
        if (!self)
            co_return;
        TalkEvents::click(clickAction, route, QStringLiteral("menu"));
        // A media page is no works section: its items are no works to put in a list.
        commonDatas &d = commonDatas::instance();
        d.changeIsZuopin(false);
        d.changeRouteName(route);
        auto push = self->_pushReplacementFirstFrame(target, label);
        co_await push;
    });
}

void RightBar::_goAboutUs()
{
    _goMedia(QStringLiteral("AboutUs"), QStringLiteral("进入品牌介绍"), QStringLiteral("aboutUs"), ScreenTargets::aboutUs());
}

void RightBar::_goNewProducts()
{
    _goMedia(QStringLiteral("NewProducts"), QStringLiteral("进入新品"), QStringLiteral("newProducts"),
             ScreenTargets::newProducts());
}

void RightBar::_goPrice()
{
    _goMedia(QStringLiteral("Price"), QStringLiteral("进入套系报价"), QStringLiteral("price"), ScreenTargets::price());
}

void RightBar::_goFileVideo()
{
    _goMedia(QStringLiteral("FilmVideo"), QStringLiteral("进入微电影"), QStringLiteral("filmVideo"), ScreenTargets::filmVideo());
}

void RightBar::_goQingDan()
{
    // The list mode is the one read in _initdata when the panel was built; it is not read again at
    // tap time.
    const bool server = ListMode::isServer(_qingdantype);
    const QString label = QStringLiteral("QingDan(") + (server ? QStringLiteral("QingDanNet") : QStringLiteral("QingDan")) + u')';
    QPointer<RightBar> self(this);
    _requestSidebarNav(label, [self, server]() -> QCoro::Task<> {
        if (!self)
            co_return;
        TalkEvents::click(QStringLiteral("查看清单"), QStringLiteral("qingDan"), QStringLiteral("menu"));
        commonDatas &d = commonDatas::instance();
        d.changeIsZuopin(true);
        d.changeRouteName(QStringLiteral("qingDan"));
        // In server mode the current customer is viewed before the network list is pushed.
        if (server)
            CustomerContext::viewCurrent();
        RouteTarget target = ScreenTargets::qingDan();
        if (server)
            target = ScreenTargets::qingDanNet();
        auto push = self->_pushReplacementFirstFrame(std::move(target), QStringLiteral("QingDan"));
        co_await push;
    });
}

void RightBar::_goArtWork(int typeId)
{
    QPointer<RightBar> self(this);
    const QString id = QString::number(typeId);
    _requestSidebarNav(QStringLiteral("ArtWork(typeId=") + id + u')', [self, typeId, id]() -> QCoro::Task<> {
        if (!self)
            co_return;
        TalkEvents::click(QStringLiteral("进入作品列表"), id, QStringLiteral("artwork"));
        commonDatas &d = commonDatas::instance();
        d.changeIsZuopin(true);
        d.changeRouteName(QStringLiteral("artWork"));
        // The type id is stored in commonDatas as well as passed to the route target.
        d.changeTypeId(typeId);
        auto push = self->_pushReplacementFirstFrame(ScreenTargets::artWork(typeId), QStringLiteral("ArtWork(") + id + u')');
        co_await push;
    });
}

void RightBar::_goShopType(const ShopTypeEntry &entry)
{
    // The works type is read from the entry's sort at the tap; anything but an integer text
    // (or one beyond an int) opens nothing.
    bool ok = false;
    const int typeId = entry.sort.value_or(QString()).toInt(&ok);
    if (!ok)
        return;
    const QString id = entry.id.value_or(QString());
    const QString type = QString::number(typeId);
    QPointer<RightBar> self(this);
    _requestSidebarNav(QStringLiteral("ArtWork(shopType menu id=") + id + QStringLiteral(" typeId=") + type + u')',
                       [self, id, typeId, type]() -> QCoro::Task<> {
                           if (!self)
                               co_return;
                           commonDatas &d = commonDatas::instance();
                           d.changeIsZuopin(true);
                           // Only shop-type entries record a menu recommend id; the sub-menu works
                           // rows leave it unchanged.
                           d.changeMenuRecommentId(id);
                           d.changeRouteName(QStringLiteral("artWork"));
                           d.changeTypeId(typeId);
                           auto push = self->_pushReplacementFirstFrame(ScreenTargets::artWork(typeId),
                                                                        QStringLiteral("ArtWork(shopMenu ") + type + u')');
                           co_await push;
                       });
}

QCoro::Task<> RightBar::_logout()
{
    QPointer<RightBar> self(this);
    // Any running talk session is prepared for exit first; the QPointer becomes null if the
    // session goes during the wait.
    QPointer<TalkSessionControl> talk = TalkSessionControl::current();
    if (talk) {
        auto prepare = talk->prepareForExit(QStringLiteral("logout"));
        co_await prepare;
    }
    // An ended session that signed out meanwhile already showed Login with its notice.
    if (SharedHelper::getString(QStringLiteral("isLogin")) != QLatin1String("yes"))
        co_return;
    // The panel may be gone after the await; the session still ends and Login is still shown.
    if (self)
        self->_close(QStringLiteral("logout"));
    // The sign-in flag and token are removed before SignInSession::end runs.
    SharedHelper::removeValue(QStringLiteral("isLogin"));
    SharedHelper::removeValue(QStringLiteral("session_token"));
    SignInSession::end(Json("1"));
    // The panel closes itself first and its screen may have been replaced meanwhile: Login is
    // shown whatever is on screen now, with nothing of this session left below it.
    LoginReturn::replaceWithLogin(self, Navigator::global());
}
