/*
 * Builds the home screen's top-right control row and keeps it in step with shared app state and
 * the current talk controller. The constructor creates every control once: a frosted capsule
 * holding the customer name and a clear control, an add-customer pill, and round icon buttons. It
 * then wires rebuild to commonDatas changes, talk-controller swaps and parent resizes. rebuild
 * sizes the icons from the screen width, shows or hides controls by list mode, customer and talk
 * state, and moves the row to the parent's top right. Customer entry and sign-out run as
 * coroutines that check, after each wait, whether the widget still exists.
 */
#include "features/home/home_btn.h"

#include "commons/net/sign_in_session.h"
#include "commons/event_bus.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/app_toast.h"
#include "commons/ui/navigator.h"
#include "provider/common_datas.h"
#include "provider/customer_context.h"
#include "provider/full_screen_toggle.h"
#include "provider/list_mode.h"
#include "widgets/pic_look_chrome_icon_button.h"
#include "widgets/pic_look_chrome_label_button.h"
#include "widgets/pic_look_chrome_style.h"
#include "widgets/pic_look_frosted_chip.h"
#include "commons/ui/screen_targets.h"
#include "features/talk/talk_session_control.h"
#include "features/home/function_menu_button.h"
#include "features/home/login_return.h"
#include "widgets/styled_dialog_styles.h"
#include "widgets/thin_outline_icon.h"
#include "widgets/pressable.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <cmath>

namespace {

constexpr int kRowGap = 12;
// Used by _placeInParent: the row's right edge stays 50 px inside the parent's right edge, and its
// top sits at 7 % of the screen height, e.g. 0.07 × 1080 = 75.6, rounded to 76 px.
constexpr int kRightMargin = 50;
constexpr double kTopFraction = 0.07;
// _styleCapsule elides longer names at this width with a trailing ellipsis, while the label's
// accessible name keeps the full text.
constexpr int kNameMaxWidth = 120;
// Toast shown by _handleCustomerAction when a customer is set and the talk controller refuses a
// customer change; it stays up for kTalkRefusalMs.
const QString kTalkRefusal = QStringLiteral("当前正在讲单，请先结束当前讲单后再更换客户。");
constexpr int kTalkRefusalMs = 3000;

// Capsule visibility, add-customer visibility and the change guard all go through this one test,
// so they agree on what counts as a set customer.
bool customerIsSet(const QString &name) { return CustomerContext::counts(name); }

// Clears the busy flag and writes the sign-out's end line on every way out.
struct LogoutEnd
{
    GuardedNavigation nav;
    QElapsedTimer watch;
    // Runs when _logout's coroutine frame ends, including the early co_return after the talk is
    // prepared, so the elapsed time is always logged.
    ~LogoutEnd()
    {
        AppLogger::info(QStringLiteral("nav"),
                        "nav_end action=logout_to_login elapsed_ms=" + QString::number(watch.elapsed()) + " ");
        nav.end();
    }
};

} // namespace

