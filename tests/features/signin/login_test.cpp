// The real Login screen, driven offscreen by object name against the stand-in shop server.
#include "commons/storage/app_logger.h"
#include "commons/platform/credential_store.h"
#include "commons/storage/data_files.h"
#include "commons/net/dio_client.h"
#include "commons/event_bus.h"
#include "commons/ui/navigator.h"
#include "commons/net/session_watchdog.h"
#include "commons/storage/shared_helper.h"
#include "features/home/home.h"
#include "features/signin/login.h"
#include "support/child_test_run.h"
#include "support/log_capture.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/toast_watch.h"
#include "support/window_shot.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QSysInfo>
#include <gtest/gtest.h>

// The recording flag read from a signed-in user.
class LoginTestPeer
{
public:
    // Gives the tests access to the private Login::_openLuyinFlag; LoginOpenLuyinFlag checks it
    // case by case.
    static QString openLuyinFlag(const Json &user) { return Login::_openLuyinFlag(user); }
};

namespace {

// Counts the children a widget gains.
class ChildCounter final : public QObject
{
public:
    // Counts from the moment of construction. Children the widget already had are not counted,
    // which is why open() attaches it right after constructing Login.
    explicit ChildCounter(QWidget *widget) { widget->installEventFilter(this); }
    int made = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Every ChildAdded event counts, whatever kind of child is added.
        if (event->type() == QEvent::ChildAdded)
            ++made;
        // Returning false lets the event still reach the widget, so the counter only observes.
        return false;
    }
};

// The tests use this value to check that the password never reaches a log, the preference file or
// any file under the home folder.
const QString kPassword = QStringLiteral("demo-pass-88");
// The notice expected whenever a stored session turns out to be ended, whether or not the server
// was asked.
const QString kDeviceRemoved = QStringLiteral("该设备已被移除登录权限，当前账号已自动退出。如需继续使用，请重新登录");


class LoginTest : public StandinFixture
{
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        // Every Login request goes to the standin, where tests script the "login" actions
        // "dologin" and "checksession".
        DioClient::setServerUrlForTests(baseUrl());
        window.resize(1280, 800);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        // Registered as the global navigator for the test; TearDown sets it back to null.
        Navigator::setGlobal(navigator);
        window.show();
        // Records every allowUpload payload. A successful sign-in must emit exactly one, true, and
        // each failure none.
        allowUploadListener = bus().on(QStringLiteral("allowUpload"), [this](const Json &payload) { allowUploads << payload; });
    }

    void TearDown() override
    {
        // Removes the listener and stops any session monitor a sign-in started, so neither carries
        // over into the next test.
        bus().off(QStringLiteral("allowUpload"), allowUploadListener);
        DioClient::stopSessionMonitor();
        Navigator::setGlobal(nullptr);
    }

    // Pushes a Login as the only screen.
    Login *open(const QString &msg = {})
    {
        // The message passed in is the notice Login shows at start, as
        // ANoticePassedInIsShownOnceAndABlankOneNot checks.
        login = new Login(msg);
        // Attached to the screen's QStackedWidget right after construction, so a form page added
        // later is counted. AnAliveStoredSessionGoesStraightToHomeWithoutTheForm expects none.
        pagesMade = std::make_unique<ChildCounter>(login->findChild<QStackedWidget *>());
        // Login becomes the only route, as it is on a real start.
        navigator->pushAndRemoveAll(QStringLiteral("login"), login);
        return login;
    }

    // Pages the screen made after it was constructed (the form is made only when it is to be shown).
    std::unique_ptr<ChildCounter> pagesMade;

    Login *openForm(const QString &msg = {})
    {
        open(msg);
        // EXPECT rather than ASSERT, since gtest's fatal assertions need a void function and this
        // one returns the screen.
        EXPECT_TRUE(TestEnv::waitUntil([&] { return login->formShown(); }));
        return login;
    }

    template<typename T>
    T *child(const char *name)
    {
        // A missing name is reported with that name, and nullptr is returned. Callers dereference
        // it, so a missing widget ends the test there.
        T *found = login->findChild<T *>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    void type(const char *name, const QString &text)
    {
        QLineEdit *input = child<QLineEdit>(name);
        // Cleared first, so prefilled text is replaced rather than added to; keyClicks types it as
        // key events.
        input->clear();
        QTest::keyClicks(input, text);
    }

    void fillForm(const QString &keynumber, const QString &username, const QString &password)
    {
        type("keynumberInput", keynumber);
        type("usernameInput", username);
        type("passwordInput", password);
    }

    void submit() { QTest::mouseClick(child<QPushButton>("loginButton"), Qt::LeftButton); }

    // The toasts from now on; its next() is the toast the action after it causes.
    ToastWatch watchToasts() const { return ToastWatch(&window); }

    bool isHome() const { return navigator->currentRouteName() == QLatin1String("home"); }

    // The notice dialog's message, or empty when none is shown.
    QString noticeMessage() const
    {
        // Searched in the whole window, since the notice is not a child of Login. The label holds
        // HTML and is read as plain text. A hidden label counts as no notice.
        auto *label = window.findChild<QLabel *>(QStringLiteral("authNoticeMessage"));
        return label && label->isVisible() ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : QString();
    }

    // The keys a signed-in start-up reads. Tests then change or remove single keys to build other
    // start states.
    static void storeSignedIn(const QString &token)
    {
        SharedHelper::setString("isLogin", "yes");
        SharedHelper::setString("keynumber", "10086");
        SharedHelper::setString("username", "sales");
        SharedHelper::setString("session_token", token);
    }

    QWidget window;
    Navigator *navigator = nullptr;
    QPointer<Login> login;
    QList<Json> allowUploads;
    EventBus::ListenerId allowUploadListener = 0;
};

