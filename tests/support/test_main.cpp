// Every test gets its own HOME and XDG folders and fresh process-wide state, so preferences,
// documents, logs and settings of one test never meet another's, in one process or in many.
#include "support/crash_report.h"
#include "support/fresh_process_state.h"
#include "support/test_env.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    CrashReport::install();
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));

    QTemporaryDir home(QDir::tempPath() + "/kestrova-test-XXXXXX");
    TestEnv::pointHomeAt(home.path());

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrova"));
    QApplication::setOrganizationName(QStringLiteral("kestrova"));
    testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState(home.path()));
    return RUN_ALL_TESTS();
}
