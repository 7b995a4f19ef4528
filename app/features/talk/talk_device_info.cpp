/*
 * Gathers the platform, the app version and build, the device name and the OS version into a
 * TalkDeviceInfo. capture prefers the host name and the system's pretty product name. When the
 * host name is blank, it falls back to uniqueDeviceId, which keeps one random UUID in the shared
 * preferences so the name stays the same across runs.
 */
#include "features/talk/talk_device_info.h"

#include "build_settings.h"
#include "commons/storage/shared_helper.h"
#include "commons/system_family.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSysInfo>

namespace {
const QString kDeviceIdKey = QStringLiteral("device_unique_id");
} // namespace

std::optional<TalkDeviceInfo::DeviceDetails> TalkDeviceInfo::queryDevice()
{
    // The desktop's computer name is its host name.
    const QString name = QSysInfo::machineHostName();
    if (name.trimmed().isEmpty())
        return std::nullopt;
    return DeviceDetails{name, QSysInfo::prettyProductName()};
}

QCoro::Task<TalkDeviceInfo> TalkDeviceInfo::capture()
{
    TalkDeviceInfo info;
    info.platform = systemFamilyName();
    info.appVersion = QString::fromLatin1(kestrova::build::kAppVersion);
    const QString build = QCoreApplication::applicationVersion();
    // An empty application version makes the build equal to the app version.
    info.appBuild = build.isEmpty() ? info.appVersion : build;
    if (const auto details = queryDevice()) {
        info.deviceName = details->computerName;
        info.osVersion = details->osRelease;
    } else {
        // This branch is reached only when the host name trims to empty, so uniqueDeviceId skips
        // its first return and yields the stored or a new fallback id. The OS version then comes
        // from the kernel type and version.
        info.deviceName = uniqueDeviceId(QSysInfo::machineHostName());
        info.osVersion = QSysInfo::kernelType() + ' ' + QSysInfo::kernelVersion();
    }
    co_return info;
}

QString TalkDeviceInfo::uniqueDeviceId(const QString &hostName)
{
    const QString trimmed = hostName.trimmed();
    const QString lower = trimmed.toLower();
    if (!trimmed.isEmpty() && lower != QLatin1String("unknown") && lower != QLatin1String("null"))
        return trimmed;
    const QString stored = SharedHelper::getString(kDeviceIdKey);
    // A stored value of "nohave", or a blank one, counts as no stored id, so a fresh id is made
    // and saved.
    if (stored != QLatin1String("nohave") && !stored.trimmed().isEmpty())
        return stored.trimmed();
    const QString fresh = newFallbackId();
    SharedHelper::setString(kDeviceIdKey, fresh);
    return fresh;
}

QString TalkDeviceInfo::newFallbackId()
{
    quint8 bytes[16];
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes), 4);
    // Sets the version nibble to 4 and the variant bits to binary 10, as a random UUID requires.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), 16).toHex());
    // Splits the 32 lower-case hex digits into groups of 8, 4, 4, 4 and 12, joined by hyphens.
    return hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-' + hex.mid(20, 12);
}