bool anyFileContains(const QString &root, const QByteArray &needle)
{
    // Walks every file, hidden ones included, in all subfolders, and stops at the first match.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (TestEnv::readFile(it.next()).contains(needle))
            return true;
    return false;
}

} // namespace

// ---- the form --------------------------------------------------------------------------------

TEST_F(LoginTest, TabWalksTheFormTopDownThenTheFullScreenButton)
{
    openForm();
    // The last entry repeats the first: after the full-screen button, focus wraps back to the
    // enterprise ID field.
    const QStringList expected = {"keynumberInput", "usernameInput", "passwordInput", "rememberSwitch",
                                  "loginButton", "fullScreenButton", "keynumberInput"};
    QWidget *at = child<QLineEdit>("keynumberInput");
    for (qsizetype step = 1; step < expected.size(); ++step) {
        at = at->nextInFocusChain();
        // Widgets without tab focus, or hidden ones, are skipped, the same way Tab passes them by.
        while (at && (!(at->focusPolicy() & Qt::TabFocus) || !at->isVisible()))
            at = at->nextInFocusChain();
        // A null widget means the chain ended before the expected widget was reached.
        ASSERT_TRUE(at);
        EXPECT_EQ(at->objectName(), expected[step]) << "step " << step;
    }
}

TEST_F(LoginTest, FormShowsItsTextsAndSizesWithoutProbingWhenNotSignedIn)
{
    // Stored values that look like placeholders are logged as they are.
    SharedHelper::setString("keynumber", "10%1");
    SharedHelper::setString("username", "s%2");
    openForm();
    // Not signed in, so the start-up check shows the form without a checksession request.
    EXPECT_TRUE(standin.requestsFor("login", "checksession").isEmpty());
    EXPECT_FALSE(LogCapture::mirrorLinesWith("key_snapshot stage=startup_validate isLogin=nohave keynumber=10%1 "
                                             "username=s%2 remember=nohave imagetype=-1")
                     .isEmpty());
    EXPECT_EQ(child<QLineEdit>("keynumberInput")->text(), QStringLiteral("10%1"));
    // After the prefill check, the stored values and the field texts are removed, so the field
    // loop below sees empty inputs.
    SharedHelper::removeValue("keynumber");
    SharedHelper::removeValue("username");
    child<QLineEdit>("keynumberInput")->clear();
    child<QLineEdit>("usernameInput")->clear();

    const std::pair<const char *, QString> hints[] = {
        {"keynumberInput", QStringLiteral("请输入企业ID")},
        {"usernameInput", QStringLiteral("请输入账号")},
        {"passwordInput", QStringLiteral("请输入密码")},
    };
    for (const auto &[name, hint] : hints) {
        QLineEdit *input = child<QLineEdit>(name);
        EXPECT_EQ(input->placeholderText(), hint);
        EXPECT_EQ(input->size(), QSize(260, 42)) << name;
        EXPECT_TRUE(input->isVisible()) << name;
        EXPECT_TRUE(input->text().isEmpty()) << name;
    }
    EXPECT_EQ(child<QLineEdit>("passwordInput")->echoMode(), QLineEdit::Password);

    auto *remember = child<QCheckBox>("rememberSwitch");
    EXPECT_EQ(remember->text(), QStringLiteral("记住密码"));
    // The remember switch starts on.
    EXPECT_TRUE(remember->isChecked());

    auto *button = child<QPushButton>("loginButton");
    EXPECT_EQ(button->text(), QStringLiteral("登录"));
    EXPECT_EQ(button->size(), QSize(260, 42));
    EXPECT_TRUE(button->isEnabled());

    EXPECT_EQ(child<QLabel>("supportLine")->text(), QStringLiteral("技术支持: 400-000-0000"));
    EXPECT_EQ(child<QLabel>("versionLine")->text(), QStringLiteral("版本：26.09.29"));

    QList<QLabel *> slogans = login->findChildren<QLabel *>(QStringLiteral("loginSlogan"));
    // Both slogans exist once the form is shown. The last one found is the form's.
    ASSERT_EQ(slogans.size(), 2); // splash and form
    EXPECT_EQ(slogans.last()->text(), QStringLiteral("让销售成交更高效"));
    EXPECT_EQ(slogans.last()->font().pixelSize(), 16);
    EXPECT_EQ(slogans.last()->font().letterSpacing(), 6);
    for (QLabel *logo : login->findChildren<QLabel *>(QStringLiteral("loginLogo")))
        EXPECT_EQ(logo->width(), 90);

    // The full-screen toggle sits 6 % from the top and from the right, 40 px wide.
    auto *full = child<QPushButton>("fullScreenButton");
    EXPECT_EQ(full->width(), 40);
    // Both offsets are 6 % of the screen's size, rounded. For a 1280×800 screen that is y = 48 and
    // a right gap of qRound(76.8) = 77.
    EXPECT_EQ(full->y(), qRound(login->height() * 0.06));
    // geometry().right() is x + width − 1, so width − right − 1 is the gap to the right edge.
    EXPECT_EQ(login->width() - full->geometry().right() - 1, qRound(login->width() * 0.06));
    EXPECT_TRUE(full->isVisible());
}

