/*
 * Builds the settings card: a header with title, subtitle and close button, a sidebar with one
 * checkable entry per tab spec, and a content area holding the current page above a "确定" row. _tab
 * is the single source of truth. selectTab changes it, and _rebuild restyles every entry, replaces
 * the page and shows or hides the confirm row. The card sizes itself from its top-level window on
 * show and on each resize of that window. Confirm saves the detail-image or nav-font page when one
 * is open, then removes the dialog's route.
 */
#include "features/settings/app_settings_dialog.h"

#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "features/settings/animation_settings_panel.h"
#include "features/settings/cache_settings_panel.h"
#include "features/settings/detail_image_settings_panel.h"
#include "features/settings/nav_font_settings_panel.h"
#include "features/settings/settings_nav_icon.h"
#include "widgets/decorative_accessible.h"
#include "widgets/styled_dialog_styles.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// cardSize keeps the card 28 px clear on each side, bounded to 520…640 px, and 68% of the window
// tall.
constexpr int kMinWidth = 520;
constexpr int kMaxWidth = 640;
constexpr double kHeightShare = 0.68;
constexpr int kSidebarWidth = 188;
const QColor kSelected(0x1A, 0x1A, 0x1A);
const QColor kUnselected(0x8E, 0x8E, 0x93);

// The trailing return covers enum values outside the listed cases.
SettingsNavIconKind iconOf(AppSettingsTab tab)
{
    switch (tab) {
    case AppSettingsTab::detailImage:
        return SettingsNavIconKind::detailImage;
    case AppSettingsTab::cache:
        return SettingsNavIconKind::cache;
    case AppSettingsTab::animation:
        return SettingsNavIconKind::animation;
    case AppSettingsTab::navFont:
        return SettingsNavIconKind::navFont;
    }
    return SettingsNavIconKind::detailImage;
}

// These keys name the sidebar entries "settingsNav_<key>". An unknown tab gives an empty key.
QString tabKey(AppSettingsTab tab)
{
    switch (tab) {
    case AppSettingsTab::detailImage:
        return QStringLiteral("detailImage");
    case AppSettingsTab::cache:
        return QStringLiteral("cache");
    case AppSettingsTab::animation:
        return QStringLiteral("animation");
    case AppSettingsTab::navFont:
        return QStringLiteral("navFont");
    }
    return QString();
}

QIcon closeGlyph()
{
    // 44 px at a device pixel ratio of 2 is a 22×22 logical icon, and the cross is drawn in
    // logical coordinates from 6 to 16.
    QPixmap pixmap(44, 44);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QColor grey = kUnselected;
    grey.setAlphaF(0.85);
    p.setPen(QPen(grey, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6, 6), QPointF(16, 16));
    p.drawLine(QPointF(16, 6), QPointF(6, 16));
    return QIcon(pixmap);
}

} // namespace

// The list's order is the sidebar's order. _rebuild pairs entry i of this list with the i-th nav
// button.
const QList<AppSettingsTabSpec> &AppSettingsDialog::tabSpecs()
{
    static const QList<AppSettingsTabSpec> specs = {
        {AppSettingsTab::detailImage, QStringLiteral("详情图设置"), QStringLiteral("详情图设置"), QStringLiteral("作品详情页大图展示偏好")},
        {AppSettingsTab::cache, QStringLiteral("缓存设置"), QStringLiteral("缓存设置"), QStringLiteral("本地照片视频缓存与存储路径")},
        {AppSettingsTab::animation, QStringLiteral("动效设置"), QStringLiteral("动效设置"), QStringLiteral("页面切换等过渡动画开关")},
        {AppSettingsTab::navFont, QStringLiteral("导航字体设置"), QStringLiteral("导航字体设置"), QStringLiteral("首页居左 / 居中导航字体大小与粗细")},
    };
    return specs;
}

QSize AppSettingsDialog::cardSize(const QSize &window)
{
    // A window 800 px wide and 900 px tall gives clamp(744, 520, 640) = 640 by round(0.68 × 900) =
    // 612. A window 500 px wide still gives 520.
    const int width = std::clamp(window.width() - 56, kMinWidth, kMaxWidth);
    const int height = int(std::lround(kHeightShare * window.height()));
    return {width, height};
}