// Children are created only here; later state changes only show, hide, resize or, for the talk
// button, recreate them through rebuild.
HomeBtn::HomeBtn(std::function<void()> onMenu, QWidget *parent)
    : QWidget(parent)
    , _onMenu(std::move(onMenu))
    , _nav(DownloadActivitySet::forHomeButtons())
    , _downloads(DownloadActivitySet::forHomeButtons().subscribe())
{
    setObjectName(QStringLiteral("HomeBtn"));
    // Only the child chips paint; the row itself stays see-through over the home screen.
    setAttribute(Qt::WA_TranslucentBackground);
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(kRowGap);

    _buildCapsule();
    _row->addWidget(_capsule, 0, Qt::AlignVCenter);

    // The pill and the capsule's clear control both lead to _handleCustomerAction, which calls
    // CustomerContext::clearForNewEntry and then opens the customer form.
    _addCustomer = new PicLookChromeLabelButton(PicLookChromeIconKind::addCustomer, QStringLiteral("录入客户信息"),
                                                [this] { _handleCustomerAction(); }, _iconSize, this);
    _addCustomer->setObjectName(QStringLiteral("homeBtnAddCustomer"));
    _row->addWidget(_addCustomer, 0, Qt::AlignVCenter);

    // _iconSize still holds its member default of 40 here; rebuild sets the size from the screen
    // afterwards.
    const auto button = [this](PicLookChromeIconKind kind, const QString &tooltip, const char *name,
                               std::function<void()> onTap) {
        auto *b = new PicLookChromeIconButton(kind, std::move(onTap), tooltip, _iconSize, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    _customerList = button(PicLookChromeIconKind::customers, QStringLiteral("客资列表"), "homeBtnCustomerList", [this] {
        // The coroutine starts at once; holding its task in an unused local lets the tap return
        // without waiting for the dialog. The same pattern recurs below.
        auto run = ScreenTargets::showCustomerListDialog(this);
        Q_UNUSED(run)
    });
    _fullScreen = button(PicLookChromeIconKind::fullscreen, QStringLiteral("全屏"), "homeBtnFullScreen",
                         [this] { _toggleFullScreen(); });
    _download = button(PicLookChromeIconKind::download, QStringLiteral("下载中心"), "homeBtnDownload",
                       [this] { _openDownloadCenter(); });
    _logoutButton = button(PicLookChromeIconKind::close, QStringLiteral("退出登录"), "homeBtnLogout", [this] {
        auto run = _logout();
        Q_UNUSED(run)
    });
    // An empty std::function throws when called, so the callback checks _onMenu first.
    _menuButton = new FunctionMenuButton([this] {
        if (_onMenu)
            _onMenu();
    }, _iconSize, this);
    _menuButton->setObjectName(QStringLiteral("homeMenuButton"));
    // The order of this list fixes the left-to-right order of the round buttons after the capsule
    // and the pill.
    for (QWidget *w : std::initializer_list<QWidget *>{_customerList, _fullScreen, _download, _logoutButton, _menuButton})
        _row->addWidget(w, 0, Qt::AlignVCenter);

    connect(&commonDatas::instance(), &commonDatas::changed, this, &HomeBtn::rebuild);
    // When a different controller is installed, _followTalkController rebinds to it.
    connect(TalkSessionControl::installNotifier(), &TalkSessionControl::installedChanged, this,
            &HomeBtn::_followTalkController);
    // Binds the controller installed now and does the first rebuild.
    _followTalkController();
    // Kept as a QPointer, so the destructor removes the filter only while the parent still exists.
    if (parent) {
        _watchedParent = parent;
        parent->installEventFilter(this);
    }
    // Loads the stored preferences that rebuild reads, then rebuilds again.
    _loadCustomerName();
}

HomeBtn::~HomeBtn()
{
    if (_watchedParent)
        _watchedParent->removeEventFilter(this);
}

// Sizes, radius and fonts are left to _styleCapsule, because they depend on _iconSize, which
// changes with the screen.
void HomeBtn::_buildCapsule()
{
    _capsuleFill = new QWidget;
    _capsuleFill->setObjectName(QStringLiteral("homeBtnCapsuleFill"));
    _capsuleFill->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(_capsuleFill);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->setSpacing(0);

    _customerName = new QLabel(_capsuleFill);
    _customerName->setObjectName(QStringLiteral("homeBtnCustomerName"));
    _customerName->setTextFormat(Qt::PlainText);
    _customerName->setMaximumWidth(kNameMaxWidth);
    layout->addWidget(_customerName);
    layout->addSpacing(10);
    _capsuleDivider = new QWidget(_capsuleFill);
    _capsuleDivider->setObjectName(QStringLiteral("homeBtnCapsuleDivider"));
    _capsuleDivider->setAttribute(Qt::WA_StyledBackground);
    _capsuleDivider->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 89);"));
    layout->addWidget(_capsuleDivider, 0, Qt::AlignVCenter);
    layout->addSpacing(10);

    _clearCustomer = new QWidget(_capsuleFill);
    _clearCustomer->setObjectName(QStringLiteral("homeBtnClearCustomer"));
    _clearCustomer->setAccessibleName(QStringLiteral("清除客户信息"));
    _clearCustomer->setCursor(Qt::PointingHandCursor);
    // _clearCustomer is a plain QWidget with no clicked signal, so Pressable supplies the press
    // feedback and eventFilter turns a release into the action.
    Pressable::attach(_clearCustomer);
    _clearCustomer->installEventFilter(this);
    auto *group = new QHBoxLayout(_clearCustomer);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(6);
    // Created with size 0; _styleCapsule sets the real icon size.
    _trash = new ThinOutlineIcon(ThinOutlineIconKind::trash, 0, Qt::white, 1.15, _clearCustomer);
    group->addWidget(_trash, 0, Qt::AlignVCenter);
    _clearLabel = new QLabel(QStringLiteral("清除客户信息"), _clearCustomer);
    _clearLabel->setObjectName(QStringLiteral("homeBtnClearCustomerLabel"));
    _clearLabel->setTextFormat(Qt::PlainText);
    // Releases over the text go to _clearCustomer, where eventFilter sees them.
    _clearLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    group->addWidget(_clearLabel, 0, Qt::AlignVCenter);
    layout->addWidget(_clearCustomer, 0, Qt::AlignVCenter);

    // Radius 0 is only a starting value; _styleCapsule sets half the height.
    _capsule = new PicLookFrostedChip(_capsuleFill, PicLookFrostedChip::Radii::all(0), PicLookChromeStyle::blurSigma, this);
    _capsule->setObjectName(QStringLiteral("homeBtnCapsule"));
}

void HomeBtn::_styleCapsule(const QString &name)
{
    // With _iconSize 40: height 44, radius 22, divider 1 × 18 (0.42 × 44 = 18.48, rounded to 18),
    // trash icon 22.88.
    const double height = _iconSize + 4;
    const int h = int(std::lround(height));
    _capsule->setBorderRadius(PicLookFrostedChip::Radii::all(height / 2));
    _capsule->setFixedHeight(h);
    const QColor fill = PicLookChromeStyle::chromeFill();
    // The fill's own corner radius matches the chip's, so its corners follow the rounded capsule.
    _capsuleFill->setStyleSheet(QStringLiteral("#homeBtnCapsuleFill { background: rgba(%1, %2, %3, %4); border-radius: %5px; }")
                                    .arg(fill.red())
                                    .arg(fill.green())
                                    .arg(fill.blue())
                                    .arg(fill.alpha())
                                    .arg(height / 2));
    _capsuleDivider->setFixedSize(1, int(std::lround(0.42 * height)));
    _trash->setIconSize(0.52 * height);

    QFont nameFont = dialogFont(_fonttype, 14, QFont::Light);
    _customerName->setFont(nameFont);
    _customerName->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    _customerName->setText(QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, kNameMaxWidth));
    _customerName->setAccessibleName(name);
    _clearLabel->setFont(dialogFont(_fonttype, 13, QFont::Light));
    _clearLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
}