TEST_F(LoginTest, SendsTheFieldsInOrderAndTheStoredTokenOnlyWhenSet)
{
    // Every dologin is rejected, so the form stays put and can be submitted again for each case.
    standin.script("login", "dologin").reply({{"code", "0"}, {"msg", "账号或密码错误"}});
    openForm();
    // The field order expected in each request. session_token is added at the end, and only when a
    // usable token is stored.
    const QStringList base = {"token", "keynumber", "username", "password", "device_name", "platform"};

    struct Case
    {
        std::optional<QString> stored;
        bool sent;
    };
    // Absent, "nohave" and blank stored tokens are not sent. " tok-1 " is sent with its spaces
    // kept.
    const Case cases[] = {{std::nullopt, false}, {QStringLiteral("nohave"), false}, {QStringLiteral("   "), false},
                          {QStringLiteral(" tok-1 "), true}};
    for (const Case &c : cases) {
        if (c.stored)
            SharedHelper::setString("session_token", *c.stored);
        else
            SharedHelper::removeValue("session_token");
        standin.clearRequests();
        // The padded values show that fields go out untrimmed.
        fillForm(QStringLiteral(" 10086 "), QStringLiteral("sales "), QStringLiteral(" p w "));
        ToastWatch toast = watchToasts();
        submit();
        // Exactly one request per case, since clearRequests emptied the list before.
        ASSERT_TRUE(TestEnv::waitUntil([&] { return standin.requestsFor("login", "dologin").size() == 1; }));
        // The next press counts only once this sign-in has ended (with its rejection toast).
        ASSERT_EQ(toast.next(), QStringLiteral("账号或密码错误"));
        const StandinRequest request = standin.requestsFor("login", "dologin").first();
        QStringList expected = base;
        if (c.sent)
            expected << "session_token";
        EXPECT_EQ(request.fieldNames(), expected) << c.stored.value_or("<none>").toStdString();
        EXPECT_EQ(request.field("token"), DioClient::apiToken());
        EXPECT_EQ(request.field("keynumber"), QStringLiteral(" 10086 "));
        EXPECT_EQ(request.field("username"), QStringLiteral("sales "));
        EXPECT_EQ(request.field("password"), QStringLiteral(" p w "));
        EXPECT_EQ(request.field("device_name"), QSysInfo::machineHostName());
        EXPECT_EQ(request.field("platform"), QStringLiteral("linux"));
        if (c.sent)
            EXPECT_EQ(request.field("session_token"), QStringLiteral(" tok-1 "));
    }
}

// ---- failures ----------------------------------------------------------------------------------

