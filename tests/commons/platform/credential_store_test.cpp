// The remembered password against the real secret service of the test session, and what happens
// when no secret service answers.
#include "commons/platform/credential_store.h"
#include "support/test_env.h"

#include <QCoreApplication>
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
    CredentialStore::setServiceForTests(QStringLiteral("kestrova-test-%1").arg(QCoreApplication::applicationPid()));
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

TEST(CredentialStore, WithoutASecretServiceNothingIsKeptAndNothingIsWrittenInTheClear)
{
    // Each test runs in its own process, so no bus connection exists yet to reuse.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + TestEnv::homePath().toUtf8() + "/no-bus");

    EXPECT_FALSE(TestEnv::run(CredentialStore::saveRememberedPassword(QStringLiteral("clear-text-canary"))));
    EXPECT_EQ(TestEnv::run(CredentialStore::readRememberedPassword()), std::nullopt);
    EXPECT_FALSE(TestEnv::run(CredentialStore::deleteRememberedPassword()));
    EXPECT_FALSE(anyFileContains(TestEnv::homePath(), "clear-text-canary"));
}
