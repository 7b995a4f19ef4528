/*
 * Implements DioTestFixture. SetUp points DioClient at the standin's base URL, installs a
 * Navigator holding one home page as the global navigator, subscribes to the dioError and logout
 * bus events, and records the mirror log's size; TearDown unsubscribes and deletes the navigator.
 * logLines flushes the logger and reads only from the recorded offset, lineMatching turns a
 * pattern into an anchored expression over those lines, and toasts and the route helpers read the
 * navigator's window and page routes.
 */
#include "dio_test_fixture.h"

#include "commons/storage/app_logger.h"
#include "commons/ui/navigator.h"
#include "commons/storage/shared_helper.h"
#include "features/signin/login.h"
#include "support/test_env.h"
#include "commons/ui/app_toast_bubble.h"
#include "commons/ui/toast_overlay.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>

void DioTestFixture::SetUp()
{
    StandinFixture::SetUp();
    // Must follow StandinFixture::SetUp, which provides baseUrl.
    DioClient::setServerUrlForTests(baseUrl());

    navigator = new Navigator();
    navigator->resize(800, 600);
    Navigator::setGlobal(navigator);
    navigator->push(QStringLiteral("home"), new QWidget());
    navigator->show();

    // The listener ids are kept so TearDown can unsubscribe; a later event would otherwise append
    // to a destroyed fixture's lists.
    _dioErrorListener = bus().on(QStringLiteral("dioError"), [this](const Json &payload) { dioErrors << jsonText(payload); });
    _logoutListener = bus().on(QStringLiteral("logout"), [this](const Json &payload) { logouts << jsonText(payload); });

    // Flushing first lands lines still buffered from earlier tests before the offset is taken, so
    // they are not read as this test's.
    TestEnv::run(AppLogger::flush());
    _logStart = QFileInfo(AppLogger::mirrorLogPath()).size();
}

void DioTestFixture::TearDown()
{
    bus().off(QStringLiteral("dioError"), _dioErrorListener);
    bus().off(QStringLiteral("logout"), _logoutListener);
    DioClient::stopSessionMonitor();
    // navigator is a QPointer, so the helpers see null once it is gone.
    delete navigator;
}

void DioTestFixture::signIn()
{
    SharedHelper::setString(QStringLiteral("isLogin"), QStringLiteral("yes"));
    SharedHelper::setString(QStringLiteral("session_token"), QString::fromLatin1(kToken));
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("8001"));
    SharedHelper::setString(QStringLiteral("username"), QStringLiteral("alice"));
}

void DioTestFixture::pointAtClosedPort()
{
    // Listens on a free loopback port and closes it at once, leaving a port number that nothing
    // listens on.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    DioClient::setServerUrlForTests(QStringLiteral("http://127.0.0.1:%1/").arg(port));
}

QStringList DioTestFixture::logLines()
{
    TestEnv::run(AppLogger::flush());
    QFile file(AppLogger::mirrorLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    file.seek(_logStart);
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Drops everything before the first " [", the time prefix, so "<time> [WARN][network] x"
        // becomes "[WARN][network] x"; a line without " [" is kept whole.
        const qsizetype at = line.indexOf(QStringLiteral(" ["));
        lines << (at >= 0 ? line.mid(at + 1) : line);
    }
    return lines;
}

QString DioTestFixture::lineMatching(const QString &pattern)
{
    QString expression = QRegularExpression::escape(pattern);
    // After escaping, "{ms}" reads as \{ms\} and "{*}" as \{\*\}, which is what gets replaced by
    // \d+ and .*; anchoring means a pattern must cover the whole line unless it ends with {*}.
    expression.replace(QStringLiteral("\\{ms\\}"), QStringLiteral("\\d+")).replace(QStringLiteral("\\{\\*\\}"), QStringLiteral(".*"));
    const QRegularExpression re(QRegularExpression::anchoredPattern(expression));
    for (const QString &line : logLines())
        if (re.match(line).hasMatch())
            return line;
    // Empty when nothing matches; hasLine relies on this, which holds because SkipEmptyParts keeps
    // empty lines out.
    return {};
}

bool DioTestFixture::hasLine(const QString &pattern) { return !lineMatching(pattern).isEmpty(); }

QStringList DioTestFixture::toasts() const
{
    QStringList texts;
    if (!navigator)
        return texts;
    for (AppToastBubble *bubble : ToastOverlay::forWindow(navigator->window())->bubbles())
        texts << bubble->message();
    return texts;
}

// The screens only: the notice that the login screen lays over itself is a dialog route.
static QList<Route *> pageRoutes(const Navigator *navigator)
{
    QList<Route *> pages;
    if (navigator)
        for (Route *route : navigator->routes())
            if (route->isPage())
                pages << route;
    return pages;
}

QString DioTestFixture::currentRouteName() const
{
    const QList<Route *> pages = pageRoutes(navigator);
    return pages.isEmpty() ? QString() : pages.last()->name();
}

QString DioTestFixture::loginNotice() const
{
    const QList<Route *> pages = pageRoutes(navigator);
    if (pages.isEmpty())
        return {};
    const auto *login = qobject_cast<const Login *>(pages.last()->widget());
    // A marker text instead of an empty string makes a failed expectation show that the top page
    // is not a Login screen.
    return login ? login->message() : QStringLiteral("<no Login screen>");
}

int DioTestFixture::routeCount() const { return int(pageRoutes(navigator).size()); }