TEST_F(LoginTest, EveryFailureShowsItsToastAndStoresNothing)
{
    // A user record that stores fine, every field as text. Rows drop or change one field to make
    // the persist step fail.
    Json good = {{"shopid", "10086"},       {"isemployee", "1"}, {"imagesize_pad", "2250"}, {"imagesize_desk", "2250"},
                 {"imagesize_fm_desk", "0"}, {"qingdantype", "1"}, {"fonttype", "1"},         {"imagetype", "2"}};
    const auto withUser = [](Json user) {
        return Json{{"code", 1}, {"msg", "ok"}, {"session_token", "tok"}, {"user", std::move(user)}};
    };
    const auto without = [&](const char *key) { Json u = good; u.erase(key); return u; };
    const auto with = [&](const char *key, Json value) { Json u = good; u[key] = std::move(value); return u; };

    struct Row
    {
        const char *what;
        // An empty function leaves the standin's own answer in place. The wrong-password row
        // depends on it rejecting the password "wrong".
        std::function<void(StandinScript &)> script; // none: the stand-in's own answer
        QString password;
        QString toast;
    };
    const QString network = QStringLiteral("网络异常，请稍后重试");
    const QString noSession = QStringLiteral("登录失败：服务端未返回会话，请升级服务端后重试");
    const QString persist = QStringLiteral("登录状态写入失败，请重试");
    // Transport failures give the network toast. A code 0 reply gives its msg as it is, or a
    // default text when msg is missing. A code 1 reply without a usable token gives noSession. Any
    // user record that cannot be stored gives persist.
    const Row rows[] = {
        {"status 500", [](StandinScript &s) { s.status(500); }, kPassword, network},
        {"status 404", [](StandinScript &s) { s.status(404); }, kPassword, network},
        {"broken body", [](StandinScript &s) { s.brokenBody(); }, kPassword, network},
        {"closed connection", [](StandinScript &s) { s.closeConnection(); }, kPassword, network},
        {"wrong password", {}, QStringLiteral("wrong"), QStringLiteral("账号或密码错误")},
        {"code 0 without msg", [](StandinScript &s) { s.reply({{"code", "0"}}); }, kPassword, QStringLiteral("登录失败")},
        {"msg holding a placeholder", [](StandinScript &s) { s.reply({{"code", "0"}, {"msg", "剩余%1次"}}); }, kPassword,
         QStringLiteral("剩余%1次")},
        {"code 1 without token", [](StandinScript &s) { s.reply({{"code", 1}, {"msg", "ok"}}); }, kPassword, noSession},
        {"code 1 with blank token",
         [](StandinScript &s) { s.reply({{"code", "1"}, {"session_token", "  "}, {"user", Json::object()}}); }, kPassword,
         noSession},
        {"no user record", [](StandinScript &s) { s.reply({{"code", 1}, {"session_token", "tok"}}); }, kPassword, persist},
        {"user field missing", [&](StandinScript &s) { s.reply(withUser(without("fonttype"))); }, kPassword, persist},
        {"user field not text", [&](StandinScript &s) { s.reply(withUser(with("shopid", 10086))); }, kPassword, persist},
        {"shopid that is no folder name", [&](StandinScript &s) { s.reply(withUser(with("shopid", "../10086"))); },
         kPassword, persist},
        {"imagetype not an integer", [&](StandinScript &s) { s.reply(withUser(with("imagetype", "2a"))); }, kPassword,
         persist},
    };

    openForm();
    for (const Row &row : rows) {
        // Removes the previous row's script, so each row meets only its own.
        standin.clearScripts();
        if (row.script)
            row.script(standin.script("login", "dologin"));
        fillForm("10086", "sales", row.password);
        ToastWatch toast = watchToasts();
        submit();
        // toast.next() waits for the toast this submit causes.
        EXPECT_EQ(toast.next(), row.toast) << row.what;

        EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("login")) << row.what;
        // The typed password stays in the field after a failure.
        EXPECT_EQ(child<QLineEdit>("passwordInput")->text(), row.password) << row.what;
        // getString gives "nohave" for an absent key, so none of these were written by the failed
        // sign-in.
        for (const char *key : {"isLogin", "keynumber", "username", "session_token", "qingdantype", "remember"})
            EXPECT_EQ(SharedHelper::getString(key), QStringLiteral("nohave")) << row.what << " " << key;
        EXPECT_TRUE(allowUploads.isEmpty()) << row.what;
        EXPECT_FALSE(DioClient::isSessionMonitorRunning()) << row.what;
    }
    // No password was remembered by any row.
    EXPECT_EQ(TestEnv::run(CredentialStore::readRememberedPassword()), std::nullopt);
    // The persist rows log the shop id they could not store.
    EXPECT_FALSE(LogCapture::mirrorLinesWith("persist_failed shopid=10086").isEmpty());
    // The server's text goes into the line as it is, and the fields after it stay in place.
    EXPECT_FALSE(LogCapture::mirrorLinesWith("submit rejected code=0 msg=剩余%1次 elapsed_ms=").isEmpty());
}

// The preference store's folder is replaced by a plain file, so the write that marks the account
// signed in fails.
TEST_F(LoginTest, AFailedWriteLeavesNoSignedInFlag)
{
    // A plain file where the preference file's folder belongs makes every write fail.
    const QString folder = QFileInfo(SharedHelper::storePath()).absolutePath();
    QDir(folder).removeRecursively();
    TestEnv::writeFile(folder, "not a folder");
    // Reset after the folder is replaced, so the helper's next writes meet the plain file.
    SharedHelper::resetForTests();
    openForm();
    fillForm("10086", "sales", kPassword);
    ToastWatch toast = watchToasts();
    submit();
    EXPECT_EQ(toast.next(), QStringLiteral("登录状态写入失败，请重试"));
    // Only the absence of "yes" is checked, since reads from the broken store are not relied on
    // here.
    EXPECT_NE(SharedHelper::getString("isLogin"), QStringLiteral("yes"));
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("login"));
    EXPECT_TRUE(allowUploads.isEmpty());
    EXPECT_FALSE(DioClient::isSessionMonitorRunning());
}

// ---- success ---------------------------------------------------------------------------------

