// New talk ids never name a folder that a talk of the same second already has.
#include "support/test_env.h"
#include "features/talk/talk_session_controller.h"
#include "features/talk/talk_session_local_store.h"

#include <QDateTime>
#include <QDir>
#include <gtest/gtest.h>

// Makes a talk's id for a moment and a shop.
class TalkSessionControllerTestPeer
{
public:
    static QCoro::Task<QString> newSessionId(QDateTime now, QString shopId)
    {
        return TalkSessionController::_newSessionId(std::move(now), std::move(shopId));
    }
};

TEST(TalkSessionIdTest, AnIdWhoseFolderExistsIsDrawnAgain)
{
    const QString shop = QStringLiteral("shopids");
    const QString root = TestEnv::run(TalkSessionLocalStore::rootDir(shop));
    const QDateTime second(QDate(2026, 12, 15), QTime(9, 30, 5));
    const QString stamp = QStringLiteral("TS20261215093005");
    // Nine of every ten ids of that second are taken: one draw alone would hit a taken one
    // almost every time.
    for (int n = 0; n < 9999; ++n) {
        if (n % 10 != 0)
            ASSERT_TRUE(QDir().mkpath(root + u'/' + stamp + QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'))));
    }
    for (int draw = 0; draw < 5; ++draw) {
        const QString id = TestEnv::run(TalkSessionControllerTestPeer::newSessionId(second, shop));
        ASSERT_TRUE(id.startsWith(stamp)) << id.toStdString();
        EXPECT_EQ(id.size(), stamp.size() + 4);
        EXPECT_FALSE(QFileInfo::exists(root + u'/' + TalkSessionLocalStore::safeId(id))) << id.toStdString();
    }
}