AppSettingsDialog::AppSettingsDialog(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("appSettingsDialog"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#appSettingsDialog { background: #FAFAFC; border-radius: 14px; }"));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 64));
    setGraphicsEffect(shadow);
    // The font type must be known before any label below is given a font.
    _loadFont();

    // Header: accent bar, title and subtitle, close.
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("settingsHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QStringLiteral("#settingsHeader { background: white; border-bottom: 1px solid #EEEEEE;"
                                         " border-top-left-radius: 14px; border-top-right-radius: 14px; }"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 12, 14);
    headerRow->setSpacing(0);
    auto *accent = new QWidget(header);
    accent->setFixedSize(3, 18);
    accent->setAttribute(Qt::WA_StyledBackground, true);
    accent->setStyleSheet(QStringLiteral("background: #1A1A1A; border-radius: 1px;"));
    headerRow->addWidget(accent, 0, Qt::AlignVCenter);
    headerRow->addSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    _title = new QLabel(header);
    _title->setObjectName(QStringLiteral("settingsTitle"));
    QFont titleFont = dialogFont(_fontType, 17, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.35);
    _title->setFont(titleFont);
    _title->setStyleSheet(QStringLiteral("color: #1A1A1A; background: transparent;"));
    _subtitle = new QLabel(header);
    _subtitle->setObjectName(QStringLiteral("settingsSubtitle"));
    _subtitle->setFont(dialogFont(_fontType, 12, QFont::Normal));
    _subtitle->setStyleSheet(QStringLiteral("color: #8E8E93; background: transparent;"));
    titles->addWidget(_title);
    titles->addWidget(_subtitle);
    headerRow->addLayout(titles, 1);
    auto *close = new QToolButton(header);
    close->setObjectName(QStringLiteral("settingsClose"));
    close->setToolTip(QStringLiteral("关闭"));
    close->setAccessibleName(QStringLiteral("关闭"));
    close->setIcon(closeGlyph());
    close->setIconSize(QSize(22, 22));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 6px; padding: 4px; }"
                                        "QToolButton:hover, QToolButton:pressed { background: #F5F5F7; }"));
    // Closing only removes the route; nothing on the open page is saved.
    connect(close, &QToolButton::clicked, this, &AppSettingsDialog::_close);
    headerRow->addWidget(close, 0, Qt::AlignVCenter);

    // Sidebar.
    auto *sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    sidebar->setFixedWidth(kSidebarWidth);
    sidebar->setAttribute(Qt::WA_StyledBackground, true);
    sidebar->setStyleSheet(QStringLiteral("#settingsSidebar { background: #F5F5F7; border-bottom-left-radius: 14px; }"));
    auto *sideColumn = new QVBoxLayout(sidebar);
    sideColumn->setContentsMargins(12, 12, 12, 12);
    sideColumn->setSpacing(8);
    for (const AppSettingsTabSpec &spec : tabSpecs()) {
        auto *item = new QPushButton(sidebar);
        item->setObjectName(QStringLiteral("settingsNav_") + tabKey(spec.tab));
        item->setAccessibleName(spec.label);
        item->setCursor(Qt::PointingHandCursor);
        item->setMinimumHeight(48);
        // The chosen section reads as checked; the focus comes by Tab, as on the dialogs' buttons.
        item->setCheckable(true);
        // Tab focus only, so a mouse click does not leave a focus frame on the entry.
        item->setFocusPolicy(Qt::TabFocus);
        auto *row = new QHBoxLayout(item);
        row->setContentsMargins(14, 14, 14, 14);
        row->setSpacing(10);
        // The entry is one control named by its label: its picture and its text are not further
        // nodes of the tree that a screen reader would stop at without being able to press them.
        auto *icon = new SettingsNavIcon(iconOf(spec.tab), kUnselected, 20, item);
        // Mouse events fall through to the button, so the whole row is one press target.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        DecorativeAccessible::mark(icon);
        auto *label = new QLabel(spec.label, item);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        DecorativeAccessible::mark(label);
        row->addWidget(icon);
        row->addWidget(label, 1);
        const AppSettingsTab tab = spec.tab;
        // Checked by a click, a key or the tree's toggle, which checks without clicking. The
        // section shown stays chosen when pressed again.
        connect(item, &QPushButton::toggled, this, [this, item, tab](bool checked) {
            if (checked) {
                selectTab(tab);
            } else if (tab == _tab) {
                const QSignalBlocker quiet(item);
                item->setChecked(true);
            }
        });
        sideColumn->addWidget(item);
        _navItems.append(item);
    }
    sideColumn->addStretch(1);

    auto *line = new QWidget(this);
    line->setFixedWidth(1);
    line->setAttribute(Qt::WA_StyledBackground, true);
    line->setStyleSheet(QStringLiteral("background: #E5E5EA;"));

    // Content: the page and, on two tabs, "确定".
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("settingsContent"));
    content->setAttribute(Qt::WA_StyledBackground, true);
    content->setStyleSheet(QStringLiteral("#settingsContent { background: white; border-bottom-right-radius: 14px; }"));
    _contentLayout = new QVBoxLayout(content);
    _contentLayout->setContentsMargins(0, 0, 0, 0);
    _contentLayout->setSpacing(0);
    _confirmRow = new QWidget(content);
    auto *confirmLayout = new QHBoxLayout(_confirmRow);
    confirmLayout->setContentsMargins(0, 0, 28, 24);
    confirmLayout->addStretch(1);
    _confirm = new QPushButton(QStringLiteral("确定"), _confirmRow);
    _confirm->setObjectName(QStringLiteral("settingsConfirm"));
    _confirm->setAccessibleName(QStringLiteral("确定"));
    _confirm->setFixedWidth(140);
    _confirm->setCursor(Qt::PointingHandCursor);
    _confirm->setStyleSheet(styledDialogFilledButtonStyle());
    _confirm->setFont(styledDialogButtonTextStyle(_fontType));
    // The confirm task is started and not awaited. Its own guard handles the dialog going away
    // meanwhile.
    connect(_confirm, &QPushButton::clicked, this, [this] { _onConfirm(); });
    confirmLayout->addWidget(_confirm);
    // The confirm row goes in first; each page is later inserted at index 0 above it.
    _contentLayout->addWidget(_confirmRow);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(sidebar);
    body->addWidget(line);
    body->addWidget(content, 1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addLayout(body, 1);
    // The first page is built here for the default tab, and selectTab is not used for it.
    _rebuild();
}

