/*
 * Runs the sign-in screen: a splash with a spinner while the stored state is checked, then, when
 * needed, a form that posts the credentials and stores the account. At start-up, _validateLogin
 * repairs a signed-in flag that has no shop id. It then probes a claimed session, going to Home if
 * the session is alive and otherwise showing the form prefilled from storage. _submitVoid sends
 * dologin and rejects transport failures, codes other than "1" and replies without a session
 * token. After that, _persistLoginState checks the user record and writes every preference before
 * setting isLogin last. Coroutines check a QPointer after awaits before touching widgets.
 */
#include "features/signin/login.h"

#include "features/signin/sign_in_splash_look.h"

#include "commons/net/sign_in_session.h"
#include "commons/ui/boxed_text.h"
#include "commons/storage/safe_path.h"

#include "build_settings.h"
#include "commons/storage/app_logger.h"
#include "commons/platform/credential_store.h"
#include "commons/storage/data_files.h"
#include "commons/net/dio_client.h"
#include "commons/event_bus.h"
#include "commons/ui/navigator.h"
#include "commons/net/session_watchdog.h"
#include "commons/storage/shared_helper.h"
#include "provider/common_datas.h"
#include "provider/customer_context.h"
#include "provider/full_screen_toggle.h"
#include "features/talk/talk_device_info.h"
#include "commons/ui/screen_targets.h"
#include "features/talk/talk_recording_limit.h"
#include "commons/ui/app_toast.h"
#include "widgets/styled_dialog_styles.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QGraphicsDropShadowEffect>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
// Services return to sign-in by route name (an ended session); the notice is the argument.
const bool kLoginRouteRegistered = Navigator::registerRouteBuilder(QStringLiteral("login"), [](const QVariantMap &arguments) -> QWidget * {
    // A missing "message" argument becomes an empty string, which _showKickedMessageIfAny ignores.
    return new Login(arguments.value(QStringLiteral("message")).toString());
});
} // namespace

namespace {

const QString kTag = QStringLiteral("login");
// The stored placeholder for an unset value. shownValue, the start-up check and the token check
// all treat it like an empty value.
const QString kNohave = QStringLiteral("nohave");
const QString kNoticeTitle = QStringLiteral("无法继续使用");
const QString kDeviceRemovedNotice = QStringLiteral("该设备已被移除登录权限，当前账号已自动退出。如需继续使用，请重新登录");
constexpr int kFieldWidth = 260;
constexpr int kFieldHeight = 42;
constexpr int kLogoWidth = SignInSplashLook::logoWidth;
constexpr int kFullScreenIconWidth = 40;
constexpr int kToastMs = 2000;
constexpr int kNoticeTextWidth = 284;
// A server's notice longer than this is cut: the dialog stays a small card over the form.
constexpr int kNoticeMaxLines = 6;

QString shownValue(const QString &stored) { return stored == kNohave ? QString() : stored; }

// The navigator the screen lives on, else the application's; a missing one is logged under event.
Navigator *navigatorFor(QWidget *screen, const char *event)
{
    Navigator *navigator = Navigator::of(screen);
    if (!navigator)
        navigator = Navigator::global();
    if (!navigator)
        AppLogger::warn(kTag, QLatin1String(event) + QStringLiteral(" reason=no_navigator"));
    return navigator;
}

// The small progress ring of the splash.
class BusySpinner final : public QWidget
{
public:
    explicit BusySpinner(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(SignInSplashLook::spinnerSize, SignInSplashLook::spinnerSize);
        _spin.setStartValue(0);
        _spin.setEndValue(360);
        _spin.setDuration(900);
        // A loop count of −1 makes the animation repeat without end. Each value step only
        // schedules a repaint, and paintEvent reads the current angle.
        _spin.setLoopCount(-1);
        QObject::connect(&_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
        _spin.start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 220), 2.5, Qt::SolidLine, Qt::RoundCap));
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        // Draws a 270° arc whose start follows the animation value. Negating the value makes the
        // arc turn clockwise on screen.
        p.drawArc(box, -_spin.currentValue().toInt() * 16, 270 * 16);
    }

private:
    QVariantAnimation _spin;
};

