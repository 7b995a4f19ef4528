// The remembered password against the real secret service of the test session, and what happens
// when no secret service answers.
#include "commons/platform/credential_store.h"
#include "support/child_test_run.h"
#include "support/test_env.h"

#include <QDirIterator>
#include <gtest/gtest.h>

namespace {

// True when some file below root holds the text (looks for a clear-text copy).
bool anyFileContains(const QString &root, const QByteArray &needle)
{
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (TestEnv::readFile(it.next()).contains(needle))
            return true;
    }
    return false;
}

} // namespace

TEST(CredentialStore, SavesReadsReplacesAndDeletesThePassword)
{
    EXPECT_TRUE(TestEnv::run(CredentialStore::deleteRememberedPassword()));
    EXPECT_EQ(TestEnv::run(CredentialStore::readRememberedPassword()), std::nullopt);

    ASSERT_TRUE(TestEnv::run(CredentialStore::saveRememberedPassword(QStringLiteral("密码 one"))));
    EXPECT_EQ(TestEnv::run(CredentialStore::readRememberedPassword()), QStringLiteral("密码 one"));

    ASSERT_TRUE(TestEnv::run(CredentialStore::saveRememberedPassword(QStringLiteral("second"))));
    EXPECT_EQ(TestEnv::run(CredentialStore::readRememberedPassword()), QStringLiteral("second"));
    EXPECT_FALSE(anyFileContains(TestEnv::homePath(), "second"));

    EXPECT_TRUE(TestEnv::run(CredentialStore::deleteRememberedPassword()));
    EXPECT_EQ(TestEnv::run(CredentialStore::readRememberedPassword()), std::nullopt);
    // Deleting what is not there is not a failure.
    EXPECT_TRUE(TestEnv::run(CredentialStore::deleteRememberedPassword()));
}

// Run by the test below in a second process of this test binary, whose session bus leads nowhere:
// a process keeps the bus it first reached, so the test's own process cannot lose its bus.
TEST(CredentialStoreWithoutBus, DISABLED_NothingIsKeptAndNothingIsWrittenInTheClear)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "only run as the child process";
    EXPECT_FALSE(TestEnv::run(CredentialStore::saveRememberedPassword(QStringLiteral("clear-text-canary"))));
    EXPECT_EQ(TestEnv::run(CredentialStore::readRememberedPassword()), std::nullopt);
    EXPECT_FALSE(TestEnv::run(CredentialStore::deleteRememberedPassword()));
    EXPECT_FALSE(anyFileContains(TestEnv::homePath(), "clear-text-canary"));
}

TEST(CredentialStore, WithoutASecretServiceNothingIsKeptAndNothingIsWrittenInTheClear)
{
    QProcessEnvironment noBus;
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + TestEnv::homePath() + "/no-bus");
    const ChildTestRun::Outcome child = ChildTestRun::run(QStringLiteral("CredentialStoreWithoutBus.*"), noBus);
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
    EXPECT_FALSE(anyFileContains(TestEnv::homePath(), "clear-text-canary"));
}