// Drops every connection from the previous controller to this widget, so its changed signal can no
// longer trigger rebuilds; _talk is a QPointer, so a destroyed controller reads as null and is
// skipped.
void HomeBtn::_followTalkController()
{
    if (_talk)
        disconnect(_talk, nullptr, this, nullptr);
    _talk = TalkSessionControl::current();
    connect(_talk, &TalkSessionControl::changed, this, [this] {
        // Only the talk button depends on the controller.
        if (ListMode::isServer(_qingdantype) && _luyin != QLatin1String("1"))
            rebuild();
    });
    rebuild();
}

// A stored is_open_luyin of "1" always shows the talk button; otherwise it shows only while a
// session is starting or TalkSessionStatuses says it needs recovery.
bool HomeBtn::_showRecordButton() const
{
    if (_luyin == QLatin1String("1"))
        return true;
    const TalkSessionStatus status = TalkSessionControl::current()->status();
    return status == TalkSessionStatus::starting || TalkSessionStatuses::needsRecovery(status);
}

// Reads all state afresh on each call, so it can run any number of times; the only child it
// recreates is the talk button.
void HomeBtn::rebuild()
{
    const commonDatas &d = commonDatas::instance();
    const QSize screen = PicLookChromeStyle::screenSize(this);
    // Screens 1120 px wide or wider get 40-px icons, narrower ones 36; e.g. a 1024-px screen gives
    // 36.
    const double size = screen.width() >= 1120 ? 40 : 36;
    // The talk button gets its size when it is created, so a size change forces a new one below.
    const bool resized = size != _iconSize;
    _iconSize = size;

    const QString name = d.customername();
    const bool serverLists = ListMode::isServer(_qingdantype);
    // The capsule needs a customer and the pill needs none, so the two never show together.
    _capsule->setVisible(customerIsSet(name));
    _styleCapsule(name);

    _addCustomer->setPillHeight(_iconSize);
    _addCustomer->setVisible(serverLists && !customerIsSet(name));

    const bool talk = serverLists && _showRecordButton();
    // delete on null does nothing, so the first creation and a size change share this path; the
    // new button goes just before the customer-list button.
    if (talk && (!_talkButton || resized)) {
        delete _talkButton;
        _talkButton = ScreenTargets::talkSessionButton(_iconSize, this);
        _row->insertWidget(_row->indexOf(_customerList), _talkButton, 0, Qt::AlignVCenter);
    }
    // When no longer needed, the talk button is hidden rather than deleted.
    if (_talkButton)
        _talkButton->setVisible(talk);

    _customerList->setVisible(serverLists);
    if (d.isFull())
        _fullScreen->setKind(PicLookChromeIconKind::exitFullscreen, QStringLiteral("退出全屏"));
    else
        _fullScreen->setKind(PicLookChromeIconKind::fullscreen, QStringLiteral("全屏"));
    // FunctionMenuButton is cast up so that one loop resizes all five round buttons.
    for (PicLookChromeIconButton *b : {_customerList, _fullScreen, _download, _logoutButton,
                                       static_cast<PicLookChromeIconButton *>(_menuButton)})
        b->setButtonSize(_iconSize);
    _placeInParent();
}

