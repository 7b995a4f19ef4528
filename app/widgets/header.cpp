/*
 * Lays out the top bar: the back button and title block at the left, and a right-aligned row of
 * icon buttons. The buttons' visibility, the sizes and the title style follow the screen size and
 * the shared commonDatas flags. rebuild recomputes all of this whenever commonDatas changes, the
 * bar is shown, or the watched top-level window resizes, and _layOut then places the widgets. Back
 * and download taps go through a GuardedNavigation tied to the header's download-activity set, so
 * quick repeat taps are dropped and each navigation is logged.
 */
#include "widgets/header.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/shared_helper.h"
#include "provider/common_datas.h"
#include "provider/list_mode.h"
#include "provider/full_screen_toggle.h"
#include "widgets/pic_look_chrome_icon_button.h"
#include "widgets/pic_look_chrome_style.h"
#include "commons/ui/screen_targets.h"
#include "widgets/header_title_block.h"
#include "widgets/styled_dialog_styles.h"

#include <QEvent>
#include <cmath>

namespace {

constexpr double kRowGap = 18;
constexpr double kButtonTop = 6;
const QColor kDefaultTitleColor = QColor::fromRgba(0xFFE3C085);

// Icon and title sizes step at screen widths of 1120 and 900; for example, a 1000-pixel-wide
// screen gets 36-pixel icons and title sizes 21 and 22.
double iconSizeFor(int width) { return width >= 1120 ? 40 : 36; }

std::pair<double, double> titleSizesFor(int width)
{
    if (width >= 1120)
        return {24, 26};
    if (width >= 900)
        return {21, 22};
    return {18, 20};
}

} // namespace

// _downloads keeps a listener on the shared header set for the header's lifetime, and _nav reads
// that same set for its log lines.
Header::Header(const QString &title, const QString &englishTitle, std::function<void(bool)> onMenu,
               std::function<void()> onLayout, std::optional<QColor> titleColor, std::function<void()> onCompare,
               QWidget *parent)
    : QWidget(parent)
    , _onMenu(std::move(onMenu))
    , _onLayout(std::move(onLayout))
    , _onCompare(std::move(onCompare))
    , _titleColor(titleColor.value_or(kDefaultTitleColor))
    , _nav(DownloadActivitySet::forHeader())
    , _downloads(DownloadActivitySet::forHeader().subscribe())
{
    setObjectName(QStringLiteral("Header"));
    setAttribute(Qt::WA_TranslucentBackground);

    _titleBlock = new HeaderTitleBlock(title, englishTitle, {}, this);
    _titleBlock->setObjectName(QStringLiteral("headerTitle"));

    // Buttons are created with whatever _iconSize holds before the first rebuild; rebuild then
    // resizes them all.
    const auto button = [this](PicLookChromeIconKind kind, const QString &tooltip, const char *name,
                               std::function<void()> onTap) {
        auto *b = new PicLookChromeIconButton(kind, std::move(onTap), tooltip, _iconSize, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    _back = button(PicLookChromeIconKind::previous, {}, "headerBackButton", [this] { _goBack(); });
    _back->setAccessibleName(QStringLiteral("返回"));
    _compare = button(PicLookChromeIconKind::compare, QStringLiteral("对比"), "headerCompareButton", [this] {
        if (_onCompare)
            _onCompare();
    });
    _layout = button(PicLookChromeIconKind::layout, QStringLiteral("布局设置"), "headerLayoutButton", [this] {
        if (_onLayout)
            _onLayout();
    });
    _fullScreen = button(PicLookChromeIconKind::fullscreen, QStringLiteral("全屏"), "headerFullScreenButton",
                         [this] { _toggleFullScreen(); });
    // The download task is not awaited; _nav keeps the busy state and the logging going by itself.
    _download = button(PicLookChromeIconKind::download, QStringLiteral("下载中心"), "headerDownloadButton", [this] {
        auto run = _safeNavigate();
        Q_UNUSED(run)
    });
    _menu = button(PicLookChromeIconKind::menu, QStringLiteral("功能菜单"), "headerMenuButton", [this] { _openMenu(); });

    // Any change to commonDatas reruns rebuild, which refreshes the buttons' visibility and the
    // full-screen icon.
    connect(&commonDatas::instance(), &commonDatas::changed, this, &Header::rebuild);
    _initdata();
}

Header::~Header()
{
    // The filter sits on a window that may outlive the header, so it is removed here.
    if (_watchedWindow)
        _watchedWindow->removeEventFilter(this);
}

void Header::_initdata()
{
    _qingdantype = SharedHelper::getString(ListMode::kPreference);
    _fonttype = SharedHelper::getString(QStringLiteral("fonttype"));
    rebuild();
}

// Returns null while the layout button is hidden, so callers only get a widget that is shown.
QWidget *Header::layoutButton() const { return _layout->isVisibleTo(this) ? _layout : nullptr; }

void Header::rebuild()
{
    const commonDatas &d = commonDatas::instance();
    const QSize screen = PicLookChromeStyle::screenSize(this);
    _iconSize = iconSizeFor(screen.width());
    _topMargin = 0.06 * screen.height();

    const auto [titleSize, englishSize] = titleSizesFor(screen.width());
    HeaderTitleBlock::Style style;
    style.titleFontSize = titleSize;
    style.englishFontSize = englishSize;
    style.color = _titleColor;
    style.titleWeight = 300;
    style.englishWeight = 700;
    // Only a stored fonttype of "1" keeps the style's default font family.
    if (_fonttype != QLatin1String("1"))
        style.fontFamily = QString::fromLatin1(displayFontFamily);
    _titleBlock->setStyle(style);

    _compare->setVisible(d.isZuopin() && bool(_onCompare));
    // A screen without a layout popup gets no button that would do nothing.
    _layout->setVisible(d.isZuopin() && bool(_onLayout));
    if (d.isFull())
        _fullScreen->setKind(PicLookChromeIconKind::exitFullscreen, QStringLiteral("退出全屏"));
    else
        _fullScreen->setKind(PicLookChromeIconKind::fullscreen, QStringLiteral("全屏"));
    for (PicLookChromeIconButton *b : {_back, _compare, _layout, _fullScreen, _download, _menu})
        b->setButtonSize(_iconSize);

    updateGeometry();
    _layOut();
}

QSize Header::sizeHint() const
{
    // Height is the top margin plus the taller of the title block and the buttons with their
    // 6-pixel offset; for example, an 800-pixel-tall screen, 36-pixel icons and a 30-pixel title
    // block give 48 + 42 = 90.
    const double content = std::max(_titleBlock->blockHeight(), kButtonTop + _iconSize);
    return {400, int(std::ceil(_topMargin + content))};
}

void Header::_layOut()
{
    const QSize screen = PicLookChromeStyle::screenSize(this);
    // The side inset is 2% of the screen width, for example 20 pixels on a 1000-pixel-wide screen.
    const int inset = int(std::lround(0.02 * screen.width()));
    const int top = int(std::lround(_topMargin));
    const int inner = std::max(0, width() - 2 * inset);
    _titleBlock->setGeometry(inset, top, inner, int(std::ceil(_titleBlock->blockHeight())));

    const int buttonTop = top + int(kButtonTop);
    _back->move(inset, buttonTop);
    _back->raise();
    // Buttons are placed right to left from the inset edge; hidden ones are skipped and leave no
    // gap, and the 18-pixel gap goes only between placed buttons.
    int x = width() - inset;
    for (PicLookChromeIconButton *b : {_menu, _download, _fullScreen, _layout, _compare}) {
        if (!b->isVisibleTo(this))
            continue;
        if (x != width() - inset)
            x -= int(kRowGap);
        x -= b->width();
        b->move(x, buttonTop);
        b->raise();
    }
}

void Header::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _layOut();
}

void Header::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The bar sizes itself by the window, which may be resized without resizing the bar.
    if (window() != _watchedWindow) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        // Moving the filter to the current window means only that window's resizes trigger
        // rebuild.
        _watchedWindow = window();
        _watchedWindow->installEventFilter(this);
    }
    // rebuild runs on every show, as the screen size may differ from when the bar was built.
    rebuild();
}

