/*
 * Checks TalkDeviceInfo on the running host. capture fills platform, host name, app version and OS
 * version. uniqueDeviceId uses the trimmed host name when it is usable and otherwise one fallback
 * id kept under "device_unique_id". newFallbackId gives distinct lowercase version-4 UUIDs.
 */
#include "commons/storage/shared_helper.h"
#include "support/test_env.h"
#include "features/talk/talk_device_info.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <gtest/gtest.h>

TEST(TalkDeviceInfo, CaptureNamesTheRunningSystemAndTheHost)
{
    const TalkDeviceInfo info = TestEnv::run(TalkDeviceInfo::capture());
    // Holds only when the tests run on Linux.
    EXPECT_EQ(info.platform, QStringLiteral("linux"));
    EXPECT_FALSE(info.platform.isEmpty());
    EXPECT_EQ(info.deviceName, QSysInfo::machineHostName());
    EXPECT_EQ(info.appVersion, QStringLiteral("26.09.29"));
    EXPECT_FALSE(info.osVersion.isEmpty());
    // A working host name means no fallback id was needed.
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("device_unique_id")), QStringLiteral("nohave"));
}

TEST(TalkDeviceInfo, UniqueDeviceIdPrefersTheTrimmedHostNameThenOneStoredId)
{
    EXPECT_EQ(TalkDeviceInfo::uniqueDeviceId(QStringLiteral("  studio-mac \n")), QStringLiteral("studio-mac"));
    // The key still reads "nohave", so a usable host name stores nothing.
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("device_unique_id")), QStringLiteral("nohave"));

    // "Unknown" is not taken as a host name, so a fallback id is made and stored.
    const QString first = TalkDeviceInfo::uniqueDeviceId(QStringLiteral("Unknown"));
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("device_unique_id")), first);
    // Later unusable names ("NULL", blank, null) reuse the stored id rather than making a new one.
    for (const QString &host : {QStringLiteral("NULL"), QStringLiteral("   "), QString()})
        EXPECT_EQ(TalkDeviceInfo::uniqueDeviceId(host), first) << host.toStdString();
}

TEST(TalkDeviceInfo, FallbackIdIsALowerCaseVersion4Uuid)
{
    // The third group starts with the version digit 4, and the fourth with a variant digit from 8
    // to b.
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 64; ++i) {
        const QString id = TalkDeviceInfo::newFallbackId();
        EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // 64 calls giving 64 distinct ids shows that no id repeats.
    EXPECT_EQ(seen.size(), 64);
}
