// Every test process gets its own HOME and XDG folders, so preferences, documents and logs of
// one test never meet another's.
#include "support/test_env.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));

    QTemporaryDir home(QDir::tempPath() + "/kestrova-test-XXXXXX");
    TestEnv::pointHomeAt(home.path());

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrova"));
    QApplication::setOrganizationName(QStringLiteral("kestrova"));
    return RUN_ALL_TESTS();
}