bool Header::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _watchedWindow && event->type() == QEvent::Resize)
        rebuild();
    return QWidget::eventFilter(watched, event);
}

void Header::_goBack()
{
    commonDatas &d = commonDatas::instance();
    RouteTarget target;
    // The back destination follows the first matching flag: list detail, then list, then artwork
    // category, else home; each branch updates the shared commonDatas state before navigating.
    if (d.isQinDetail()) {
        d.changeIsQinDetail(false);
        // A server list mode selects the network list screen.
        target = ListMode::isServer(_qingdantype) ? ScreenTargets::qingDanNet() : ScreenTargets::qingDan();
    } else if (d.isQingdan()) {
        d.changeIsZuopin(true);
        target = ScreenTargets::withinListVisit(
            ScreenTargets::picLook(d.qingdanZuopinId(), QStringLiteral("-6imagesDetails.dat")));
    } else if (d.isartWorkcate()) {
        d.changeMenuRecommentId(QString::number(d.artWorkCateId()));
        d.changeRouteName(QStringLiteral("artWork"));
        const std::optional<qint64> typeId = d.typeId();
        if (typeId)
            d.changeTypeId(*typeId);
        // Without a stored typeId, the artwork screen gets -1.
        target = ScreenTargets::artWork(typeId.value_or(-1));
    } else {
        d.changeScrollTop(0.0);
        d.changeMenuChooseId(-1);
        d.changeChooseText(QString());
        d.changeStoreid(-1);
        target = ScreenTargets::home();
    }
    // The task is not awaited; popOrReplace's 700 ms gap drops repeated back taps.
    auto run = _safePopOrReplace(std::move(target));
    Q_UNUSED(run)
}

void Header::_toggleFullScreen() { FullScreenToggle::toggle(commonDatas::instance()); }

void Header::_openMenu()
{
    const commonDatas &d = commonDatas::instance();
    // Logs the same route and depth estimate that the navigation lines use, under the "sidebar"
    // tag.
    AppLogger::info(QStringLiteral("sidebar"),
                    "menu_tap_open route=" + GuardedNavigation::routeName(this)
                        + " depth_est=" + QString::number(GuardedNavigation::routeDepthEstimate(this))
                        + " is_zuopin=" + logFlag(d.isZuopin()) + " is_qingdan=" + logFlag(d.isQingdan())
                        + " is_artwork_cate=" + logFlag(d.isartWorkcate()));
    // onMenu is optional; the bar only ever passes true.
    if (_onMenu)
        _onMenu(true);
}

QCoro::Task<> Header::_safeNavigate()
{
    return _nav.push(this, ScreenTargets::downLoad());
}

QCoro::Task<> Header::_safePopOrReplace(RouteTarget target)
{
    return _nav.popOrReplace(this, std::move(target));
}