void HomeBtn::_placeInParent()
{
    // Lay the row out now, so the buttons stand where they are as soon as the state changed.
    _row->invalidate();
    // adjustSize follows the invalidate, so width() covers only the controls visible now before
    // the move below uses it.
    adjustSize();
    _row->activate();
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    const QSize screen = PicLookChromeStyle::screenSize(this);
    // For example, a 1920-px-wide parent and a 400-px row give x = 1920 − 50 − 400 = 1470.
    move(parent->width() - kRightMargin - width(), int(std::lround(kTopFraction * screen.height())));
    // Keeps the row above siblings of the parent that were added after it.
    raise();
}

void HomeBtn::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Size and position are worked out again each time the row becomes visible.
    rebuild();
}

bool HomeBtn::eventFilter(QObject *watched, QEvent *event)
{
    // A parent resize changes the right-anchored x, so the row is rebuilt and moved.
    if (watched == _watchedParent && event->type() == QEvent::Resize)
        rebuild();
    if (watched == _clearCustomer && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Only a left-button release inside the control counts, so a press dragged out before
        // release does nothing; consuming the event stops further handling.
        if (mouse->button() == Qt::LeftButton && _clearCustomer->rect().contains(mouse->position().toPoint())) {
            _handleCustomerAction();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HomeBtn::_toggleFullScreen() { FullScreenToggle::toggle(commonDatas::instance()); }

void HomeBtn::_openDownloadCenter()
{
    // The route name is set to "home" before the guarded push of the download center.
    commonDatas::instance().changeRouteName(QStringLiteral("home"));
    auto run = _safeNavigate();
    Q_UNUSED(run)
}

void HomeBtn::_handleCustomerAction()
{
    commonDatas &d = commonDatas::instance();
    // With no customer set there is nothing to replace, so the talk controller is asked only when
    // one is set.
    if (customerIsSet(d.customername()) && !TalkSessionControl::current()->canChangeCustomer()) {
        AppToast::show(kTalkRefusal, this, kTalkRefusalMs);
        return;
    }
    CustomerContext::clearForNewEntry();
    auto run = _openForm();
    Q_UNUSED(run)
}

// Falls back to the global navigator; with neither, nothing opens. After the dialog is popped, the
// name is reloaded only if this widget still exists.
QCoro::Task<> HomeBtn::_openForm()
{
    QPointer<HomeBtn> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        navigator = Navigator::global();
    if (!navigator)
        co_return;
    QPointer<Route> route = navigator->pushDialog(QStringLiteral("customerForm"), ScreenTargets::customerForm(), {}, true);
    // A null route means nothing is awaited, and the name reloads at once.
    if (route)
        co_await route->popped();
    if (self)
        self->_loadCustomerName();
}

// Caches the preferences rebuild reads, rebuilds, then asks CustomerContext to load the current
// name only for server-list accounts.
void HomeBtn::_loadCustomerName()
{
    _qingdantype = SharedHelper::getString(ListMode::kPreference);
    _fonttype = SharedHelper::getString(QStringLiteral("fonttype"));
    // Any stored value other than "1", including none at all, becomes "0".
    _luyin = SharedHelper::getString(QStringLiteral("is_open_luyin")) == QLatin1String("1") ? QStringLiteral("1")
                                                                                             : QStringLiteral("0");
    rebuild();
    if (ListMode::isServer(_qingdantype))
        CustomerContext::loadCurrentName();
}

QCoro::Task<> HomeBtn::_safeNavigate()
{
    return _nav.push(this, ScreenTargets::downLoad());
}

QCoro::Task<> HomeBtn::_logout()
{
    // When tryBegin refuses, for instance on a repeated tap within GuardedNavigation::pushGapMs,
    // the sign-out does not start.
    if (!_nav.tryBegin(GuardedNavigation::pushGapMs))
        co_return;
    // Declared only after the guard was taken, so end() runs only for a sign-out that began.
    LogoutEnd end{_nav, {}};
    end.watch.start();
    QPointer<HomeBtn> self(this);
    // Captured as a QPointer, so a controller destroyed before this point is skipped.
    QPointer<TalkSessionControl> talk = TalkSessionControl::current();

    if (talk) {
        auto prepare = talk->prepareForExit(QStringLiteral("logout"));
        co_await prepare;
    }
    // Saving a talk takes seconds and the user may have left Home meanwhile; the sign-out still
    // finishes, unless an ended session already signed out and showed its notice.
    if (!self && SharedHelper::getString(QStringLiteral("isLogin")) != QLatin1String("yes"))
        co_return;

    // The stored login flag and session token are removed before the sign-in session ends and the
    // login screen replaces the stack.
    SharedHelper::removeValue(QStringLiteral("isLogin"));
    SharedHelper::removeValue(QStringLiteral("session_token"));
    SignInSession::end(Json("1"));

    // A dialog opened while the talk was saved, or a page pushed over Home, goes with Home.
    LoginReturn::replaceWithLogin(self, Navigator::global());
}
