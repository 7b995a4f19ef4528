#pragma once

#include "commons/net/dio_client.h"
#include "commons/event_bus.h"
#include "commons/ui/navigator.h"
#include "support/standin_fixture.h"

#include <QPointer>
#include <QStringList>

// The server client pointed at a fresh stand-in, with the application's navigator on screen (for
// toasts and the return to Login), the bus events it announces, and the log lines it wrote.
class DioTestFixture : public StandinFixture
{
protected:
    static constexpr const char *kToken = "tok-5ecret-7f3a9c";

    void SetUp() override;
    void TearDown() override;

    // The stored values of a signed-in salesperson.
    static void signIn();

    // Points the client at a loopback port where nothing listens: every connection is refused.
    static void pointAtClosedPort();

    // Log lines written since SetUp, without their time: "[WARN][network] request_failed ...".
    QStringList logLines();
    // Whether a line matches the pattern, where "{ms}" stands for a number and "{*}" for any text.
    bool hasLine(const QString &pattern);
    QString lineMatching(const QString &pattern);

    QStringList toasts() const;
    QString currentRouteName() const;
    QString loginNotice() const;
    int routeCount() const;

    QPointer<Navigator> navigator;
    QStringList dioErrors;
    QStringList logouts;

private:
    qint64 _logStart = 0;
    EventBus::ListenerId _dioErrorListener = 0;
    EventBus::ListenerId _logoutListener = 0;
};