TEST_F(LoginTest, SuccessStoresTheAccountUnderItsShopIdAndReplacesTheScreenWithHome)
{
    // The typed enterprise ID is an alias; the shop folder follows the server's shop id.
    const QString shopFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/velmora/20001";
    // A file in the server's shop folder 20001. Its removal after sign-in shows the work for that
    // shop runs in the folder named by the server's id, not the typed "xingyu".
    TestEnv::writeFile(shopFolder + "/errorimgs.txt", "a.jpg\n");

    openForm();
    fillForm("xingyu", "demo", kPassword);
    submit();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return isHome(); }));
    EXPECT_TRUE(qobject_cast<Home *>(navigator->currentRoute()->widget()));
    // A single route: Home replaced Login instead of being pushed on top of it.
    EXPECT_EQ(navigator->routes().size(), 1);

    const std::pair<const char *, QString> texts[] = {
        {"keynumber", "20001"},      {"username", "demo"},       {"isLogin", "yes"},          {"isemployee", "1"},
        {"imagesize_pad", "2250"},   {"imagesize_desk", "2250"}, {"imagesize_fm_desk", "1000"}, {"qingdantype", "0"},
        {"fonttype", "0"},           {"is_open_luyin", "0"},     {"remember", "yes"},
    };
    for (const auto &[key, value] : texts)
        EXPECT_EQ(SharedHelper::getString(key), value) << key;
    // imagetype is stored as an int, unlike the text values above.
    EXPECT_EQ(SharedHelper::getValue("imagetype", "int").value.toLongLong(), 1);
    EXPECT_EQ(SharedHelper::getValue("talk_max_record_minutes", "int").value.toLongLong(), 120);
    const QString token = SharedHelper::getString("session_token");
    EXPECT_EQ(token.size(), 32);

    EXPECT_EQ(allowUploads, QList<Json>{Json(true)});
    EXPECT_TRUE(DioClient::isSessionMonitorRunning());
    EXPECT_TRUE(SessionWatchdog::instance().isStarted());
    EXPECT_TRUE(TestEnv::waitUntil([&] { return !QFile::exists(shopFolder + "/errorimgs.txt"); }));
    EXPECT_TRUE(TestEnv::waitUntil([] { return !LogCapture::mirrorLinesWith("submit success shopid=20001").isEmpty(); }));
    // After sign-in the log file moves into the shop folder.
    EXPECT_EQ(AppLogger::logFilePath(), shopFolder + "/diagnostics.log");

    // The password lives in the credential store only; neither it nor the token reaches a log.
    EXPECT_EQ(TestEnv::run(CredentialStore::readRememberedPassword()), kPassword);
    // The password is not in the preference file either.
    EXPECT_FALSE(TestEnv::readFile(SharedHelper::storePath()).contains(kPassword.toUtf8()));
    const QString log = LogCapture::mirrorText();
    EXPECT_FALSE(log.contains(kPassword));
    EXPECT_FALSE(log.contains(token));
    EXPECT_FALSE(LogCapture::mirrorLinesWith("key_snapshot stage=after_persist isLogin=yes keynumber=20001").isEmpty());
}

TEST_F(LoginTest, AReplyHandledAfterTheScreenClosedStillSignsInButDoesNotNavigate)
{
    // The reply is held back 300 ms, so the screen can be replaced while the sign-in is still
    // pending.
    standin.script("login", "dologin").delay(300).once();
    openForm();
    fillForm("10086", "sales", kPassword);
    submit();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !standin.requestsFor("login", "dologin").isEmpty(); }));
    navigator->pushAndRemoveAll(QStringLiteral("other"), new QLabel);
    // Runs the pending deferred deletes, so the removed Login is destroyed and the QPointer
    // becomes null before the reply arrives.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(login.isNull());

    ASSERT_TRUE(TestEnv::waitUntil([&] { return !allowUploads.isEmpty(); }));
    // The sign-in still completes without the screen: the upload event, the stored flags and the
    // session monitor all take place, and the route stays "other".
    EXPECT_EQ(SharedHelper::getString("isLogin"), QStringLiteral("yes"));
    EXPECT_EQ(SharedHelper::getString("qingdantype"), QStringLiteral("1"));
    EXPECT_TRUE(DioClient::isSessionMonitorRunning());
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("other"));
}

TEST_F(LoginTest, ASecondPressWhileSigningInIsIgnored)
{
    // Two sign-ins in flight would each store a token, and the server keeps only the later one.
    standin.script("login", "dologin").delay(500).once();
    openForm();
    fillForm("10086", "sales", kPassword);
    submit();
    // Pressed again while the first request is held back 500 ms.
    submit();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return isHome(); }));
    // A further 300 ms after Home appears, so a late second request would have had time to show.
    QTest::qWait(300);
    EXPECT_EQ(standin.requestsFor("login", "dologin").size(), 1);
    // The ignored press is logged once with reason in_flight, and only one sign-in's effects
    // happen.
    EXPECT_EQ(LogCapture::mirrorLinesWith("[INFO][login] submit ignored reason=in_flight").size(), 1);
    EXPECT_EQ(allowUploads, QList<Json>{Json(true)});
}

TEST_F(LoginTest, ARejectionQuotingSecretsIsLoggedAndShownMasked)
{
    const QString stored = QStringLiteral("tok-stored-4411");
    // The stored token is quoted in the server's rejection together with the typed password.
    SharedHelper::setString("session_token", stored);
    standin.script("login", "dologin")
        .reply({{"code", "0"},
                {"msg", QStringLiteral("会话 %1 已失效，密码 %2 错误").arg(stored, kPassword).toStdString()}});
    openForm();
    fillForm("10086", "sales", kPassword);
    ToastWatch toast = watchToasts();
    submit();
    // Both are replaced by "***" in the toast and in the log line. Neither appears anywhere in the
    // log.
    EXPECT_EQ(toast.next(), QStringLiteral("会话 *** 已失效，密码 *** 错误"));
    const QStringList lines = LogCapture::mirrorLinesWith("submit rejected code=0");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("msg=会话 *** 已失效，密码 *** 错误 elapsed_ms=")));
    const QString log = LogCapture::mirrorText();
    EXPECT_FALSE(log.contains(stored));
    EXPECT_FALSE(log.contains(kPassword));
}