QLabel *makeLogo(QWidget *parent)
{
    auto *logo = new QLabel(parent);
    logo->setObjectName(QStringLiteral("loginLogo"));
    logo->setAccessibleName(QStringLiteral("星屿"));
    const QPixmap source(QStringLiteral(":/images/logo.png"));
    // The pixmap is scaled in device pixels and tagged with the ratio. At a ratio of 2, the source
    // is scaled to twice kLogoWidth and drawn at kLogoWidth, so it stays sharp.
    const qreal ratio = parent->devicePixelRatioF();
    QPixmap scaled = source.scaledToWidth(qRound(kLogoWidth * ratio), Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    logo->setPixmap(scaled);
    logo->setFixedWidth(kLogoWidth);
    logo->setAlignment(Qt::AlignCenter);
    return logo;
}

QLabel *makeSlogan(QWidget *parent)
{
    auto *slogan = new QLabel(SignInSplashLook::slogan(), parent);
    slogan->setObjectName(QStringLiteral("loginSlogan"));
    QFont font = slogan->font();
    font.setPixelSize(SignInSplashLook::sloganPixelSize);
    font.setLetterSpacing(QFont::AbsoluteSpacing, SignInSplashLook::sloganLetterSpacing);
    slogan->setFont(font);
    slogan->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    slogan->setAlignment(Qt::AlignCenter);
    return slogan;
}

QLineEdit *makeInput(QWidget *parent, const char *name, const QString &label, const QString &hint)
{
    auto *input = new QLineEdit(parent);
    input->setObjectName(QLatin1String(name));
    input->setAccessibleName(label);
    input->setPlaceholderText(hint);
    input->setFixedSize(kFieldWidth, kFieldHeight);
    return input;
}

QLabel *makeFootnote(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.55); font-size: 12px; background: transparent;"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

Login::Login(QString msg, QWidget *parent)
    : QWidget(parent)
    , _msg(std::move(msg))
    , _dioClient(std::make_unique<DioClient>(this))
    , _appState(commonDatas::instance())
{
    setObjectName(QStringLiteral("Login"));
    _pages = new QStackedWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_pages);
    _buildSplash();
    _buildFullScreenButton();
    // Page 0 is the splash. The form is built only when first needed and becomes page 1.
    _pages->setCurrentIndex(0);

    // Both wait for the event loop: the screen must be on its route before it can navigate away
    // or lay a dialog over itself.
    QTimer::singleShot(0, this, [this] { _validateLogin(); });
    _showKickedMessageIfAny();
}

Login::~Login() = default;

// ---------------------------------------------------------------------------------------------
// Building

void Login::_buildSplash()
{
    auto *splash = new QWidget(_pages);
    splash->setObjectName(QStringLiteral("loginSplash"));
    auto *column = new QVBoxLayout(splash);
    column->setSpacing(SignInSplashLook::columnSpacing);
    column->addStretch(1);
    column->addWidget(makeLogo(splash), 0, Qt::AlignHCenter);
    column->addWidget(makeSlogan(splash), 0, Qt::AlignHCenter);
    column->addWidget(new BusySpinner(splash), 0, Qt::AlignHCenter);
    column->addStretch(1);
    _pages->addWidget(splash);
}

// _keynumberInput doubles as the built-once flag, so the form is added to _pages only once. It
// lands at index 1, which _showForm relies on.
void Login::_ensureForm()
{
    if (!_keynumberInput)
        _buildForm();
}