// Prefers the navigator around context and falls back to the global one. With neither, nothing is
// shown. The coroutine finishes when the pushed dialog route is popped.
QCoro::Task<> AppSettingsDialog::_present(QWidget *context)
{
    Navigator *navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator)
        navigator = Navigator::global();
    if (!navigator)
        co_return;
    auto *dialog = new AppSettingsDialog;
    Route *route = navigator->pushDialog(kRouteName, dialog, {}, true);
    QCoro::Task<QVariant> popped = route->popped();
    co_await popped;
}

void AppSettingsDialog::_loadFont()
{
    const QString stored = SharedHelper::getString(QStringLiteral("fonttype"));
    // An unset font type is passed to dialogFont as "nohave".
    _fontType = stored.isEmpty() ? QStringLiteral("nohave") : stored;
}

const AppSettingsTabSpec &AppSettingsDialog::_current() const
{
    for (const AppSettingsTabSpec &spec : tabSpecs()) {
        if (spec.tab == _tab)
            return spec;
    }
    // A tab missing from the specs falls back to the first spec.
    return tabSpecs().first();
}

void AppSettingsDialog::selectTab(AppSettingsTab tab)
{
    // Pressing the shown tab again keeps its page, and its edits, instead of rebuilding it.
    if (tab == _tab && _panel)
        return;
    _tab = tab;
    _rebuild();
}

QWidget *AppSettingsDialog::_buildPanel()
{
    // Only the detail-image and nav-font pages are wrapped in a scroll area; the cache and
    // animation pages go in as they are.
    auto scrolled = [](QWidget *page) {
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(page);
        // The content area's white and its rounded corner show through.
        scroll->viewport()->setAutoFillBackground(false);
        page->setAutoFillBackground(false);
        return scroll;
    };
    switch (_tab) {
    case AppSettingsTab::detailImage:
        _detailImage = new DetailImageSettingsPanel(_fontType);
        return scrolled(_detailImage);
    case AppSettingsTab::cache:
        return new CacheSettingsPanel(_fontType);
    case AppSettingsTab::animation:
        return new AnimationSettingsPanel(_fontType);
    case AppSettingsTab::navFont:
        _navFont = new NavFontSettingsPanel(_fontType);
        return scrolled(_navFont);
    }
    // Reached only for an enum value outside the cases: an empty page.
    return new QWidget;
}