TEST(LoginOpenLuyinFlag, TheFirstDecidingKeyWins)
{
    // The first key that decides wins. " TRUE " decides "1" after trimming, whatever its case. An
    // empty is_open_luyin already gives "0" despite a later "1". An empty user gives "0".
    const std::pair<Json, QString> cases[] = {
        {{{"is_open_luyin", " TRUE "}}, "1"},
        {{{"is_open_luyin", ""}, {"isopenluyin", "1"}}, "0"},
        {{{"is_open_luyin", "2"}, {"isopenluyin", "true"}}, "1"},
        {{{"is_open_luyin", nullptr}, {"isopenluyin", "False"}, {"luyintype", "1"}}, "0"},
        {{{"is_open_luyin", "yes"}, {"isopenluyin", "x"}, {"luyintype", 1}}, "1"},
        {{{"luyintype", "maybe"}}, "0"},
        {Json::object(), "0"},
    };
    for (const auto &[user, expected] : cases)
        EXPECT_EQ(LoginTestPeer::openLuyinFlag(user), expected) << user.dump();
}

// ---- the remembered password ------------------------------------------------------------------

TEST_F(LoginTest, RememberSwitchSavesPrefillsAndDeletesThePassword)
{
    openForm();
    fillForm("10086", "sales", kPassword);
    submit();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return isHome(); }));

    // Next start after a sign-out: the form comes back filled in.
    SharedHelper::removeValue("isLogin");
    DioClient::stopSessionMonitor();
    openForm();
    EXPECT_EQ(child<QLineEdit>("keynumberInput")->text(), QStringLiteral("10086"));
    EXPECT_EQ(child<QLineEdit>("usernameInput")->text(), QStringLiteral("sales"));
    EXPECT_EQ(child<QLineEdit>("passwordInput")->text(), kPassword);

    // Signing in with the switch off forgets it.
    QTest::mouseClick(child<QCheckBox>("rememberSwitch"), Qt::LeftButton, {}, QPoint(8, child<QCheckBox>("rememberSwitch")->height() / 2));
    ASSERT_FALSE(child<QCheckBox>("rememberSwitch")->isChecked());
    submit();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return isHome(); }));
    // With the switch off, the "remember" key is removed and the credential store no longer holds
    // the password.
    EXPECT_EQ(SharedHelper::getString("remember"), QStringLiteral("nohave"));
    EXPECT_EQ(TestEnv::run(CredentialStore::readRememberedPassword()), std::nullopt);

    SharedHelper::removeValue("isLogin");
    DioClient::stopSessionMonitor();
    openForm();
    EXPECT_EQ(child<QLineEdit>("usernameInput")->text(), QStringLiteral("sales"));
    // The username is still prefilled, while the password stays empty.
    EXPECT_TRUE(child<QLineEdit>("passwordInput")->text().isEmpty());
}

// Run by the test below in a second process whose session bus leads nowhere: a process keeps the
// bus it first reached.
TEST_F(LoginTest, DISABLED_SignsInWithoutASecretServiceAndKeepsNothingInTheClear)
{
    // Skipped in a normal run. It runs only when LoginWithoutSecretService starts it as a child
    // process.
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "only run as the child process";
    openForm();
    fillForm("10086", "sales", kPassword);
    submit();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return isHome(); }));
    EXPECT_EQ(SharedHelper::getString("isLogin"), QStringLiteral("yes"));
    // The credential store write fails and is logged, yet the sign-in still succeeds.
    EXPECT_FALSE(LogCapture::mirrorLinesWith("credential_store_failed op=write").isEmpty());
    // No file anywhere under the home folder holds the password, so it was not written in the
    // clear in place of the store.
    EXPECT_FALSE(anyFileContains(TestEnv::homePath(), kPassword.toUtf8()));

    SharedHelper::removeValue("isLogin");
    DioClient::stopSessionMonitor();
    openForm();
    // A form that did not show in time fails here rather than taking the child down.
    ASSERT_TRUE(login->formShown());
    EXPECT_TRUE(child<QLineEdit>("passwordInput")->text().isEmpty());
    // Reading the password also fails and is logged, leaving the field empty.
    EXPECT_FALSE(LogCapture::mirrorLinesWith("credential_store_failed op=read").isEmpty());
}

TEST(LoginWithoutSecretService, SignInWorksAndNothingIsKeptInTheClear)
{
    QProcessEnvironment noBus;
    // The session bus address points at a socket path under the home folder that nothing serves.
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + TestEnv::homePath() + "/no-bus");
    // Runs the disabled test in a child process with this environment, by a name filter. Its
    // output is shown if it fails.
    const ChildTestRun::Outcome child = ChildTestRun::run(QStringLiteral("LoginTest.DISABLED_SignsInWithoutASecretService*"), noBus);
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

// ---- the start-up check ---------------------------------------------------------------------