void Login::_buildForm()
{
    auto *scroll = new QScrollArea(_pages);
    scroll->setObjectName(QStringLiteral("loginForm"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The fields take the focus; the frame around them is no stop of its own for Tab.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);

    auto *content = new QWidget(scroll);
    content->setStyleSheet(QStringLiteral(
        "QLineEdit { background: rgba(255,255,255,0.08); color: white; border: 1px solid rgba(255,255,255,0.18);"
        "  border-radius: 6px; padding: 0 12px; font-size: 15px; lineedit-password-character: 8226; }"
        "QLineEdit:focus { border-color: rgba(255,255,255,0.55); }"
        "QCheckBox { color: rgba(255,255,255,0.85); font-size: 14px; spacing: 8px; }"
        // The style's own box takes its outline from the light palette and vanishes on the dark
        // backdrop, so the switch draws its box here.
        "QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid rgba(255,255,255,0.55);"
        "  border-radius: 4px; background: transparent; }"
        "QCheckBox::indicator:checked { background: #2f7cf6; border-color: #2f7cf6;"
        "  image: url(:/images/checkmark.svg); }"
        "QPushButton#loginButton { background: #2f7cf6; color: white; border: none; border-radius: 6px;"
        "  font-size: 16px; }"
        "QPushButton#loginButton:pressed { background: #2464c9; }"));

    _keynumberInput = makeInput(content, "keynumberInput", QStringLiteral("企业ID"), QStringLiteral("请输入企业ID"));
    _usernameInput = makeInput(content, "usernameInput", QStringLiteral("账号"), QStringLiteral("请输入账号"));
    _passwordInput = makeInput(content, "passwordInput", QStringLiteral("密码"), QStringLiteral("请输入密码"));
    _passwordInput->setEchoMode(QLineEdit::Password);

    _rememberSwitch = new QCheckBox(QStringLiteral("记住密码"), content);
    _rememberSwitch->setObjectName(QStringLiteral("rememberSwitch"));
    _rememberSwitch->setChecked(_remember);
    _rememberSwitch->setFixedWidth(kFieldWidth);
    connect(_rememberSwitch, &QCheckBox::toggled, this, [this](bool on) { _remember = on; });

    _loginButton = new QPushButton(QStringLiteral("登录"), content);
    _loginButton->setObjectName(QStringLiteral("loginButton"));
    _loginButton->setFixedSize(kFieldWidth, kFieldHeight);
    _loginButton->setCursor(Qt::PointingHandCursor);
    // The task is started and not awaited; _submitVoid itself ignores a second press while one is
    // in flight.
    connect(_loginButton, &QPushButton::clicked, this, [this] { _submitVoid(); });

    auto *column = new QVBoxLayout(content);
    column->setSpacing(14);
    column->addStretch(1);
    column->addWidget(makeLogo(content), 0, Qt::AlignHCenter);
    column->addWidget(makeSlogan(content), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(_keynumberInput, 0, Qt::AlignHCenter);
    column->addWidget(_usernameInput, 0, Qt::AlignHCenter);
    column->addWidget(_passwordInput, 0, Qt::AlignHCenter);
    column->addWidget(_rememberSwitch, 0, Qt::AlignHCenter);
    column->addWidget(_loginButton, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(makeFootnote(content, "supportLine",
                                   QStringLiteral("技术支持: ") + QString::fromUtf8(kestrova::build::kSupportPhone)),
                      0, Qt::AlignHCenter);
    column->addWidget(makeFootnote(content, "versionLine",
                                   QStringLiteral("版本：") + QString::fromLatin1(kestrova::build::kAppVersion)),
                      0, Qt::AlignHCenter);
    column->addStretch(1);

    scroll->setWidget(content);
    // setWidget() turns the content's background fill on, which would cover the screen's dark
    // backdrop with the palette's light window colour.
    content->setAutoFillBackground(false);
    _pages->addWidget(scroll);
}

void Login::_buildFullScreenButton()
{
    _fullScreenButton = new QPushButton(this);
    _fullScreenButton->setObjectName(QStringLiteral("fullScreenButton"));
    _fullScreenButton->setCursor(Qt::PointingHandCursor);
    _fullScreenButton->setFlat(true);
    _fullScreenButton->setFixedSize(kFullScreenIconWidth, kFullScreenIconWidth);
    _fullScreenButton->setIconSize(QSize(kFullScreenIconWidth, kFullScreenIconWidth));
    _fullScreenButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    connect(_fullScreenButton, &QPushButton::clicked, this, [this] { _toggleFullScreen(); });
    // The icon follows every change of the shared app state, including a full-screen switch made
    // elsewhere.
    connect(&_appState, &commonDatas::changed, this, [this] { _updateFullScreenButton(); });
    _updateFullScreenButton();
}

void Login::_updateFullScreenButton()
{
    const bool full = _appState.isFull();
    _fullScreenButton->setIcon(QIcon(full ? QStringLiteral(":/images/widgetsmill.png") : QStringLiteral(":/images/widgetbig.png")));
    _fullScreenButton->setProperty("fullScreen", full);
    _fullScreenButton->setAccessibleName(full ? QStringLiteral("退出全屏") : QStringLiteral("全屏"));
}

void Login::_toggleFullScreen() { FullScreenToggle::toggle(_appState); }

// Insets are 6% of the screen: at 1000×800, the button's right edge is 60 px from the right and
// its top is 48 px down. raise keeps it above the stacked pages.
void Login::_placeFullScreenButton()
{
    const int top = qRound(height() * 0.06);
    const int right = qRound(width() * 0.06);
    _fullScreenButton->move(width() - right - _fullScreenButton->width(), top);
    _fullScreenButton->raise();
}

void Login::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _placeFullScreenButton();
}

// The gradient covers the whole screen. The form's scroll area and content leave their backgrounds
// unfilled so the gradient shows through them.
void Login::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient backdrop(0, 0, 0, height());
    backdrop.setColorAt(0, SignInSplashLook::backdropTop());
    backdrop.setColorAt(1, SignInSplashLook::backdropBottom());
    p.fillRect(rect(), backdrop);
}

// ---------------------------------------------------------------------------------------------
// Start-up check

bool Login::_isInvalidStartupState(const QString &isLogin, const QString &keynumber)
{
    // True only when the flag is "yes" but the shop id is the placeholder or blank. For example,
    // "yes" with a keynumber of "  " needs repair, while "no" never does.
    return isLogin == QLatin1String("yes") && (keynumber == kNohave || keynumber.trimmed().isEmpty());
}

// Returns storage to a signed-out state. The flag becomes "no", the session and account keys and
// the remembered password are removed, and the cached video URL and last check time are reset.
QCoro::Task<> Login::_healStartupState()
{
    SharedHelper::setString(QStringLiteral("isLogin"), QStringLiteral("no"));
    for (const char *key : {"session_token", "keynumber", "pathDir", "username"})
        SharedHelper::removeValue(QLatin1String(key));
    co_await CredentialStore::deleteRememberedPassword();
    CustomerContext::clearOnStartupRepair();
    SharedHelper::setString(QStringLiteral("index_video_url"), QString());
    SharedHelper::setInt(QStringLiteral("last_check_time"), 0);
}

// Any exception from the steps sends the user to an empty form instead of leaving the splash up.
QCoro::Task<> Login::_validateLogin()
{
    QPointer<Login> self(this);
    try {
        co_await _validateLoginSteps();
    } catch (const std::exception &e) {
        AppLogger::error(kTag, QStringLiteral("validate_login_failed err=%1 stack=").arg(QString::fromUtf8(e.what())),
                         QString::fromUtf8(e.what()));
        if (!self)
            co_return;
        _ensureForm();
        _keynumberInput->clear();
        _usernameInput->clear();
        _passwordInput->clear();
        _showForm();
    }
}

QCoro::Task<> Login::_validateLoginSteps()
{
    QPointer<Login> self(this);
    // homeImage is dropped on every start-up check, before the other keys are read.
    SharedHelper::removeValue(QStringLiteral("homeImage"));

    QString isLogin = SharedHelper::getString(QStringLiteral("isLogin"));
    QString keynumber = SharedHelper::getString(QStringLiteral("keynumber"));
    QString pathDir = SharedHelper::getString(QStringLiteral("pathDir"));
    QString username = SharedHelper::getString(QStringLiteral("username"));
    _logLoginKeySnapshot(QStringLiteral("startup_validate"));
    AppLogger::info(kTag, QStringLiteral("validate_login isLogin=%1 keynumber=%2 pathDir=%3").arg(isLogin, keynumber, pathDir));

    // Healing rewrites the keys, so they are read again below. username is read again only on the
    // signed-out path further down.
    const bool healed = _isInvalidStartupState(isLogin, keynumber);
    if (healed) {
        AppLogger::warn(kTag, QStringLiteral("detected invalid startup state, apply self-healing fallback to login"));
        co_await _healStartupState();
        isLogin = SharedHelper::getString(QStringLiteral("isLogin"));
        keynumber = SharedHelper::getString(QStringLiteral("keynumber"));
        pathDir = SharedHelper::getString(QStringLiteral("pathDir"));
        AppLogger::info(kTag, QStringLiteral("self-healing applied result isLogin=%1 keynumber=%2 pathDir=%3")
                                  .arg(isLogin, keynumber, pathDir));
    }

    if (isLogin == QLatin1String("yes")) {
        // Only a live session leads straight to Home. self is checked after the await because the
        // screen may have been closed meanwhile.
        const bool alive = co_await DioClient::probeSessionAndKick(false);
        if (alive) {
            if (!self)
                co_return;
            DioClient::startSessionMonitor();
            SessionWatchdog::instance().start(); // runs on by itself
            _goHome();
            co_return;
        }
        // For a dead session, the flag and token are dropped but keynumber and username are kept,
        // so the form can be filled again below.
        SharedHelper::setString(QStringLiteral("isLogin"), QStringLiteral("no"));
        SharedHelper::removeValue(QStringLiteral("session_token"));
        if (!self)
            co_return;
        // The notice is pushed over the screen before the form is shown. The prefill then reads
        // the kept keys from storage.
        _showAuthNoticeDialog(kDeviceRemovedNotice, kNoticeTitle);
        _showForm();
        co_await _prefillForm(SharedHelper::getString(QStringLiteral("keynumber")),
                              SharedHelper::getString(QStringLiteral("username")));
        co_return;
    }

    // Healing removed username, so it is read again here instead of using the value captured
    // before the repair.
    if (healed)
        username = SharedHelper::getString(QStringLiteral("username"));
    co_await _prefillForm(keynumber, username);
    if (self)
        _showForm();
}

// Fills the three inputs; the password only from the credential store and only while
// "remember" is on.
QCoro::Task<> Login::_prefillForm(QString keynumber, QString username)
{
    QPointer<Login> self(this);
    std::optional<QString> password;
    // The remember choice comes from storage rather than the check box, so it reflects the last
    // stored sign-in.
    if (SharedHelper::getString(QStringLiteral("remember")) == QLatin1String("yes"))
        password = co_await CredentialStore::readRememberedPassword();
    if (!self)
        co_return;
    _ensureForm();
    // The placeholder shows as an empty field.
    _keynumberInput->setText(shownValue(keynumber));
    _usernameInput->setText(shownValue(username));
    _passwordInput->setText(password.value_or(QString()));
}

void Login::_showForm()
{
    _ensureForm();
    _formShown = true;
    _pages->setCurrentIndex(1);
}

void Login::_showKickedMessageIfAny()
{
    // A blank or whitespace-only message shows no dialog.
    const QString message = _msg.trimmed();
    if (message.isEmpty())
        return;
    QPointer<Login> self(this);
    // After the first frame, so the dialog has a window to sit over.
    QTimer::singleShot(0, this, [self, message] {
        if (self)
            self->_showAuthNoticeDialog(message, kNoticeTitle);
    });
}

// ---------------------------------------------------------------------------------------------
// Sign-in

QCoro::Task<> Login::_submitVoid()
{
    // One sign-in at a time: a second press while a dologin waits would race the first and could
    // store a token the server has already replaced.
    if (_submitting) {
        AppLogger::info(kTag, QStringLiteral("submit ignored reason=in_flight"));
        co_return;
    }
    _submitting = true;
    QPointer<Login> self(this);
    // The guard clears the in-flight flag on every exit, including early returns and exceptions,
    // but only if the screen still exists.
    const auto release = qScopeGuard([self] {
        if (self)
            self->_submitting = false;
    });
    QElapsedTimer stopwatch;
    stopwatch.start();
    // Inputs and the remember choice are read once here, so edits made during the awaits below do
    // not affect this attempt.
    const QString keynumber = _keynumberInput->text();
    const QString username = _usernameInput->text();
    const QString password = _passwordInput->text();
    const bool remember = _remember;
    AppLogger::info(kTag, QStringLiteral("submit start keynumber=%1 username=%2").arg(keynumber, username));

    const TalkDeviceInfo device = co_await TalkDeviceInfo::capture();
    const QString storedToken = SharedHelper::getString(QStringLiteral("session_token"));

    DioClient::FormFields fields;
    fields.append({QStringLiteral("token"), DioClient::apiToken()});
    fields.append({QStringLiteral("keynumber"), keynumber});
    fields.append({QStringLiteral("username"), username});
    fields.append({QStringLiteral("password"), password});
    fields.append({QStringLiteral("device_name"), device.deviceName});
    fields.append({QStringLiteral("platform"), device.platform});
    // The stored token is sent only when it is real, never the placeholder or a blank value.
    if (storedToken != kNohave && !storedToken.trimmed().isEmpty())
        fields.append({QStringLiteral("session_token"), storedToken});

    if (!self)
        co_return;
    DioClient::PostOptions options;
    // The client's own error toast is turned off because this screen shows its own messages.
    options.showErrorToast = false;
    const PostResult result = co_await _dioClient->post(QStringLiteral("login"), QStringLiteral("dologin"), fields, options);
    // From here on the reply is handled even when the screen has gone; only what the user sees
    // and the navigation need the screen.

    if (result.isFailed() || !result.json()) {
        AppLogger::error(kTag, QStringLiteral("submit failed with transport error elapsed_ms=%1").arg(stopwatch.elapsed()));
        if (self)
            _showLoginErrorToast(QStringLiteral("网络异常，请稍后重试"));
        co_return;
    }
    const Json &reply = *result.json();
    const QString code = result.code();
    if (code != QLatin1String("1")) {
        // The server's texts are quoted in the log and the toast, so they pass the same masking
        // as every other quoted server text (the typed password and any token in the reply too).
        const QStringList secrets = {password, jsonString(reply, "session_token")};
        const QString msg = DioClient::redactSecrets(DioClient::shownMessage(reply), secrets);
        // One arg() call: a server text holding "%1" must not swallow the later fields.
        AppLogger::warn(kTag, QStringLiteral("submit rejected code=%1 msg=%2 elapsed_ms=%3")
                                  .arg(DioClient::redactSecrets(code, secrets), DioClient::shortenError(msg),
                                       QString::number(stopwatch.elapsed())));
        if (self)
            _showLoginErrorToast(msg.trimmed().isEmpty() ? QStringLiteral("登录失败") : msg);
        co_return;
    }
    // A token that is empty after trimming counts as missing, and nothing is stored.
    const QString sessionToken = jsonString(reply, "session_token").trimmed();
    if (sessionToken.isEmpty()) {
        AppLogger::warn(kTag, QStringLiteral("missing session_token from server"));
        if (self)
            _showLoginErrorToast(QStringLiteral("登录失败：服务端未返回会话，请升级服务端后重试"));
        co_return;
    }

    // A reply without "user" passes on a null Json. _readAccountValues then reports "reply has no
    // user record", and nothing is written.
    const Json user = reply.contains("user") ? reply.at("user") : Json();
    const QString shopid = jsonString(user, "shopid");
    _logLoginKeySnapshot(QStringLiteral("before_persist"));
    // What the previous account started and is still finishing must not take this one's folder
    // or session for its own.
    SignInSession::begin();
    const QString persistError = co_await _persistLoginState(password, sessionToken, user, username, remember);
    if (persistError.isEmpty())
        _logLoginKeySnapshot(QStringLiteral("after_persist"));
    // On failure there is no navigation, and the user stays on the form.
    if (!persistError.isEmpty()) {
        AppLogger::error(kTag, QStringLiteral("persist_failed shopid=%1 elapsed_ms=%2").arg(shopid, QString::number(stopwatch.elapsed())),
                         persistError);
        _logLoginKeySnapshot(QStringLiteral("persist_failed"));
        if (self)
            _showLoginErrorToast(QStringLiteral("登录状态写入失败，请重试"));
        co_return;
    }

    // The upload permission event and both monitors start even if the screen was destroyed during
    // persistence, since the session is already stored.
    bus().emit(QStringLiteral("allowUpload"), true);
    DioClient::startSessionMonitor();
    SessionWatchdog::instance().start(); // runs on by itself

    if (!self)
        co_return;
    _goHome();
    // The screen is being replaced: nothing below touches it.
    co_await _deleteErrorImgs();
    AppLogger::info(kTag, QStringLiteral("submit success shopid=%1 elapsed_ms=%2").arg(shopid, QString::number(stopwatch.elapsed())));
}

// Reads seven text fields and imagetype from the user record. The first field that is missing or
// not a string names the error, and later failures do not overwrite it. imagetype must be integer
// text: " 3 " passes as 3 after trimming, while "3a" fails. The shop id must also pass
// SafePath::isSafeName.
std::optional<Login::AccountValues> Login::_readAccountValues(const Json &user, QString *error)
{
    if (!user.is_object()) {
        *error = QStringLiteral("reply has no user record");
        return std::nullopt;
    }
    auto text = [&](const char *key, QString &out) {
        const auto it = user.find(key);
        if (it == user.end() || !it->is_string()) {
            if (error->isEmpty())
                *error = QStringLiteral("user field %1 missing or not text").arg(QLatin1String(key));
            return;
        }
        out = QString::fromStdString(it->get<std::string>());
    };
    AccountValues values;
    // Cleared before the reads because the text lambda records a failure only while error is still
    // empty.
    error->clear();
    text("shopid", values.shopid);
    text("isemployee", values.isemployee);
    text("imagesize_pad", values.imagesizePad);
    text("imagesize_desk", values.imagesizeDesk);
    text("imagesize_fm_desk", values.imagesizeFmDesk);
    text("qingdantype", values.qingdantype);
    text("fonttype", values.fonttype);
    QString imagetype;
    text("imagetype", imagetype);
    if (!error->isEmpty())
        return std::nullopt;
    bool ok = false;
    values.imagetype = imagetype.trimmed().toLongLong(&ok);
    if (!ok) {
        *error = QStringLiteral("user field imagetype is not an integer text");
        return std::nullopt;
    }
    // The shop id names the shop folder; one that cannot be a folder name would scatter the data.
    if (!SafePath::isSafeName(values.shopid.trimmed())) {
        *error = QStringLiteral("user field shopid is not a folder name");
        return std::nullopt;
    }
    return values;
}

// Empty on success. "isLogin" is cleared first and written last, so a failed write never leaves
// a signed-in flag over half-written values.
QString Login::_writeAccountValues(const AccountValues &values, const QString &username, const QString &sessionToken,
                                   const QString &openLuyin, bool remember)
{
    const QString text = QStringLiteral("string");
    SharedHelper::removeValue(QStringLiteral("isLogin"));
    const QList<QPair<QString, QString>> texts = {
        {QStringLiteral("keynumber"), values.shopid},
        {QStringLiteral("username"), username},
        {QStringLiteral("session_token"), sessionToken},
        {QStringLiteral("isemployee"), values.isemployee},
        {QStringLiteral("imagesize_pad"), values.imagesizePad},
        {QStringLiteral("imagesize_desk"), values.imagesizeDesk},
        {QStringLiteral("imagesize_fm_desk"), values.imagesizeFmDesk},
        {QStringLiteral("qingdantype"), values.qingdantype},
        {QStringLiteral("fonttype"), values.fonttype},
        {QStringLiteral("is_open_luyin"), openLuyin},
    };
    // Returns at the first failed write. Keys written before it stay written, and isLogin stays
    // absent.
    for (const auto &[key, value] : texts) {
        if (!SharedHelper::setValue(key, value, text))
            return QStringLiteral("write of %1 failed").arg(key);
    }
    // imagetype is stored with the "int" type; every other key is stored as a string.
    if (!SharedHelper::setValue(QStringLiteral("imagetype"), values.imagetype, QStringLiteral("int")))
        return QStringLiteral("write of imagetype failed");
    if (remember) {
        if (!SharedHelper::setValue(QStringLiteral("remember"), QStringLiteral("yes"), text))
            return QStringLiteral("write of remember failed");
    } else {
        // With remember off the key is removed, which _prefillForm reads as "do not fill the
        // password".
        SharedHelper::removeValue(QStringLiteral("remember"));
    }
    return {};
}

QCoro::Task<QString> Login::_persistLoginState(QString password, QString sessionToken, Json user, QString username,
                                               bool remember)
{
    QString error;
    // The record is checked before anything is written, so a bad record leaves storage unchanged.
    const std::optional<AccountValues> values = _readAccountValues(user, &error);
    if (!values)
        co_return error; // nothing written

    // The credential store is settled first, so that the preference writes below all fall in
    // one event-loop turn and reach the file in one write.
    // Without a credential store the password is simply not remembered; the store warns.
    if (remember)
        co_await CredentialStore::saveRememberedPassword(password);
    else
        co_await CredentialStore::deleteRememberedPassword();

    error = _writeAccountValues(*values, username, sessionToken, _openLuyinFlag(user), remember);
    // Each later step runs only while no error is set, so the first failure wins and isLogin is
    // written only after all the other keys.
    if (error.isEmpty() && !co_await TalkRecordingLimit::persistFromUser(user))
        error = QStringLiteral("write of talk_max_record_minutes failed");
    if (error.isEmpty() && !SharedHelper::setValue(QStringLiteral("isLogin"), QStringLiteral("yes"), QStringLiteral("string")))
        error = QStringLiteral("write of isLogin failed");
    // The flush pushes the values to the preference file. A failure here also withdraws isLogin
    // below.
    if (error.isEmpty() && !SharedHelper::flush())
        error = QStringLiteral("write of the preference file failed");
    if (!error.isEmpty()) {
        // The in-memory store still holds the new values; only the flag must not claim a session.
        SharedHelper::removeValue(QStringLiteral("isLogin"));
        co_return error;
    }

    // Moving the log file into the shop folder is best effort: a failure is logged and the sign-in
    // still succeeds.
    try {
        const QString shopFolder = co_await resolveShopDataDirectory();
        co_await AppLogger::reattachFileSink(shopFolder);
    } catch (const std::exception &e) {
        AppLogger::warn(kTag, QStringLiteral("log_reattach_failed err=%1").arg(QString::fromUtf8(e.what())));
    }
    co_return QString();
}

// Checks three key names in order, and the first present, non-null key that reads as 1/true or as
// empty/0/false decides. Any other value falls through to the next key, and with no decision the
// result is "0". For example, {"is_open_luyin": "yes", "luyintype": "true"} gives "1".
QString Login::_openLuyinFlag(const Json &user)
{
    if (!user.is_object())
        return QStringLiteral("0");
    for (const char *key : {"is_open_luyin", "isopenluyin", "luyintype"}) {
        const auto it = user.find(key);
        if (it == user.end() || it->is_null())
            continue;
        const QString value = jsonText(*it).trimmed();
        if (value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("1");
        if (value.isEmpty() || value == QLatin1String("0") || value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("0");
    }
    return QStringLiteral("0");
}

void Login::_logLoginKeySnapshot(const QString &stage)
{
    // The snapshot holds only the flag, shop id, user name, remember flag and imagetype, never the
    // password or the token.
    AppLogger::info(kTag, QStringLiteral("key_snapshot stage=%1 isLogin=%2 keynumber=%3 username=%4 remember=%5 imagetype=%6")
                              .arg(stage, SharedHelper::getString(QStringLiteral("isLogin")),
                                   SharedHelper::getString(QStringLiteral("keynumber")),
                                   SharedHelper::getString(QStringLiteral("username")),
                                   SharedHelper::getString(QStringLiteral("remember")),
                                   QString::number(SharedHelper::getInt(QStringLiteral("imagetype")))));
}

void Login::_showLoginErrorToast(const QString &message)
{
    AppToast::show(message, this, kToastMs);
}

QCoro::Task<> Login::_deleteErrorImgs()
{
    // Skipped when no shop id is stored. A missing file is not an error; only a failed removal is
    // logged.
    if (SharedHelper::getString(QStringLiteral("keynumber")) == kNohave)
        co_return;
    const QString shopFolder = co_await resolveShopDataDirectory();
    const QString file = shopFolder + QStringLiteral("/errorimgs.txt");
    if (QFile::exists(file) && !QFile::remove(file))
        AppLogger::warn(QStringLiteral("io"), QStringLiteral("delete_failed path=%1").arg(file));
}

// Replaces this screen's route (not a dialog shown over it) by Home.
void Login::_goHome()
{
    Navigator *navigator = navigatorFor(this, "navigate_home_failed");
    if (!navigator)
        return;
    // When this screen sits on an active route of its own, that route is replaced by Home;
    // otherwise Home is added with pushReplacement.
    if (Route *route = Navigator::routeOf(this); route && route->isActive())
        navigator->replace(route, QStringLiteral("home"), ScreenTargets::home().build());
    else
        navigator->pushReplacement(QStringLiteral("home"), ScreenTargets::home().build());
}

void Login::_showAuthNoticeDialog(const QString &message, const QString &title)
{
    Navigator *navigator = navigatorFor(this, "notice_dialog_failed");
    if (!navigator)
        return;

    // A dark card with white texts, of a piece with the dark sign-in screen it opens over.
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("authNoticeDialog"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("#authNoticeDialog { background: #26272B; border-radius: 14px;"
                                       " border: 1px solid rgba(255,255,255,0.12); }"));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 110));
    card->setGraphicsEffect(shadow);

    auto *heading = new QLabel(title, card);
    heading->setObjectName(QStringLiteral("authNoticeTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setFont(dialogFont(QString(), 18, QFont::DemiBold));
    heading->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

    const QFont textFont = dialogFont(QString(), 14, QFont::Normal);
    // boxedText fits the message to kNoticeTextWidth and at most kNoticeMaxLines lines. The result
    // is HTML-escaped and its line breaks become <br>, so markup characters in server text show as
    // text.
    const QString shown = boxedText(message.trimmed(), textFont, kNoticeTextWidth, kNoticeMaxLines);
    auto *text = new QLabel(QStringLiteral("<div style=\"line-height:150%;\">%1</div>")
                                .arg(shown.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))),
                            card);
    text->setObjectName(QStringLiteral("authNoticeMessage"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setFixedWidth(kNoticeTextWidth);
    // The accessible name gets the fitted plain text rather than the HTML.
    text->setAccessibleName(shown);
    text->setFont(textFont);
    text->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.85); background: transparent;"));

    auto *ok = new QPushButton(QStringLiteral("知道了"), card);
    ok->setObjectName(QStringLiteral("authNoticeOk"));
    ok->setAccessibleName(ok->text());
    ok->setCursor(Qt::PointingHandCursor);
    ok->setFont(styledDialogButtonTextStyle(QString()));
    // The light counterpart of the dialogs' filled button, which would vanish on the dark card.
    ok->setStyleSheet(QStringLiteral(
        "QPushButton { min-height: 46px; border-radius: 10px; border: 2px solid white; padding: 0 16px;"
        " background: white; color: #1F1F1F; }"
        "QPushButton:hover { background: #E8E8EA; border-color: #E8E8EA; }"
        "QPushButton:focus { outline: none; border-color: #8E8E93; }"));

    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(12);
    column->addWidget(heading);
    column->addWidget(text);
    column->addSpacing(8);
    column->addWidget(ok);

    // A tap on the dimmed area around the card closes it as well.
    Route *route = navigator->pushDialog(QStringLiteral("authNotice"), card, {}, true);
    QPointer<Navigator> nav(navigator);
    QPointer<Route> guard(route);
    // The two guards make a late click do nothing once the navigator or the route is gone, or once
    // the route was already closed by a tap outside the card.
    connect(ok, &QPushButton::clicked, card, [nav, guard] {
        if (nav && guard && guard->isActive())
            nav->removeRoute(guard);
    });
}
