#include "commons/net/ui_relay.h"

#include "support/test_env.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

// Urgent functions overtake ordinary queued work but keep their own order, also when posted
// from other threads; all of them run on the application's thread.
TEST(UiRelay, UrgentWorkOvertakesQueuedWorkAndKeepsItsOrder)
{
    QStringList ran;
    bool allOnUiThread = true;
    QThread *const uiThread = QCoreApplication::instance()->thread();
    const auto record = [&](const QString &what) {
        allOnUiThread = allOnUiThread && QThread::currentThread() == uiThread;
        ran << what;
    };
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { record("queued"); }, Qt::QueuedConnection);
    UiRelay::postUrgent([&] { record("urgent 1"); });
    QThread *other = QThread::create([&] { UiRelay::postUrgent([&] { record("urgent 2"); }); });
    other->start();
    other->wait();
    delete other;
    UiRelay::postUrgent([&] { record("urgent 3"); });

    ASSERT_TRUE(TestEnv::waitUntil([&] { return ran.size() == 4; }));
    EXPECT_EQ(ran, (QStringList{"urgent 1", "urgent 2", "urgent 3", "queued"}));
    EXPECT_TRUE(allOnUiThread);
}