TEST_F(LoginTest, AnAliveStoredSessionGoesStraightToHomeWithoutTheForm)
{
    storeSignedIn(QStringLiteral("tok-alive"));
    open();
    // Right after construction, before the event loop runs, no form widget exists.
    EXPECT_FALSE(login->findChild<QWidget *>(QStringLiteral("loginForm")));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return isHome(); }));
    EXPECT_EQ(pagesMade->made, 0) << "the form was made";
    ASSERT_FALSE(standin.requestsFor("login", "checksession").isEmpty());
    // The probe carries the stored token as it is.
    EXPECT_EQ(standin.requestsFor("login", "checksession").first().field("session_token"), QStringLiteral("tok-alive"));
    EXPECT_TRUE(DioClient::isSessionMonitorRunning());
    EXPECT_TRUE(SessionWatchdog::instance().isStarted());
    EXPECT_EQ(SharedHelper::getString("isLogin"), QStringLiteral("yes"));
}

TEST_F(LoginTest, AnEndedStoredSessionShowsTheFormPrefilledWithItsNotice)
{
    storeSignedIn(QStringLiteral("tok-ended"));
    SharedHelper::setString("remember", "yes");
    ASSERT_TRUE(TestEnv::run(CredentialStore::saveRememberedPassword(kPassword)));
    // The server's own msg is not what shows: the notice reads kDeviceRemoved.
    standin.script("login", "checksession").reply({{"code", "2001"}, {"msg", "账号已在其它设备登录"}});

    openForm();
    EXPECT_EQ(noticeMessage(), kDeviceRemoved);
    auto *shell = window.findChild<QWidget *>(QStringLiteral("authNoticeDialog"));
    ASSERT_TRUE(shell);
    // White texts on the dark card: the title at 18 px semi-bold, the message at 85 %.
    auto *title = shell->findChild<QLabel *>(QStringLiteral("authNoticeTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("无法继续使用"));
    auto *message = shell->findChild<QLabel *>(QStringLiteral("authNoticeMessage"));
    title->ensurePolished();
    message->ensurePolished();
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(title->font().pixelSize(), 18);
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);
    const QColor messageColor = message->palette().color(QPalette::WindowText);
    EXPECT_EQ(messageColor.rgb(), QColor(Qt::white).rgb());
    // The message is white at 85 % opacity, checked within half a percent.
    EXPECT_NEAR(messageColor.alphaF(), 0.85, 0.005);
    EXPECT_EQ(message->font().pixelSize(), 14);
    EXPECT_EQ(message->width(), 284);
    // The ended session is cleared: isLogin becomes "no" and the token is removed.
    EXPECT_EQ(SharedHelper::getString("isLogin"), QStringLiteral("no"));
    EXPECT_EQ(SharedHelper::getString("session_token"), QStringLiteral("nohave"));
    // The password prefill arrives later than the form, hence the wait; the other fields are
    // filled at once.
    EXPECT_TRUE(TestEnv::waitUntil([&] { return child<QLineEdit>("passwordInput")->text() == kPassword; }));
    EXPECT_EQ(child<QLineEdit>("keynumberInput")->text(), QStringLiteral("10086"));
    EXPECT_EQ(child<QLineEdit>("usernameInput")->text(), QStringLiteral("sales"));
    EXPECT_FALSE(DioClient::isSessionMonitorRunning());

    // Pressing OK closes the notice and leaves the sign-in form as the route.
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("authNoticeOk")), Qt::LeftButton);
    EXPECT_TRUE(noticeMessage().isEmpty());
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("login"));
}

// A notice of megabytes in the server's answer to the session probe shows cut to what the dialog
// holds, and the window goes on answering while the notice arrives, shows and is drawn.
TEST_F(LoginTest, AHugeNoticeFromTheSessionProbeShowsCutAndTheWindowKeepsAnswering)
{
    storeSignedIn(QStringLiteral("tok-huge"));
    // 2 × 1024 × 1024 characters of three UTF-8 bytes each, about 6 MB.
    const QString huge(2 * 1024 * 1024, QChar(u'长')); // 6 MB of UTF-8
    // Encoded beforehand: the stand-in shares this thread, and only the program's time is measured.
    const QByteArray body = "{\"code\":\"2001\",\"msg\":\"" + huge.toUtf8() + "\"}";
    standin.script("login", "checksession").replyRaw(body, "application/json");

    // The longest wait of a 10 ms timer from the probe until the notice has been drawn.
    QElapsedTimer clock;
    // Both gaps are measured on `clock`. A gap far above the 10 ms interval means the event loop
    // was blocked that long.
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    clock.start();
    ticker.start();
    // probeSessionAndKick yields false for this ended session and goes on to show the notice.
    EXPECT_FALSE(TestEnv::run(DioClient::probeSessionAndKick()));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !noticeMessage().isEmpty(); }));
    window.grab(); // lays out and paints the notice
    // The predicate never holds, so this just keeps the event loop running 200 ms after painting,
    // with the ticker still measuring.
    TestEnv::waitUntil([] { return false; }, 200);
    ticker.stop();

    // A few lines ending in "…", inside the card, and the card well inside the window.
    QString shown = noticeMessage();
    // The label wraps with line separators. They become newlines so the lines can be counted and
    // split.
    shown.replace(QChar::LineSeparator, QLatin1Char('\n'));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…")));
    // The first shown line is the start of the server's text, not some other message.
    EXPECT_TRUE(huge.startsWith(shown.section(QLatin1Char('\n'), 0, 0)));
    EXPECT_LE(shown.count(QLatin1Char('\n')) + 1, 6);
    auto *card = window.findChild<QWidget *>(QStringLiteral("authNoticeDialog"));
    auto *text = window.findChild<QLabel *>(QStringLiteral("authNoticeMessage"));
    ASSERT_TRUE(card && text);
    // The height bound shows the text was cut before layout, not merely clipped.
    EXPECT_LT(text->height(), 250) << "six lines, where 500 characters took over 700 px";
    EXPECT_LE(text->heightForWidth(text->width()), text->height());
    EXPECT_TRUE(card->rect().contains(QRect(text->mapTo(card, QPoint()), text->size())));
    EXPECT_LE(card->height(), window.height() / 2);
    EXPECT_TRUE(window.rect().contains(QRect(card->mapTo(&window, QPoint()), card->size())));
    RecordProperty("screenshot", WindowShot::save(window, QStringLiteral("kick-notice-huge")).toStdString());
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("authNotice"));
    // The longest stall allowed while the notice arrives, shows and is drawn is 3 s.
    EXPECT_LT(longestGap, 3000) << "the window stood still for " << longestGap << " ms";
    RecordProperty("longest_timer_gap_ms", int(longestGap));

    // Nothing of the sign-out outlives the test: the notice is closed and the sign-in form stays.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !LogCapture::mirrorLinesWith("kicked_offline navigated").isEmpty(); }));
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("authNoticeOk")), Qt::LeftButton);
    EXPECT_TRUE(noticeMessage().isEmpty());
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("login"));
    EXPECT_FALSE(DioClient::isSessionMonitorRunning());
}