void AppSettingsDialog::_rebuild()
{
    const AppSettingsTabSpec &spec = _current();
    _title->setText(spec.title);
    _subtitle->setText(spec.subtitle);
    // Index i works only while _navItems was built in tabSpecs order, as the constructor does.
    for (int i = 0; i < _navItems.size(); ++i) {
        const bool selected = tabSpecs().at(i).tab == _tab;
        QPushButton *item = _navItems.at(i);
        {
            // The blocker keeps this programmatic check from reaching the toggled handler and
            // calling selectTab again.
            const QSignalBlocker quiet(item);
            item->setChecked(selected);
        }
        // The keyboard focus darkens the edge that is always there, so no text moves.
        item->setStyleSheet(selected ? QStringLiteral("QPushButton { background: white; border: 1px solid #E5E5EA; border-radius: 10px; }"
                                                      "QPushButton:focus { border-color: #1A1A1A; }")
                                     : QStringLiteral("QPushButton { background: transparent; border: 1px solid transparent; border-radius: 10px; }"
                                                      "QPushButton:hover { background: rgba(0, 0, 0, 10); }"
                                                      "QPushButton:focus { border-color: #1A1A1A; }"));
        // Each entry has one icon and one label, so the first child of each type is the one to
        // restyle.
        if (auto *icon = item->findChild<SettingsNavIcon *>())
            icon->setColor(selected ? kSelected : kUnselected);
        if (auto *label = item->findChild<QLabel *>()) {
            label->setFont(dialogFont(_fontType, 14, selected ? QFont::DemiBold : QFont::Normal));
            label->setStyleSheet(selected ? QStringLiteral("color: #1A1A1A; background: transparent;")
                                          : QStringLiteral("color: #3C3C43; background: transparent;"));
        }
    }
    // A new page each time: unsaved edits of the old one are dropped with it.
    if (_panel) {
        // The old page is hidden at once and deleted later. This leaves the handler that triggered
        // the switch free to return through it.
        _panel->hide();
        _panel->deleteLater();
    }
    // Both page pointers are reset, so after the build only the new page's own pointer is set, and
    // confirm never saves a dropped page.
    _detailImage.clear();
    _navFont.clear();
    _panel = _buildPanel();
    // Inserted above the confirm row, with stretch 1, so the page takes the free height.
    _contentLayout->insertWidget(0, _panel, 1);
    // The row's visibility follows _showConfirm for the tab now shown.
    _confirmRow->setVisible(_showConfirm());
}

QCoro::Task<> AppSettingsDialog::_onConfirm()
{
    // Saving suspends, and the dialog may be destroyed before it resumes.
    QPointer<AppSettingsDialog> self(this);
    // On the cache and animation tabs both page pointers are null, so confirm only closes.
    if (_tab == AppSettingsTab::navFont) {
        // The page is held through a guarded pointer, since switching tabs during the save deletes
        // it.
        if (QPointer<NavFontSettingsPanel> page = _navFont) {
            QCoro::Task<> saving = page->save();
            co_await saving;
        }
    } else if (QPointer<DetailImageSettingsPanel> page = _detailImage) {
        QCoro::Task<> saving = page->save();
        co_await saving;
    }
    if (self)
        _close();
}

void AppSettingsDialog::_close()
{
    Navigator *navigator = Navigator::of(this);
    Route *route = Navigator::routeOf(this);
    // Only an active route is removed, so a second close does nothing.
    if (navigator && route && route->isActive())
        navigator->removeRoute(route);
}

void AppSettingsDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QWidget *top = window();
    // When the card is shown in another window, the filter moves there and the old window stops
    // being watched.
    if (top != _watchedWindow) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = top;
        top->installEventFilter(this);
    }
    _fitToWindow();
}

bool AppSettingsDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Each resize of the watched window refits the card; the event itself still goes through.
    if (watched == _watchedWindow && event->type() == QEvent::Resize)
        _fitToWindow();
    return QWidget::eventFilter(watched, event);
}

void AppSettingsDialog::_fitToWindow()
{
    // A card shown as its own window keeps its size, since there is no outer window to fit.
    if (window() && window() != this)
        setFixedSize(cardSize(window()->size()));
}
