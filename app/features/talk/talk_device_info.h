#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// Describes the computer the application runs on, for talk records and the sign-in request.
// Nothing is cached: every capture asks the system again.
class TalkDeviceInfo final
{
public:
    QString platform;   // the running system's family: "macos", "windows", "linux"
    QString deviceName; // the computer's name
    QString osVersion;
    QString appVersion;
    QString appBuild;

    // Never fails for want of a device name: the host name, else an id kept in the preferences.
    static QCoro::Task<TalkDeviceInfo> capture();

    // The device name when the system gives no computer name: the trimmed host name unless it is
    // empty, "unknown" or "null", else the stored fallback id (made and stored once).
    static QString uniqueDeviceId(const QString &hostName);
    // A random version-4 UUID in lower case.
    static QString newFallbackId();

private:
    struct DeviceDetails
    {
        QString computerName;
        QString osRelease;
    };
    static std::optional<DeviceDetails> queryDevice();
};