TEST_F(LoginTest, AMissingStoredTokenEndsTheSessionWithoutAskingTheServer)
{
    storeSignedIn(QStringLiteral("tok"));
    // Marked signed in but with no stored token.
    SharedHelper::removeValue("session_token");
    openForm();
    // No probe is sent, yet the same notice shows and the flag is set to "no".
    EXPECT_TRUE(standin.requestsFor("login", "checksession").isEmpty());
    EXPECT_EQ(noticeMessage(), kDeviceRemoved);
    EXPECT_EQ(SharedHelper::getString("isLogin"), QStringLiteral("no"));
}

TEST_F(LoginTest, AnInconsistentSignedInStateIsHealedBeforeTheFormShows)
{
    storeSignedIn(QStringLiteral("tok"));
    // A blank enterprise ID while signed in is a state the start-up check treats as invalid.
    SharedHelper::setString("keynumber", "  ");
    SharedHelper::setString("remember", "yes");
    // Customer and path keys set to "x", so their reset to "nohave" can be checked.
    for (const char *key : {"pathDir", "customername", "customerphone", "nowcustomephone", "nowcustomername", "homeImage"})
        SharedHelper::setString(key, "x");
    SharedHelper::setString("index_video_url", "/v.mp4");
    SharedHelper::setInt("last_check_time", 99);
    ASSERT_TRUE(TestEnv::run(CredentialStore::saveRememberedPassword(kPassword)));

    openForm();
    // Healing asks no server and shows no notice. It clears the fields and keys and forgets the
    // password. index_video_url becomes an empty string rather than "nohave", and last_check_time
    // becomes 0.
    EXPECT_TRUE(standin.requestsFor("login", "checksession").isEmpty());
    EXPECT_TRUE(noticeMessage().isEmpty());
    for (const char *name : {"keynumberInput", "usernameInput", "passwordInput"})
        EXPECT_TRUE(child<QLineEdit>(name)->text().isEmpty()) << name;
    EXPECT_EQ(SharedHelper::getString("isLogin"), QStringLiteral("no"));
    for (const char *key : {"session_token", "keynumber", "username", "pathDir", "customername", "customerphone",
                            "nowcustomephone", "nowcustomername", "homeImage"})
        EXPECT_EQ(SharedHelper::getString(key), QStringLiteral("nohave")) << key;
    EXPECT_EQ(SharedHelper::getString("index_video_url"), QString());
    EXPECT_EQ(SharedHelper::getInt("last_check_time"), 0);
    EXPECT_EQ(TestEnv::run(CredentialStore::readRememberedPassword()), std::nullopt);
    EXPECT_FALSE(LogCapture::mirrorLinesWith("detected invalid startup state, apply self-healing fallback to login").isEmpty());
}

TEST_F(LoginTest, ANoticePassedInIsShownOnceAndABlankOneNot)
{
    // A message of spaces only counts as blank and shows no notice.
    openForm(QStringLiteral("   "));
    QCoreApplication::processEvents();
    EXPECT_TRUE(noticeMessage().isEmpty());

    openForm(QStringLiteral("当前账号已在其它设备登录"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !noticeMessage().isEmpty(); }));
    EXPECT_EQ(noticeMessage(), QStringLiteral("当前账号已在其它设备登录"));
    // A tap on the dimmed area beside the card closes it.
    QWidget *barrier = window.findChild<QWidget *>(QStringLiteral("authNoticeDialog"))->parentWidget();
    // Unlike the photo clean-up dialog, a tap on this notice's barrier closes it and leaves Login
    // as the route.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(noticeMessage().isEmpty());
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("login"));
}
